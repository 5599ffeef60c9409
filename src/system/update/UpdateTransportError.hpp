#pragma once

// Failures of the policy request below HTTP: the deadline passed, the caller
// stopped the request, or the transfer failed (connection, name resolution, TLS,
// certificate, too many redirects, a refused authentication challenge). The
// controller shows one fixed text for every failure; what() only names the case.

#include <string>

#include <platform/Error.hpp>

namespace sorvel {

class UpdateTransportError : public Error {
public:
    enum class Kind { timedOut, cancelled, network };

    static UpdateTransportError timedOut() {
        return {Kind::timedOut, 0, "Время ожидания политики обновлений истекло"};
    }
    static UpdateTransportError cancelled() {
        return {Kind::cancelled, 0, "Запрос политики обновлений отменён"};
    }
    // `code`: the transfer library's error code; `detail` its own words.
    static UpdateTransportError network(int code, const std::string& detail) {
        return {Kind::network, code, "Не удалось получить политику обновлений: " + detail};
    }

    Kind kind() const noexcept { return m_kind; }
    int code() const noexcept { return m_code; }

private:
    UpdateTransportError(Kind kind, int code, std::string text)
        : Error(std::move(text)), m_kind(kind), m_code(code) {}
    Kind m_kind;
    int m_code;
};

} // namespace sorvel
