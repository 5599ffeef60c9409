#pragma once

// Whether a user other than an entry's owner may write it: the one judgement every
// check of "shared or the owner's own" asks.
//
// Writable by others is always shared. Group write is the owner's alone where the
// entry's group holds nobody but its owner (AccountTable: the group made for each
// user under a umask of 0002) and no access list beyond the mode lets someone else
// in; a group that holds another user, or that the account database cannot vouch
// for, is shared. With an access list the group bits are its mask, so group write
// then says that some named user or group may write: shared as well.
//
// The account database is read at most once within an AccountTableScope of the
// thread (a scan, one item's deletion), so that the cost does not grow with the
// entries judged, and a scope begun later reads it again: a member added since the
// scan is seen by the deletion. Outside any scope a judgement takes the last reading
// while the database's files (/etc/passwd, /etc/group, /etc/nsswitch.conf, and the
// image's /usr/lib/passwd and /usr/lib/group) read the same and it is under a second
// old; a test's database is read every time.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <platform/AccountTable.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel::platform {

struct OtherWriters {
    enum class Kind {
        none,
        // Writable by others.
        everyone,
        // Group write, and the group holds another user.
        groupMembers,
        // Group write, and the database cannot say whom the group holds.
        unprovenGroup,
        // Group write through an access list beyond the mode bits.
        accessList,
    };
    Kind kind = Kind::none;
    // The group's name as AccountTable::shownName gives it, for the group kinds.
    std::string group;

    explicit operator bool() const noexcept { return kind != Kind::none; }
};

// Who besides `owner` may write an entry of this mode, group and access list.
OtherWriters otherWriters(std::uint32_t mode, std::uint32_t owner, std::uint32_t gid, bool extendedACL);
OtherWriters otherWriters(const FileStatus& status);

inline bool othersMayWrite(std::uint32_t mode, std::uint32_t owner, std::uint32_t gid, bool extendedACL) {
    return static_cast<bool>(otherWriters(mode, owner, gid, extendedACL));
}
inline bool othersMayWrite(const FileStatus& status) {
    return static_cast<bool>(otherWriters(status));
}

// The reason a refusal gives where the group or an access list decided it
// ("Группа devs общая с другими пользователями"); nothing for the other kinds,
// whose check keeps its own text.
std::optional<std::string> groupWriteReason(const OtherWriters& writers);

// Pins one reading of the account database for the judgements this thread makes
// while it lives; scopes nest, the innermost answering. Not movable: it is the
// thread's until it ends.
class AccountTableScope {
public:
    AccountTableScope() noexcept;
    ~AccountTableScope();
    AccountTableScope(const AccountTableScope&) = delete;
    AccountTableScope& operator=(const AccountTableScope&) = delete;

    // The table, read on the first call.
    const AccountTable& table();

private:
    AccountTableScope* m_outer;
    std::optional<AccountTable> m_table;
};

// A test's database in place of the system's, for every thread, while it lives.
class AccountDatabaseOverride {
public:
    explicit AccountDatabaseOverride(std::shared_ptr<const AccountDatabase> database);
    ~AccountDatabaseOverride();
    AccountDatabaseOverride(const AccountDatabaseOverride&) = delete;
    AccountDatabaseOverride& operator=(const AccountDatabaseOverride&) = delete;

private:
    std::shared_ptr<const AccountDatabase> m_previous;
};

} // namespace sorvel::platform
