/*
 * Measures the direct entries of one folder and reports their sizes, largest first. disk() lists
 * the root, then for each entry asks the exclusions, proves that the root is still the same folder
 * and lets measure() add up the subtree. One node counter runs through all entries, so they share
 * a single budget. A folder that cannot be read, an excluded entry or a stop becomes a warning in
 * the report, and whatever was measured before it is kept. finish() must come last, since it
 * derives the order, the sum and the completeness from the collected items and warnings.
 */
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>

#include <core/model/UnicodeText.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/PosixError.hpp>
#include <platform/SystemCall.hpp>
#include <system/workspace/WorkspaceService+Folders.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {

namespace {

constexpr std::string_view readFailure = "Не удалось прочитать папку: ";
constexpr std::string_view diskScanStopped = "Проверка остановлена; прочитана только часть данных.";
constexpr std::string_view excludedPrefix = "Исключено из проверки: ";
constexpr std::string_view noAccessPrefix = "Нет доступа: ";
constexpr std::string_view partialPrefix = "Размер прочитан не полностью: ";
constexpr std::string_view budgetReached = "Достигнут предел проверки; остальные области не прочитаны.";
constexpr std::string_view sizeKnown = "Прочитано";
constexpr std::string_view sizeUnknown = "Размер неизвестен";
constexpr std::string_view itemDetail =
    "Просмотр данных. Удаление требует отдельной проверки и подтверждения.";

// Folders below this depth are not read: depths 0 to 63.
constexpr int diskMaximumDepth = 63;
// O_NOFOLLOW with O_DIRECTORY refuses a link or a plain file put in the folder's place; O_CLOEXEC
// keeps the descriptor out of programs started meanwhile.
constexpr int diskFolderFlags = O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC;

// The mount the walk stays on: the device alone cannot tell a bind mount, which
// shares its file system's device number.
struct Volume {
    std::uint64_t device = 0;
    std::uint64_t mountID = 0;

    bool holds(const platform::FileStatus& status) const noexcept {
        return status.device == device && status.mountID == mountID;
    }
};

// Clamps to the largest value, since a wrapped sum would show a huge folder as a small one.
std::uint64_t saturatingAdd(std::uint64_t one, std::uint64_t other) noexcept {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(one, other, &sum) ? std::numeric_limits<std::uint64_t>::max() : sum;
}

// Replaces the original error with EIO, so disk() reports one kind of failure for a root whose
// status cannot be read.
platform::FileStatus statusOrEIO(const UniqueFd& fd) {
    try {
        return platform::statusOf(fd);
    } catch (const platform::SystemCallError&) {
        throw platform::PosixError(EIO);
    }
}

// The size of one entry in bytes, or nil as soon as anything is in doubt: the
// budget or the depth reached, a stop, a link, another mount, a folder that
// cannot be read in full. Counts one node per examined entry.
std::optional<std::uint64_t> measure(int parent, const std::string& name, const Volume& volume, int depth,
                                     int& nodes, int maximum, const std::stop_token& stop) {
    // Checked before counting: with a maximum of 3 the fourth call returns nil and `nodes` stays
    // at 3. An entry at depth 64 is refused even when it is a file, which leaves every folder
    // above it without a size.
    if (stop.stop_requested() || nodes >= maximum || depth > diskMaximumDepth) {
        return std::nullopt;
    }
    ++nodes;
    platform::FileStatus status;
    try {
        status = platform::statusAt(parent, name);
    } catch (const platform::SystemCallError&) {
        return std::nullopt;
    }
    if (!volume.holds(status)) {
        return std::nullopt;
    }
    if (S_ISREG(status.mode)) {
        // A negative size would turn into an enormous number in the unsigned cast, so it counts as
        // 0.
        return static_cast<std::uint64_t>(std::max<std::int64_t>(status.size, 0));
    }
    if (!S_ISDIR(status.mode)) {
        return std::nullopt;
    }
    std::vector<std::string> children;
    UniqueFd folder;
    try {
        folder = platform::openAt(parent, name, diskFolderFlags);
        const platform::FileStatus opened = platform::statusOf(folder);
        // The status and the open are two separate calls, so the name may point to another folder
        // by the second one. Comparing the inode and the mount catches such a swap.
        if (opened.inode != status.inode || !volume.holds(opened)) {
            return std::nullopt;
        }
        children = workspaceFolders::names(folder.get());
    } catch (const Error&) {
        return std::nullopt;
    }
    std::uint64_t total = 0;
    for (const std::string& child : children) {
        // `folder` stays open while its children are measured, so a walk down to depth 63 holds up
        // to 64 descriptors at once.
        const auto size = measure(folder.get(), child, volume, depth + 1, nodes, maximum, stop);
        // One unknown child makes the whole folder unknown: 10, 20 and a link give nil, not 30. An
        // empty folder skips the loop and has the known size 0.
        if (!size) {
            return std::nullopt;
        }
        total = saturatingAdd(total, *size);
    }
    return total;
}

Date wholeSeconds(std::int64_t seconds) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(seconds)));
}

void finish(DiskUsageReport& report, std::uint64_t total) {
    // An unknown size sorts as 0, and the stable sort keeps the listing order among equals: 5,
    // nil, 9, 0 becomes 9, 5, nil, 0.
    std::stable_sort(report.items.begin(), report.items.end(),
                     [](const WorkspaceFileItem& one, const WorkspaceFileItem& other) {
                         return one.size.value_or(0) > other.size.value_or(0);
                     });
    // An empty folder read without warnings measures 0; with no items and a warning nothing was
    // measured, so the value is nil.
    report.measuredSize =
        report.items.empty() && !report.warnings.empty() ? std::nullopt : std::optional<std::uint64_t>(total);
    report.isComplete = report.warnings.empty();
}

} // namespace

DiskUsageReport WorkspaceService::disk(const URL& root, std::stop_token stop) {
    DiskUsageReport report{root, std::nullopt, std::nullopt, std::nullopt, {}, {}, true};
    // Read before the lock is taken and before the root is opened, so the report can carry the
    // capacity even when the folder is unreadable.
    const workspaceFolders::VolumeCapacity capacity = workspaceFolders::volume(root);
    report.capacity = capacity.total;
    report.available = capacity.available;

    std::unique_lock lock(m_mutex);
    UniqueFd rootFd;
    platform::FileStatus rootStatus;
    std::vector<std::string> entries;
    try {
        rootFd = workspaceFolders::openDirectory(root, false);
        rootStatus = statusOrEIO(rootFd);
        entries = workspaceFolders::names(rootFd.get());
    } catch (const Error& error) {
        report.warnings.push_back(std::string(readFailure) + error.what());
        finish(report, 0);
        return report;
    }
    const Volume volume{rootStatus.device, rootStatus.mountID};

    int nodes = 0;
    std::uint64_t total = 0;
    for (const std::string& name : entries) {
        // A stop that arrives inside measure() first shows as an unknown size; this check then
        // ends the walk at the next entry.
        if (stop.stop_requested()) {
            report.warnings.emplace_back(diskScanStopped);
            break;
        }
        // Names stay bytes for every call; only the URL shown and asked about uses
        // the text form.
        const std::string displayName = unicode::replacingInvalidUTF8(name);
        const URL entryURL = root.appendingPathComponent(displayName);

        bool excluded = false;
        // The mutex is released for the exclusion check, so that other callers waiting for it can
        // go on meanwhile.
        lock.unlock();
        try {
            excluded = m_exclusions->matches(entryURL, ExclusionScope::disk);
        } catch (const std::exception& error) {
            // A check that fails ends the walk, as it is unknown whether this entry may be read.
            lock.lock();
            report.warnings.push_back(std::string(readFailure) + error.what());
            break;
        }
        // Must be held again before the next round, because unlock() throws on a lock that is not
        // owned.
        lock.lock();

        // The check may have taken a while: the root must still be the folder the
        // walk holds.
        try {
            const UniqueFd again = workspaceFolders::openDirectory(root, false);
            platform::FileStatus now;
            try {
                now = platform::statusOf(again);
            } catch (const platform::SystemCallError&) {
                throw platform::PosixError(ESTALE);
            }
            // `rootFd` keeps pointing to the original folder even after a rename, so only opening
            // the path anew shows that another folder now stands there.
            if (now.device != rootStatus.device || now.inode != rootStatus.inode ||
                now.mountID != rootStatus.mountID) {
                throw platform::PosixError(ESTALE);
            }
        } catch (const Error& error) {
            report.warnings.push_back(std::string(readFailure) + error.what());
            break;
        }

        if (excluded) {
            // An excluded entry uses no budget and is not listed, but its warning makes the report
            // incomplete.
            report.warnings.push_back(std::string(excludedPrefix) + entryURL.path());
            continue;
        }
        platform::FileStatus entryStatus;
        try {
            entryStatus = platform::statusAt(rootFd, name);
        } catch (const platform::SystemCallError&) {
            report.warnings.push_back(std::string(noAccessPrefix) + entryURL.path());
            continue;
        }

        // Only known sizes enter the total; an entry without one is still listed, with a warning.
        const auto size = measure(rootFd.get(), name, volume, 0, nodes, m_maximumNodes, stop);
        if (size) {
            total = saturatingAdd(total, *size);
        } else {
            report.warnings.push_back(std::string(partialPrefix) + entryURL.path());
        }
        const bool isFolder = S_ISDIR(entryStatus.mode);
        report.items.emplace_back(root.appendingPathComponent(displayName, isFolder),
                                  isFolder ? WorkspaceFileKind::folder : WorkspaceFileKind::file, size,
                                  wholeSeconds(entryStatus.modifiedSeconds),
                                  std::string(size ? sizeKnown : sizeUnknown), std::string(itemDetail), true);
        // Checked after the item is added, so the entry that used up the budget still appears in
        // the report.
        if (nodes >= m_maximumNodes) {
            report.warnings.emplace_back(budgetReached);
            break;
        }
    }
    finish(report, total);
    return report;
}

} // namespace sorvel
