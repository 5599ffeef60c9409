/*
 * Takes a shared or exclusive flock on /dev/loop-control, trying again until a deadline, and finds
 * out who holds it when the deadline passes. The holders are found through /proc: descriptors that
 * lead to the same device and inode are picked out first, then their fdinfo is searched for the
 * lock. The lock lives as long as the open file, so the turn ends when the object lets go of its
 * descriptor.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <platform/DirectoryStream.hpp>
#include <support/LoopDeviceTurn.hpp>

namespace sorvel::test {

namespace {

// The command line of a process, its arguments joined by spaces; its name where the
// command line is empty (a kernel thread, a zombie).
std::string commandOf(const std::string& pid) {
    std::ifstream file("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Arguments each end in a zero byte; the trailing ones go first so that "a", "b" becomes "a b"
    // without a space at the end.
    while (!command.empty() && command.back() == '\0') {
        command.pop_back();
    }
    for (char& c : command) {
        c = c == '\0' ? ' ' : c;
    }
    if (command.empty()) {
        std::ifstream name("/proc/" + pid + "/comm");
        std::getline(name, command);
    }
    // Longer commands are cut to 200 bytes and marked with an ellipsis, which keeps the failure
    // message readable.
    constexpr std::size_t shown = 200;
    return command.size() > shown ? command.substr(0, shown) + "…" : command;
}

// Whether the open file behind /proc/<pid>/fdinfo/<fd> holds a flock of the file
// `device:inode` names as the kernel writes it ("00:09:87").
bool holdsTheLock(const std::string& fdinfo, const std::string& file) {
    std::ifstream info(fdinfo);
    for (std::string line; std::getline(info, line);) {
        if (!line.starts_with("lock:")) {
            continue;
        }
        std::istringstream fields(line.substr(5));
        // The fields are read in the order the kernel prints them. The pid is read but not
        // compared, so a process that inherited the open file counts as a holder too.
        std::string number, type, advisory, access, pid, identity;
        if (fields >> number >> type >> advisory >> access >> pid >> identity && type == "FLOCK" &&
            identity == file) {
            return true;
        }
    }
    return false;
}

platform::UniqueDirectory openFolder(const std::string& path) {
    return platform::UniqueDirectory(::opendir(path.c_str()));
}

// "120 s", or "300 ms" for a wait shorter than a second.
std::string spoken(std::chrono::milliseconds wait) {
    // Whole seconds only, rounded down: 1500 ms reads "1 s".
    return wait < std::chrono::seconds(1)
               ? std::to_string(wait.count()) + " ms"
               : std::to_string(std::chrono::duration_cast<std::chrono::seconds>(wait).count()) + " s";
}

} // namespace

std::string loopDeviceTurnHolders(int control) {
    struct stat own {};
    if (::fstat(control, &own) != 0) {
        return {};
    }
    char identity[64];
    // Compared as text with the kernel's line, so the form must match: major and minor in
    // hexadecimal with at least two digits, the inode in decimal. Minor 26 is written "1a".
    std::snprintf(identity, sizeof identity, "%02x:%02x:%llu", ::major(own.st_dev), ::minor(own.st_dev),
                  static_cast<unsigned long long>(own.st_ino));
    std::string holders;
    const platform::UniqueDirectory processes = openFolder("/proc");
    if (!processes) {
        return {};
    }
    while (const dirent* process = ::readdir(processes.get())) {
        const std::string pid = process->d_name;
        // Only the entries of /proc made of digits are processes.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::string descriptors = "/proc/" + pid + "/fd";
        const platform::UniqueDirectory open = openFolder(descriptors);
        // The process may have ended since it was listed, or its descriptors may not be readable
        // for this one; it is passed over.
        if (!open) {
            continue;
        }
        bool holds = false;
        while (const dirent* descriptor = ::readdir(open.get())) {
            // stat follows the /proc link to the open file itself. A descriptor closed in the
            // meantime fails here and is skipped.
            struct stat status {};
            if (descriptor->d_name[0] == '.' ||
                ::stat((descriptors + "/" + descriptor->d_name).c_str(), &status) != 0 ||
                status.st_dev != own.st_dev || status.st_ino != own.st_ino) {
                continue;
            }
            if (holdsTheLock("/proc/" + pid + "/fdinfo/" + descriptor->d_name, identity)) {
                holds = true;
                // One lock is enough, and leaving here names the process once even if several of
                // its descriptors share it.
                break;
            }
        }
        if (holds) {
            holders += (holders.empty() ? "" : ", ") + pid + " (" + commandOf(pid) + ")";
        }
    }
    return holders;
}

// O_CLOEXEC matters for the lock: a program started by the test would otherwise inherit the
// descriptor and keep the turn after this object is gone.
LoopDeviceTurn::LoopDeviceTurn(Kind kind, std::chrono::milliseconds wait)
    : m_control(::open("/dev/loop-control", O_RDONLY | O_CLOEXEC)) {
    if (!m_control) {
        return;
    }
    // Shared locks go together and an exclusive one excludes all others. LOCK_NB makes flock
    // return at once, since a blocking call could not keep to the deadline.
    const int operation = (kind == Kind::attaches ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The lock is tried before the clock is looked at, so a free turn is given even with a wait of
    // zero.
    while (::flock(m_control.get(), operation) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throw std::runtime_error(std::string("flock /dev/loop-control: ") + std::strerror(errno));
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string holders = loopDeviceTurnHolders(m_control.get());
            throw std::runtime_error(
                "the loop devices' turn (a lock on /dev/loop-control) was not given within " + spoken(wait) +
                "; it is held by " + (holders.empty() ? "no process this one can see" : holders));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace sorvel::test
