#pragma once

// The root of every error the system throws. what() is the Russian text the user
// sees; the thrower composes it, and nothing downstream rewrites it.

#include <exception>
#include <string>

namespace sorvel {

class Error : public std::exception {
public:
    explicit Error(std::string message) : m_message(withVisibleNul(std::move(message))) {}

    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& description() const noexcept { return m_message; }

private:
    // A NUL byte, from a path that held one, would end what() early; it reads "\0".
    static std::string withVisibleNul(std::string text) {
        for (auto at = text.find('\0'); at != std::string::npos; at = text.find('\0', at + 2)) {
            text.replace(at, 1, "\\0");
        }
        return text;
    }

    std::string m_message;
};

// The caller's stop token was triggered; the work stopped between two items.
class CancellationError : public Error {
public:
    CancellationError() : Error("Операция отменена") {}
};

} // namespace sorvel
