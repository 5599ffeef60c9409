#pragma once

// Who the account database says belongs to each group: every user whose primary
// group it is, every member it lists and every supplementary group the database
// gives a user, read in one pass.
//
// A group's write bit is its owner's alone only where the group holds nobody else,
// as a group made for each user holds only that user. What the database cannot
// answer in full counts as shared: a source it names that cannot list every user
// and group (a network directory), an enumeration that failed part way, a member
// listed by a name no user has, a group it does not know.
//
// The records are read through the C library's enumeration (every source the
// system's switch names), never through a lookup by id or name, which a caching
// daemon may answer from an old copy: a member added a moment ago is seen.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace sorvel::platform {

// What the database listed, as it listed it.
struct AccountRecords {
    struct User {
        std::string name;
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;
        // The user's supplementary groups as a login would get them.
        std::vector<std::uint32_t> groups;
    };
    struct Group {
        std::string name;
        std::uint32_t gid = 0;
        std::vector<std::string> members;
    };
    std::vector<User> users;
    std::vector<Group> groups;
    // Every source named for users and groups listed everything, without an error.
    bool complete = false;
};

// The records as sets of members, one per group.
class AccountTable {
public:
    // Whom a group holds besides an owner.
    enum class Reach {
        // Nobody but the owner: a group of the owner's own.
        ownerOnly,
        // Some other user, by primary group, listed membership or supplementary group.
        others,
        // The database cannot say: an unknown group, a member that is no user, or a
        // listing that was not complete.
        unknown,
    };

    explicit AccountTable(const AccountRecords& records);

    Reach reach(std::uint32_t gid, std::uint32_t owner) const;

    // The group's name where it is plain to show (letters, digits, ".", "_", "-",
    // "$"), else its number.
    std::string shownName(std::uint32_t gid) const;

private:
    struct Members {
        std::string name;
        std::set<std::uint32_t> users;
        // The database lists the group itself, not only a user's primary id of it.
        bool listed = false;
        // A member listed by a name that no user carries.
        bool strangerListed = false;
    };

    std::map<std::uint32_t, Members> m_groups;
    bool m_complete = false;
};

// Where the records come from: the system's database, or a test's.
class AccountDatabase {
public:
    virtual ~AccountDatabase() = default;
    virtual AccountRecords read() const = 0;
};

// The system's database: the C library's enumeration of users and groups, complete
// only where the switch (/etc/nsswitch.conf) names for both nothing but the local
// files and systemd's records. Enumerations of the process are one at a time.
std::shared_ptr<const AccountDatabase> systemAccountDatabase();

// What the machine's own files say of two sources that may or may not reach beyond
// them.
struct LocalSources {
    // The local files hold no "+" or "-" line that hands a part to a network
    // directory, as `compat` reads them.
    bool compatListsAll = false;
    // sssd has no domain configured (no sssd.conf, no conf.d/*.conf), so that `sss`
    // serves nothing beyond the local files, as on a desktop installed with it.
    bool sssServesNoDomain = false;
};

// Whether a switch line's sources can all list every entry they hold: `files`,
// `altfiles` (the files an image keeps in /usr/lib), `systemd`, and `compat` and
// `sss` where `local` says they reach nothing else. Action items
// ("[NOTFOUND=return]") name no source; a line that names none, like a missing one,
// is not known to list all.
bool switchSourcesListInFull(const std::string& line, const LocalSources& local);

} // namespace sorvel::platform
