#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <support/TemporaryRoot.hpp>

namespace sorvel::test {

std::optional<std::string> realPath(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        return std::nullopt;
    }
    std::string resolved(real);
    std::free(real);
    return resolved;
}

namespace {

constexpr std::array sharedFolders{"/tmp", "/var/tmp", "/dev/shm"};

// A shared temporary folder guards its entries against other users: sticky and open
// to all, or written by root alone.
bool guardedAsShared(const struct stat& status) {
    const bool sticky = (status.st_mode & S_ISVTX) != 0 && (status.st_mode & S_IWOTH) != 0;
    const bool rootsAlone = status.st_uid == 0 && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    return sticky || rootsAlone;
}

// Why `path` cannot serve as the root of folders that other users reach (empty when
// it can): a folder that makes and removes a folder of its own in it.
std::string refusalOf(const std::string& path) {
    const std::optional<std::string> real = realPath(path);
    struct stat status {};
    if (!real || ::stat(real->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return path + " is no folder";
    }
    if (const std::string closed = firstFolderClosedToOthers(*real); !closed.empty()) {
        return path + " lies below " + closed + ", closed to others";
    }
    if (!guardedAsShared(status)) {
        return path + " is neither sticky nor written by root alone";
    }
    std::string pattern = *real + "/sorvel-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        return path + " refuses a new folder: " + std::strerror(errno);
    }
    ::rmdir(buffer.data());
    return {};
}

TemporaryRoot chooseRoot() {
    const char* variable = std::getenv("TMPDIR");
    const std::string base = variable != nullptr && variable[0] == '/' ? std::string(variable) : "/tmp";
    // An ordinary user's tests become no other user: their own folder is enough.
    if (::geteuid() != 0) {
        return {base, {}};
    }
    const std::optional<std::string> real = realPath(base);
    const std::string closed = real ? firstFolderClosedToOthers(*real) : std::string();
    if (closed.empty()) {
        return {base, {}};
    }
    std::string reasons = "the temporary folder " + base +
                          (closed == *real ? std::string(" is closed to others")
                                           : " lies below " + closed + ", closed to others");
    for (const char* shared : sharedFolders) {
        const std::string refusal = refusalOf(shared);
        if (refusal.empty()) {
            return {*realPath(shared), {}};
        }
        reasons += "; " + refusal;
    }
    return {base, reasons};
}

// Whether a test's folder below `root` ("/sorvel-test-XXXXXX") leaves a socket's
// address the room for its names below the folder, and the lister names a socket there
// by its whole path: it reads the path from the kernel's table of sockets, whose
// fields it splits at white space.
bool leavesRoomForSockets(const std::string& root) {
    return root.size() + std::string_view("/sorvel-test-XXXXXX/").size() + socketPathRoom <
               sizeof(sockaddr_un::sun_path) &&
           root.find_first_of(" \t\n") == std::string::npos;
}

std::string chooseSocketPathRoot() {
    const std::string& root = temporaryRoot().path;
    if (leavesRoomForSockets(root)) {
        return root;
    }
    for (const char* shared : sharedFolders) {
        if (refusalOf(shared).empty() && leavesRoomForSockets(*realPath(shared))) {
            return *realPath(shared);
        }
    }
    return root;
}

} // namespace

const TemporaryRoot& temporaryRoot() {
    static const TemporaryRoot root = chooseRoot();
    return root;
}

const std::string& socketPathRoot() {
    static const std::string root = chooseSocketPathRoot();
    return root;
}

std::string sharedRootRefusal(const std::string& path) {
    return refusalOf(path);
}

std::string firstFolderClosedToOthers(const std::string& path) {
    std::string way;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = path.find('/', start);
        way = slash == 0 ? "/" : path.substr(0, slash);
        struct stat status {};
        if (!way.empty() && (::stat(way.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0)) {
            return way;
        }
        if (slash == std::string::npos) {
            return {};
        }
        start = slash + 1;
    }
}

} // namespace sorvel::test
