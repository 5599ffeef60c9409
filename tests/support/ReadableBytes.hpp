#pragma once

// Bytes of which only the first part can be read: the pages past it are mapped
// unreadable, so that a reading that goes further faults there. What such a reading
// costs is no test's business; that it never looks past a bound is, and the fault
// shows it on any machine, however busy. The reading runs in a child process, so
// that a reading too far fails the test instead of ending the test program.

#include <algorithm>
#include <csignal>
#include <cstring>
#include <string>
#include <string_view>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sorvel::test {

// How `read` went over a copy of `bytes` readable only in its first `readable` bytes
// (rounded up to a whole page): "" when it returned true, otherwise what it did.
template <class Read>
std::string readWithin(std::string_view bytes, std::size_t readable, Read read) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const auto pages = [page](std::size_t size) {
        return (size + page - 1) / page * page;
    };
    const std::size_t mapped = std::max(pages(bytes.size()), page);
    const std::size_t open = std::min(pages(readable), mapped);
    void* const base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        return "the bytes could not be mapped";
    }
    std::memcpy(base, bytes.data(), bytes.size());
    std::string outcome;
    if (open < mapped && ::mprotect(static_cast<char*>(base) + open, mapped - open, PROT_NONE) != 0) {
        outcome = "the bytes past the bound could not be closed";
    } else if (const pid_t child = ::fork(); child < 0) {
        outcome = "no child process";
    } else if (child == 0) {
        const bool returned = read(std::string_view(static_cast<const char*>(base), bytes.size()));
        ::_exit(returned ? 0 : 1);
    } else {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0) {
        }
        if (WIFSIGNALED(status)) {
            outcome = std::string("it read past byte ") + std::to_string(open) + " (" +
                      ::strsignal(WTERMSIG(status)) + ")";
        } else if (WEXITSTATUS(status) != 0) {
            outcome = "it returned false";
        }
    }
    ::munmap(base, mapped);
    return outcome;
}

} // namespace sorvel::test
