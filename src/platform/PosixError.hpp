#pragma once

// An error that is one POSIX error number and nothing else: no call, no path. The
// workspace routines report their failures this way, and what the user reads is the
// number's Russian text alone ("устаревший дескриптор файла"), placed by the caller
// after its own words.

#include <platform/ErrnoText.hpp>
#include <platform/Error.hpp>

namespace sorvel::platform {

class PosixError : public Error {
public:
    explicit PosixError(int code) : Error(errnoText(code)), m_code(code) {}

    int code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace sorvel::platform
