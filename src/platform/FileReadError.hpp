#pragma once

// The file-reading error of the platform's file layer: data that came from the
// system (a file, a listing of an outside program) and could not be read as what
// it claims to be. Callers test the kind; the text is for the user.

#include <platform/Error.hpp>

namespace sorvel::platform {

class FileReadError : public Error {
public:
    enum class Kind { corruptFile };

    static FileReadError corruptFile() {
        return FileReadError(Kind::corruptFile,
                             "Данные не удалось прочитать: они повреждены или имеют неверный формат");
    }

    Kind kind() const noexcept { return m_kind; }

private:
    FileReadError(Kind kind, std::string message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

} // namespace sorvel::platform
