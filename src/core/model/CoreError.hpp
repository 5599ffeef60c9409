#pragma once

// The error of the core. `unsafe` carries the refusals of the safety checks and of
// the stores' file checks, with a message its thrower composed.

#include <string>

#include <platform/Error.hpp>

namespace sorvel {

class CoreError : public Error {
public:
    enum class Kind { unsafe, invalidApplication, invalidSelection };

    static CoreError unsafe(std::string message) { return CoreError(Kind::unsafe, std::move(message)); }
    static CoreError invalidApplication() {
        return CoreError(Kind::invalidApplication, "Не удалось проверить пакет приложения");
    }
    static CoreError invalidSelection() {
        return CoreError(Kind::invalidSelection, "Выбранные файлы недоступны или не подтверждены");
    }

    Kind kind() const noexcept { return m_kind; }

private:
    CoreError(Kind kind, std::string message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

} // namespace sorvel
