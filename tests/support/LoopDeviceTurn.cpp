#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>

#include <support/LoopDeviceTurn.hpp>

namespace sorvel::test {

LoopDeviceTurn::LoopDeviceTurn(Kind kind) : m_control(::open("/dev/loop-control", O_RDONLY | O_CLOEXEC)) {
    if (!m_control) {
        return;
    }
    const int operation = kind == Kind::attaches ? LOCK_EX : LOCK_SH;
    while (::flock(m_control.get(), operation) != 0 && errno == EINTR) {
    }
}

} // namespace sorvel::test
