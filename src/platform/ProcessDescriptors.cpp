/*
 * Lists what a process holds open by walking its /proc folder, and tells whether /proc shows the
 * whole machine. The table methods start from one held directory descriptor and go down through
 * task folders with openat-style calls. Descriptors and their numbers are gathered in sets, which
 * merge what tasks share. Failures in the table's listings are thrown rather than skipped, so a
 * partial listing is not returned as a full one. The namespace and visibility queries instead turn
 * failure into an absent value or false.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryStream.hpp>
#include <platform/FileReadError.hpp>
#include <platform/KernelThreads.hpp>
#include <platform/ProcessDescriptors.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

// /proc/<pid>/maps of a large program runs to a few MiB at most.
constexpr std::size_t mapsLimit = 64 * 1024 * 1024;
constexpr std::size_t mountInfoLimit = 4 * 1024 * 1024;

// Digits only, with no sign and at least one character. This drops "." and ".." from folder
// listings and also serves as the check of the inode field in maps.
bool isNumber(std::string_view name) {
    return !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
}

// The names of the tasks of the process, or of the descriptors of a task.
std::vector<std::string> numberedEntries(int directoryFd) {
    std::vector<std::string> names;
    DirectoryStream stream = DirectoryStream::over(directoryFd);
    while (const auto name = stream.next()) {
        if (isNumber(*name)) {
            names.emplace_back(*name);
        }
    }
    return names;
}

// statx through a link: /proc's links lead to the open file itself.
struct statx followedStatus(int directoryFd, const std::string& name) {
    struct statx buffer {};
    const int result = retryOnInterrupt([&] {
        // The link leads to the open file itself without a lookup, and its type, inode
        // and device are what the kernel already holds: a file system that has stopped
        // answering (a lost FUSE or NFS server) is not asked, and cannot hang the call.
        return ::statx(directoryFd, name.c_str(), AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO | STATX_MNT_ID,
                       &buffer);
    });
    // A descriptor closed or a task ended after its name was listed fails here, and the error ends
    // the whole listing.
    if (result != 0) {
        throw SystemCallError("statx", errno, name);
    }
    return buffer;
}

// Device and inode together: inode numbers repeat across file systems, so neither half identifies
// a file alone.
std::pair<std::uint64_t, std::uint64_t> identityOf(const struct statx& status) {
    return {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
}

std::uint32_t typeOf(std::uint16_t mode) {
    switch (mode & S_IFMT) {
    case S_IFREG:
    case S_IFDIR:
    case S_IFCHR:
    case S_IFBLK:
    case S_IFIFO:
    // Links can appear although the call follows them: a descriptor opened with O_PATH and
    // O_NOFOLLOW stands for the link itself.
    case S_IFLNK:
        return DescriptorRecord::vnodeType;
    case S_IFSOCK:
        return DescriptorRecord::socketType;
    default:
        return DescriptorRecord::otherType;
    }
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> namespaceAt(const std::string& path) noexcept {
    struct stat record {};
    // stat, not lstat: the identity wanted is that of the namespace the link leads to, not of the
    // link in /proc.
    if (::stat(path.c_str(), &record) != 0) {
        return std::nullopt;
    }
    return std::pair<std::uint64_t, std::uint64_t>(record.st_dev, record.st_ino);
}

std::string readAll(int directoryFd, const std::string& name, std::size_t limit) {
    const UniqueFd file = openAt(directoryFd, name, O_RDONLY);
    std::string content = readUpTo(file.get(), limit);
    // readUpTo may return one byte more than the limit, which is how an oversized file shows.
    // Exactly `limit` bytes pass; a cut listing would give a wrong count.
    if (content.size() > limit) {
        throw FileReadError::tooLarge();
    }
    return content;
}

} // namespace

ProcessDescriptorTable ProcessDescriptorTable::open(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid);
    // Zero and negative numbers name no process folder, so they fail the same way as a process
    // that has gone.
    if (pid < 1) {
        throw SystemCallError("open", ENOENT, path);
    }
    return ProcessDescriptorTable(openPath(path, O_RDONLY | O_DIRECTORY));
}

bool ProcessDescriptorTable::hasThreadWorkingDirectory() const {
    // The process's own pair is read first and serves as the reference for every task; the first
    // task that differs settles the answer.
    const auto cwd = identityOf(followedStatus(m_directory.get(), "cwd"));
    const auto root = identityOf(followedStatus(m_directory.get(), "root"));
    const UniqueFd tasks = openAt(m_directory, "task", O_RDONLY | O_DIRECTORY);
    for (const std::string& task : numberedEntries(tasks.get())) {
        const UniqueFd folder = openAt(tasks, task, O_RDONLY | O_DIRECTORY);
        if (identityOf(followedStatus(folder.get(), "cwd")) != cwd ||
            identityOf(followedStatus(folder.get(), "root")) != root) {
            return true;
        }
    }
    return false;
}

std::vector<DescriptorRecord> ProcessDescriptorTable::descriptors() const {
    // Records compare by all fields, descriptor number first, so the result comes out sorted by
    // number. If one task has 3 and 4 and another has its own table with a different file at 3,
    // the result holds three records, while descriptorCount() gives 2.
    std::set<DescriptorRecord> records;
    const UniqueFd tasks = openAt(m_directory, "task", O_RDONLY | O_DIRECTORY);
    for (const std::string& task : numberedEntries(tasks.get())) {
        const UniqueFd taskFolder = openAt(tasks, task, O_RDONLY | O_DIRECTORY);
        const UniqueFd folder = openAt(taskFolder, "fd", O_RDONLY | O_DIRECTORY);
        for (const std::string& name : numberedEntries(folder.get())) {
            const struct statx status = followedStatus(folder.get(), name);
            DescriptorRecord record;
            // numberedEntries() let only digits through, so stoi meets no other character.
            record.descriptor = std::stoi(name);
            record.type = typeOf(status.stx_mode);
            record.device = identityOf(status).first;
            record.inode = status.stx_ino;
            // The kernel marks in stx_mask the fields it filled in; 0 stands for a mount id it did
            // not report.
            record.mountID = (status.stx_mask & STATX_MNT_ID) != 0 ? status.stx_mnt_id : 0;
            records.insert(record);
        }
    }
    return {records.begin(), records.end()};
}

std::size_t ProcessDescriptorTable::descriptorCount() const {
    // Only names are collected and no entry is examined, so a descriptor whose status cannot be
    // read still counts.
    std::set<std::string> numbers;
    const UniqueFd tasks = openAt(m_directory, "task", O_RDONLY | O_DIRECTORY);
    for (const std::string& task : numberedEntries(tasks.get())) {
        const UniqueFd taskFolder = openAt(tasks, task, O_RDONLY | O_DIRECTORY);
        const UniqueFd folder = openAt(taskFolder, "fd", O_RDONLY | O_DIRECTORY);
        for (std::string& name : numberedEntries(folder.get())) {
            numbers.insert(std::move(name));
        }
    }
    return numbers.size();
}

std::pair<std::int64_t, int> ProcessDescriptorTable::descriptorLinkStatus(std::int32_t descriptor) const {
    std::array<char, 4096> buffer{};
    const std::string name = "fd/" + std::to_string(descriptor);
    errno = 0;
    const ssize_t result = ::readlinkat(m_directory.get(), name.c_str(), buffer.data(), buffer.size());
    // Failure is returned, not thrown, and the link's text is dropped: the caller learns only
    // whether the link could be read and how long it was.
    return {result, result < 0 ? errno : 0};
}

std::size_t ProcessDescriptorTable::fileMappingCount() const {
    const std::string maps = readAll(m_directory.get(), "maps", mapsLimit);
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < maps.size()) {
        const auto end = std::min(maps.find('\n', start), maps.size());
        const std::string_view line = std::string_view(maps).substr(start, end - start);
        start = end + 1;
        // address perms offset device inode [path]
        std::size_t at = 0;
        std::string_view inode;
        // The fifth pass leaves the inode in the variable. "7f10-7f20 r-xp 00000000 08:02 1234
        // /usr/lib/a b.so" gives "1234", and blanks in the path do no harm because the loop stops
        // before it. A line with fewer fields leaves an empty text, which the check below refuses.
        for (int field = 0; field < 5; ++field) {
            while (at < line.size() && line[at] == ' ') {
                ++at;
            }
            const auto stop = std::min(line.find(' ', at), line.size());
            inode = line.substr(at, stop - at);
            at = stop;
        }
        if (!isNumber(inode)) {
            throw FileReadError::corruptFile();
        }
        if (inode != "0") {
            // Mappings are counted, not files: a library mapped in four parts adds four.
            ++count;
        }
    }
    return count;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> mountNamespace(pid_t pid) noexcept {
    if (pid < 1) {
        return std::nullopt;
    }
    return namespaceAt("/proc/" + std::to_string(pid) + "/ns/mnt");
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> ownMountNamespace() noexcept {
    return namespaceAt("/proc/self/ns/mnt");
}

bool mountInfoLineHidesProcesses(std::string_view line) {
    const auto separator = line.find(" - ");
    if (separator == std::string_view::npos) {
        return false;
    }
    // The file system type follows the " - " separator, because the number of optional fields
    // before it varies. Looking for "proc" anywhere in the line would also match the mount point.
    const std::string_view tail = line.substr(separator + 3);
    if (!tail.starts_with("proc ")) {
        return false;
    }
    // The option must stand whole between commas, blanks or the line's end: "rw,hidepid=2"
    // matches, "hidepid=20" does not. The value 1 is not listed because it closes the folders of
    // other users' processes but still shows their pids.
    for (const std::string_view value : {"invisible", "ptraceable", "2", "4"}) {
        const std::string option = "hidepid=" + std::string(value);
        std::size_t at = 0;
        while ((at = line.find(option, at)) != std::string_view::npos) {
            const std::size_t end = at + option.size();
            const bool startsOption = at > 0 && (line[at - 1] == ',' || line[at - 1] == ' ');
            const bool endsOption = end == line.size() || line[end] == ',' || line[end] == ' ';
            if (startsOption && endsOption) {
                return true;
            }
            // A rejected match does not end the search, since the whole option may still follow
            // later in the line.
            at = end;
        }
    }
    return false;
}

bool allProcessesVisible() noexcept {
    // Checked first because it is cheap and settles the case of a nested pid namespace, where pid
    // 2 is an ordinary process or absent.
    if (!isKernelThread(2)) {
        return false;
    }
    try {
        const UniqueFd self = openPath("/proc/self", O_RDONLY | O_DIRECTORY);
        const std::string info = readAll(self.get(), "mountinfo", mountInfoLimit);
        std::size_t start = 0;
        while (start < info.size()) {
            const auto end = std::min(info.find('\n', start), info.size());
            // The mount point is not compared, so a hiding proc mount anywhere in this process's
            // mount table gives false, even if the one at /proc hides nothing.
            if (mountInfoLineHidesProcesses(std::string_view(info).substr(start, end - start))) {
                return false;
            }
            start = end + 1;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace sorvel::platform
