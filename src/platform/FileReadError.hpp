#pragma once

// The file-reading error of the platform's file layer: a file or a path that could
// not be read as it must be, or data that came from the system (a file, a listing
// of an outside program) and could not be read as what it claims to be. Callers
// test the kind; the text is for the user. An error built from a failed system
// call keeps that call's errno as its underlying code.

#include <optional>

#include <platform/Error.hpp>

namespace sorvel::platform {

class FileReadError : public Error {
public:
    enum class Kind {
        unknown,
        noPermission,
        invalidFileName,
        noSuchFile,
        corruptFile,
        unsupportedScheme,
        tooLarge
    };

    static FileReadError unknown(std::optional<int> code = std::nullopt) {
        return {Kind::unknown, "Не удалось прочитать файл", code};
    }
    static FileReadError noPermission(std::optional<int> code = std::nullopt) {
        return {Kind::noPermission, "Нет разрешения на чтение файла или путь содержит ссылку", code};
    }
    static FileReadError invalidFileName(std::optional<int> code = std::nullopt) {
        return {Kind::invalidFileName, "Недопустимое имя файла или слишком длинный путь", code};
    }
    static FileReadError noSuchFile(std::optional<int> code = std::nullopt) {
        return {Kind::noSuchFile, "Файл не найден", code};
    }
    static FileReadError corruptFile() {
        return {Kind::corruptFile, "Данные не удалось прочитать: они повреждены или имеют неверный формат",
                std::nullopt};
    }
    static FileReadError unsupportedScheme() {
        return {Kind::unsupportedScheme, "Адрес не указывает на локальный файл", std::nullopt};
    }
    static FileReadError tooLarge() { return {Kind::tooLarge, "Файл слишком большой", std::nullopt}; }

    // The same error in the words of a thrower that knows the file and what it found
    // there; kind and code stay.
    FileReadError toldAs(std::string message) const { return {m_kind, std::move(message), m_code}; }

    Kind kind() const noexcept { return m_kind; }
    // The errno of the failed system call behind the error, when there was one.
    std::optional<int> underlyingCode() const noexcept { return m_code; }

private:
    FileReadError(Kind kind, std::string message, std::optional<int> code)
        : Error(std::move(message)), m_kind(kind), m_code(code) {}
    Kind m_kind;
    std::optional<int> m_code;
};

} // namespace sorvel::platform
