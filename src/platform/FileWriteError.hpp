#pragma once

// The file-writing error of the platform's file layer, beside FileReadError: a file
// that could not be written, flushed or given its mode. Callers test the kind; the
// text is for the user. An error built from a failed system call keeps that call's
// errno as its underlying code.

#include <optional>

#include <platform/Error.hpp>

namespace sorvel::platform {

class FileWriteError : public Error {
public:
    enum class Kind { unknown, noPermission, outOfSpace };

    static FileWriteError unknown(std::optional<int> code = std::nullopt) {
        return {Kind::unknown, "Не удалось записать файл", code};
    }
    static FileWriteError noPermission(std::optional<int> code = std::nullopt) {
        return {Kind::noPermission, "Нет разрешения на запись файла", code};
    }
    static FileWriteError outOfSpace(std::optional<int> code = std::nullopt) {
        return {Kind::outOfSpace, "Недостаточно места для записи файла", code};
    }

    // The same error in the words of a thrower that knows the file and what it found
    // there; kind and code stay.
    FileWriteError toldAs(std::string message) const { return {m_kind, std::move(message), m_code}; }

    Kind kind() const noexcept { return m_kind; }
    // The errno of the failed system call behind the error, when there was one.
    std::optional<int> underlyingCode() const noexcept { return m_code; }

private:
    FileWriteError(Kind kind, std::string message, std::optional<int> code)
        : Error(std::move(message)), m_kind(kind), m_code(code) {}
    Kind m_kind;
    std::optional<int> m_code;
};

} // namespace sorvel::platform
