#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <platform/KernelThreads.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

namespace {

// PF_KTHREAD of the kernel's include/linux/sched.h; the kernel exports task flags
// in /proc/<pid>/stat but no header for them.
constexpr unsigned long kernelThreadTaskFlag = 0x00200000UL;

// The ninth field of /proc/<pid>/stat. The second field is the name in
// parentheses and may hold blanks and parentheses itself, so fields are counted
// from the last ")".
std::optional<unsigned long> taskFlags(std::string_view stat) {
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = stat.substr(nameEnd + 1);
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags.
    constexpr int fieldsBeforeFlags = 6;
    for (int field = 0; field <= fieldsBeforeFlags; ++field) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) {
            return std::nullopt;
        }
        rest = rest.substr(start);
        const auto end = std::min(rest.find(' '), rest.size());
        if (field == fieldsBeforeFlags) {
            unsigned long flags = 0;
            const auto [last, error] = std::from_chars(rest.data(), rest.data() + end, flags);
            if (error != std::errc() || last != rest.data() + end) {
                return std::nullopt;
            }
            return flags;
        }
        rest = rest.substr(end);
    }
    return std::nullopt;
}

} // namespace

bool isKernelThread(pid_t pid) noexcept {
    if (pid < 1) {
        return false;
    }
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const UniqueFd fd(
        retryOnInterrupt([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW); }));
    if (!fd) {
        return false;
    }
    std::array<char, 1024> buffer{};
    const ssize_t count = retryOnInterrupt([&] { return ::read(fd.get(), buffer.data(), buffer.size()); });
    if (count <= 0) {
        return false;
    }
    const auto flags = taskFlags(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
    return flags && (*flags & kernelThreadTaskFlag) != 0;
}

} // namespace sorvel::platform
