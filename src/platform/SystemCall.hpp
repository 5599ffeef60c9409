#pragma once

// System-call plumbing shared by every wrapper: EINTR is retried here and only
// here, and a failed call becomes a SystemCallError carrying the call's name and
// errno, read on the failing line.

#include <cerrno>
#include <string>

#include <platform/Error.hpp>

namespace sorvel::platform {

class SystemCallError : public Error {
public:
    SystemCallError(std::string call, int code, std::string path);

    const std::string& call() const noexcept { return m_call; }
    int code() const noexcept { return m_code; }
    const std::string& path() const noexcept { return m_path; }

private:
    std::string m_call;
    int m_code;
    std::string m_path;
};

// Refuses a path or a name that holds a NUL byte, before any system call sees it:
// the kernel reads a C string and would act on the shorter path that ends at the
// NUL ("real\0suffix" would answer for "real"). Throws SystemCallError(call,
// EINVAL, path). Every wrapper of this layer that takes a path calls it first.
void requireNoNul(const char* call, const std::string& path);

// Calls `operation` until it no longer fails with EINTR and returns its result.
template <class Operation>
auto retryOnInterrupt(Operation&& operation) {
    for (;;) {
        auto result = operation();
        if (!(result == -1 && errno == EINTR)) {
            return result;
        }
    }
}

} // namespace sorvel::platform
