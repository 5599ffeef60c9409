#pragma once

// The root of every error the system throws. what() is the Russian text the user
// sees; the thrower composes it, and nothing downstream rewrites it.

#include <exception>
#include <string>

namespace sorvel {

class Error : public std::exception {
public:
    explicit Error(std::string message) : m_message(std::move(message)) {}

    const char* what() const noexcept override { return m_message.c_str(); }
    const std::string& description() const noexcept { return m_message; }

private:
    std::string m_message;
};

// The caller's stop token was triggered; the work stopped between two items.
class CancellationError : public Error {
public:
    CancellationError() : Error("Операция отменена") {}
};

} // namespace sorvel
