#include <algorithm>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/AccountTable.hpp>
#include <platform/DirectoryEntries.hpp>
#include <platform/Error.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel::platform {

namespace {

// A database this large is a directory's, not a desktop's: past it the listing is
// taken as cut short.
constexpr std::size_t mostEntries = 200'000;
constexpr std::size_t largestRecord = std::size_t{1} << 22;
constexpr int mostGroupsOfAUser = 65'536;

// The C library keeps one cursor per database for the whole process.
std::mutex& enumerationMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> result;
    for (std::string word; stream >> word;) {
        result.push_back(word);
    }
    return result;
}

// The sources a switch file names for one database, as its line's text; nothing
// where the file or the line is missing.
std::optional<std::string> switchLine(const std::string& contents, std::string_view database) {
    std::istringstream stream(contents);
    std::optional<std::string> found;
    for (std::string line; std::getline(stream, line);) {
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) {
            line.erase(hash);
        }
        const std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos) {
            continue;
        }
        const std::size_t colon = line.find(':', start);
        if (colon == std::string::npos) {
            continue;
        }
        std::string name = line.substr(start, colon - start);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) {
            name.pop_back();
        }
        // The C library takes the first line of a database.
        if (name == database && !found) {
            found = line.substr(colon + 1);
        }
    }
    return found;
}

std::optional<std::string> fileText(const char* path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) {
        return std::nullopt;
    }
    return contents.str();
}

// Whether neither local file hands a part of itself to a network directory, as a
// "+" or "-" line does under `compat`.
bool localFilesStandAlone() {
    for (const char* path : {"/etc/passwd", "/etc/group"}) {
        const std::optional<std::string> text = fileText(path);
        if (!text) {
            return false;
        }
        std::istringstream stream(*text);
        for (std::string line; std::getline(stream, line);) {
            if (line.starts_with('+') || line.starts_with('-')) {
                return false;
            }
        }
    }
    return true;
}

// Whether sssd is left without a domain: no sssd.conf, and a conf.d that is missing
// or holds no ".conf" file. What cannot be looked at (a folder closed to the user)
// may hold one.
bool sssdUnconfigured() {
    struct stat status {};
    if (::lstat("/etc/sssd/sssd.conf", &status) == 0 || errno != ENOENT) {
        return false;
    }
    const UniqueFd folder(
        retryOnInterrupt([] { return ::open("/etc/sssd/conf.d", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!folder) {
        return errno == ENOENT;
    }
    try {
        std::vector<char> buffer;
        DirectoryEntries entries(folder.get(), buffer);
        while (const std::optional<std::string_view> name = entries.next()) {
            if (name->ends_with(".conf")) {
                return false;
            }
        }
    } catch (const Error&) {
        return false;
    }
    return true;
}

// Whether the switch names sources that list in full for every database the
// enumeration reads, and whether it names systemd's records for groups.
struct SwitchReading {
    bool listsInFull = false;
    bool systemdGroups = false;
};

SwitchReading readSwitch() {
    const std::optional<std::string> contents = fileText("/etc/nsswitch.conf");
    if (!contents) {
        return {};
    }
    std::optional<LocalSources> local;
    const auto localSources = [&] {
        if (!local) {
            local = LocalSources{.compatListsAll = localFilesStandAlone(),
                                 .sssServesNoDomain = sssdUnconfigured()};
        }
        return *local;
    };
    SwitchReading reading{.listsInFull = true};
    for (std::string_view database : {"passwd", "group", "initgroups"}) {
        const std::optional<std::string> line = switchLine(*contents, database);
        if (!line) {
            // initgroups falls back to group's sources.
            if (database != "initgroups") {
                reading.listsInFull = false;
            }
            continue;
        }
        const bool asksLocal =
            line->find("compat") != std::string::npos || line->find("sss") != std::string::npos;
        if (!switchSourcesListInFull(*line, asksLocal ? localSources() : LocalSources{})) {
            reading.listsInFull = false;
        }
        if (database != "passwd" && std::ranges::count(words(*line), "systemd") > 0) {
            reading.systemdGroups = true;
        }
    }
    return reading;
}

// One enumeration of the C library's: `next` is getpwent_r or getgrent_r. False
// where it ended on an error rather than at its end.
template <class Entry, class Next, class Take>
bool enumerate(Next next, Take take) {
    std::vector<char> buffer(16'384);
    std::size_t count = 0;
    for (;;) {
        Entry entry{};
        Entry* found = nullptr;
        const int code = next(&entry, buffer.data(), buffer.size(), &found);
        if (code == ERANGE && buffer.size() < largestRecord) {
            // The entry is not consumed: it is read again into the larger buffer.
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code == ENOENT || (code == 0 && found == nullptr)) {
            return true;
        }
        if (code != 0 || ++count > mostEntries) {
            return false;
        }
        take(*found);
    }
}

std::vector<std::uint32_t> supplementaryGroups(const AccountRecords::User& user, bool& complete) {
    int count = 64;
    std::vector<gid_t> groups;
    for (;;) {
        groups.resize(static_cast<std::size_t>(count));
        int asked = count;
        if (::getgrouplist(user.name.c_str(), user.gid, groups.data(), &asked) != -1) {
            groups.resize(static_cast<std::size_t>(asked));
            return {groups.begin(), groups.end()};
        }
        if (asked <= count || asked > mostGroupsOfAUser) {
            complete = false;
            return {};
        }
        count = asked;
    }
}

class SystemAccountDatabase final : public AccountDatabase {
public:
    AccountRecords read() const override {
        const SwitchReading reading = readSwitch();
        AccountRecords records;
        records.complete = reading.listsInFull;
        const std::lock_guard lock(enumerationMutex());
        ::setpwent();
        records.complete &= enumerate<passwd>(::getpwent_r, [&](const passwd& entry) {
            records.users.push_back(
                {.name = entry.pw_name, .uid = entry.pw_uid, .gid = entry.pw_gid, .groups = {}});
        });
        ::endpwent();
        ::setgrent();
        records.complete &= enumerate<group>(::getgrent_r, [&](const group& entry) {
            AccountRecords::Group read{.name = entry.gr_name, .gid = entry.gr_gid, .members = {}};
            for (char* const* member = entry.gr_mem; member != nullptr && *member != nullptr; ++member) {
                read.members.emplace_back(*member);
            }
            records.groups.push_back(std::move(read));
        });
        ::endgrent();
        // systemd's membership records add a user to a group that the local files
        // define, and only a login's group list shows them.
        if (reading.systemdGroups) {
            for (AccountRecords::User& user : records.users) {
                user.groups = supplementaryGroups(user, records.complete);
            }
        }
        return records;
    }
};

bool plainName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-' || c == '$';
    });
}

} // namespace

AccountTable::AccountTable(const AccountRecords& records) : m_complete(records.complete) {
    std::map<std::string, std::vector<std::uint32_t>> usersByName;
    for (const AccountRecords::User& user : records.users) {
        usersByName[user.name].push_back(user.uid);
    }
    // A group listed by more than one source is one group: each listing adds.
    for (const AccountRecords::Group& group : records.groups) {
        Members& members = m_groups[group.gid];
        if (members.name.empty()) {
            members.name = group.name;
        }
        for (const std::string& name : group.members) {
            const auto found = usersByName.find(name);
            if (found == usersByName.end()) {
                members.strangerListed = true;
                continue;
            }
            members.users.insert(found->second.begin(), found->second.end());
        }
    }
    for (const AccountRecords::User& user : records.users) {
        // A primary group the groups' listing lacks is still that user's.
        m_groups[user.gid].users.insert(user.uid);
        for (const std::uint32_t gid : user.groups) {
            m_groups[gid].users.insert(user.uid);
        }
    }
    for (const AccountRecords::Group& group : records.groups) {
        m_groups[group.gid].listed = true;
    }
}

AccountTable::Reach AccountTable::reach(std::uint32_t gid, std::uint32_t owner) const {
    const auto found = m_groups.find(gid);
    if (found != m_groups.end() &&
        std::ranges::any_of(found->second.users, [&](std::uint32_t uid) { return uid != owner; })) {
        return Reach::others;
    }
    if (!m_complete || found == m_groups.end() || !found->second.listed || found->second.strangerListed) {
        return Reach::unknown;
    }
    return Reach::ownerOnly;
}

std::string AccountTable::shownName(std::uint32_t gid) const {
    const auto found = m_groups.find(gid);
    if (found != m_groups.end() && plainName(found->second.name)) {
        return found->second.name;
    }
    return std::to_string(gid);
}

bool switchSourcesListInFull(const std::string& line, const LocalSources& local) {
    bool named = false;
    bool inAction = false;
    for (const std::string& word : words(line)) {
        // An action item may hold blanks: "[ NOTFOUND = return ]".
        if (inAction || word.starts_with('[')) {
            inAction = !word.ends_with(']');
            continue;
        }
        named = true;
        if (word == "files" || word == "altfiles" || word == "systemd" ||
            (word == "compat" && local.compatListsAll) || (word == "sss" && local.sssServesNoDomain)) {
            continue;
        }
        return false;
    }
    return named;
}

std::shared_ptr<const AccountDatabase> systemAccountDatabase() {
    static const auto database = std::make_shared<const SystemAccountDatabase>();
    return database;
}

} // namespace sorvel::platform
