/*
 * Builds the message of a failed system call and refuses paths holding a NUL byte with the same
 * error type.
 */
#include <platform/ErrnoText.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

std::string describe(const std::string& call, int code, const std::string& path) {
    std::string text = "Системная операция " + call + " не удалась";
    if (!path.empty()) {
        text += " для «" + path + "»";
    }
    text += ": ";
    text += errnoText(code);
    return text;
}

} // namespace

void requireNoNul(const char* call, const std::string& path) {
    if (path.find('\0') != std::string::npos) {
        throw SystemCallError(call, EINVAL, path);
    }
}

// The base is initialised first, so describe() reads `call` and `path` before they are moved into
// the members.
SystemCallError::SystemCallError(std::string call, int code, std::string path)
    : Error(describe(call, code, path)), m_call(std::move(call)), m_code(code), m_path(std::move(path)) {
}

} // namespace sorvel::platform
