/*
 * Judges from mode bits, group and access list who besides the owner may write an entry, and words
 * the reason for a refusal. Only a group-writable entry without an access list needs the account
 * table, which comes from the thread's innermost scope or, without one, from a short-lived reading
 * shared by the threads. The scope pointer belongs to one thread, while the replaced database and
 * the shared reading each have their own mutex. Scopes and overrides restore what they displaced,
 * so they must end in the reverse order of their beginning.
 */
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <platform/BootClock.hpp>
#include <platform/OtherWriters.hpp>

namespace sorvel::platform {

namespace {

thread_local AccountTableScope* innermostScope = nullptr;

std::mutex& databaseMutex() {
    static std::mutex mutex;
    return mutex;
}

// guarded by databaseMutex(); empty for the system's
std::shared_ptr<const AccountDatabase>& replacedDatabase() {
    static std::shared_ptr<const AccountDatabase> database;
    return database;
}

// Returns a counted reference taken under the lock, so the slow read runs after the lock is
// released and the database survives an override that ends meanwhile.
std::shared_ptr<const AccountDatabase> database() {
    const std::lock_guard lock(databaseMutex());
    const std::shared_ptr<const AccountDatabase>& replaced = replacedDatabase();
    return replaced ? replaced : systemAccountDatabase();
}

AccountTable readTable() {
    return AccountTable(database()->read());
}

// The files the local sources read, as they stand: a file replaced or changed in
// place (useradd, usermod and gpasswd rename a new copy over the name) reads
// differently. A file that cannot be read stands as missing.
struct SourceFile {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // A size of -1 tells a missing file from an empty one, and two missing files compare equal, so
    // an absent file does not force a new reading.
    std::int64_t size = -1;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::int64_t changedNanoseconds = 0;

    bool operator==(const SourceFile&) const = default;
};

constexpr std::array sourceFiles{"/etc/passwd", "/etc/group", "/etc/nsswitch.conf", "/usr/lib/passwd",
                                 "/usr/lib/group"};
using Sources = std::array<SourceFile, sourceFiles.size()>;

Sources currentSources() {
    Sources sources;
    for (std::size_t index = 0; index < sourceFiles.size(); ++index) {
        struct statx status {};
        if (::statx(AT_FDCWD, sourceFiles[index], AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS, &status) == 0) {
            sources[index] = {makedev(status.stx_dev_major, status.stx_dev_minor),
                              status.stx_ino,
                              static_cast<std::int64_t>(status.stx_size),
                              status.stx_mtime.tv_sec,
                              status.stx_mtime.tv_nsec,
                              status.stx_ctime.tv_sec,
                              status.stx_ctime.tv_nsec};
        }
    }
    return sources;
}

// A judgement outside any scope (a store's folder, a tool's file) takes the system's
// last reading while its files read the same and it is younger than this: records
// served by a daemon rather than a file (systemd's) are at most that old.
constexpr auto unscopedReadingLifetime = std::chrono::seconds(1);

struct UnscopedReading {
    std::shared_ptr<const AccountTable> table;
    Sources sources;
    BootClock::time_point readAt;
};

std::mutex& unscopedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<const AccountTable> unscopedTable() {
    {
        const std::lock_guard lock(databaseMutex());
        // A test's database answers every judgement itself.
        if (replacedDatabase()) {
            return std::make_shared<const AccountTable>(replacedDatabase()->read());
        }
    }
    static std::optional<UnscopedReading> last; // guarded by unscopedMutex()
    // Taken before the table is read: a file that changes in between leaves the older state
    // stored, and the next call sees a difference and reads again. The opposite order would pair
    // old records with the new state.
    const Sources sources = currentSources();
    const std::lock_guard lock(unscopedMutex());
    const auto now = BootClock::now();
    // With a reading made at 10.0 s and unchanged files, a call at 10.9 s reuses it and one at
    // 11.0 s reads again.
    if (!last || last->sources != sources || now - last->readAt >= unscopedReadingLifetime) {
        last = UnscopedReading{std::make_shared<const AccountTable>(systemAccountDatabase()->read()), sources,
                               now};
    }
    // The caller shares ownership, so its table stays valid when another thread replaces the
    // reading.
    return last->table;
}

OtherWriters groupWriters(const AccountTable& table, std::uint32_t owner, std::uint32_t gid) {
    switch (table.reach(gid, owner)) {
    case AccountTable::Reach::ownerOnly:
        return {};
    case AccountTable::Reach::others:
        return {OtherWriters::Kind::groupMembers, table.shownName(gid)};
    case AccountTable::Reach::unknown:
        return {OtherWriters::Kind::unprovenGroup, table.shownName(gid)};
    }
    // Reaching this is undefined behaviour, so every value that reach() can give needs a case
    // above.
    std::unreachable();
}

} // namespace

// The cheap answers come first: 0666 is everyone and 0644 is none, both without an account
// reading, while 0664 goes on to the access list and then the group.
OtherWriters otherWriters(std::uint32_t mode, std::uint32_t owner, std::uint32_t gid, bool extendedACL) {
    if ((mode & S_IWOTH) != 0) {
        return {OtherWriters::Kind::everyone, {}};
    }
    if ((mode & S_IWGRP) == 0) {
        return {};
    }
    if (extendedACL) {
        return {OtherWriters::Kind::accessList, {}};
    }
    if (innermostScope != nullptr) {
        return groupWriters(innermostScope->table(), owner, gid);
    }
    return groupWriters(*unscopedTable(), owner, gid);
}

OtherWriters otherWriters(const FileStatus& status) {
    return otherWriters(status.mode, status.uid, status.gid, status.extendedACL);
}

std::optional<std::string> groupWriteReason(const OtherWriters& writers) {
    switch (writers.kind) {
    case OtherWriters::Kind::none:
    case OtherWriters::Kind::everyone:
        return std::nullopt;
    case OtherWriters::Kind::groupMembers:
        return "Группа " + writers.group + " общая с другими пользователями";
    case OtherWriters::Kind::unprovenGroup:
        return "Не удалось проверить, что группа " + writers.group + " не общая с другими пользователями";
    case OtherWriters::Kind::accessList:
        return std::string(
            "Список управления доступом (ACL) может разрешать изменять объект другим пользователям");
    }
    std::unreachable();
}

// Reads nothing yet; a scope in which no group has to be judged costs no account reading.
AccountTableScope::AccountTableScope() noexcept : m_outer(std::exchange(innermostScope, this)) {
}

AccountTableScope::~AccountTableScope() {
    // If an outer scope ended first, the inner one would later put back a pointer to a destroyed
    // object.
    innermostScope = m_outer;
}

const AccountTable& AccountTableScope::table() {
    // A reading that throws leaves the table empty, so the next call tries again.
    if (!m_table) {
        m_table.emplace(readTable());
    }
    return *m_table;
}

AccountDatabaseOverride::AccountDatabaseOverride(std::shared_ptr<const AccountDatabase> database) {
    const std::lock_guard lock(databaseMutex());
    // A scope that has already read its table keeps it; the replacement reaches only later
    // readings. A null pointer selects the system's database.
    m_previous = std::exchange(replacedDatabase(), std::move(database));
}

AccountDatabaseOverride::~AccountDatabaseOverride() {
    const std::lock_guard lock(databaseMutex());
    replacedDatabase() = std::move(m_previous);
}

} // namespace sorvel::platform
