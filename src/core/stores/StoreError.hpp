#pragma once

// The error of a store whose file could not be read or written: what the user reads
// names the store's own file and the cause in words ("Файл «…/history.json» не
// записан: недостаточно места на диске"), never a system call or a temporary file.
// The error number behind it stays as code() for the callers that tell causes apart
// (the receipts' error kinds, the maintenance history's numbers); the failed call and
// its path are the debug text.

#include <string>

#include <platform/Error.hpp>

namespace sorvel {

class StoreError : public Error {
public:
    StoreError(std::string message, int code, std::string debugText = {})
        : Error(std::move(message)), m_code(code), m_debugText(std::move(debugText)) {}

    int code() const noexcept { return m_code; }
    const std::string& debugText() const noexcept {
        return m_debugText.empty() ? description() : m_debugText;
    }

private:
    int m_code;
    std::string m_debugText;
};

} // namespace sorvel
