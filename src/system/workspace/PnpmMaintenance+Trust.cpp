/*
 * Finds an installed pnpm, checks who owns it and who may write to it, and runs it in a private
 * folder made for one run. Candidates from fixed folders and PATH go through trustedExecutable,
 * which relies on identity and safeAncestors. commandContext must have built the folder before
 * command can use it, and removeContext takes it away afterwards. The checks share m_home as the
 * user's home and turn an unreadable status into a refusal.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/UUID.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/ExecutableFile.hpp>
#include <platform/OtherWriters.hpp>
#include <platform/RealPath.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/workspace/PnpmMaintenance.hpp>

namespace sorvel {

namespace {

constexpr std::string_view ownerRefusal = "Владелец или тип pnpm/хранилища не прошёл проверку безопасности.";
constexpr std::string_view contextNotCreated = "Не удалось создать изолированную конфигурацию pnpm.";
constexpr std::string_view configurationNotProved = "Не удалось подтвердить изоляцию конфигурации pnpm.";
constexpr std::string_view contextNotProved = "Не удалось подтвердить изоляцию обслуживания pnpm.";

// Folders where safeAncestors tolerates write access for the admin group. /usr/local itself is not
// listed, so it is refused when it is group-writable, although /usr/local/bin below it may be.
constexpr std::array groupWritableFolders{
    std::string_view("/opt/homebrew"), std::string_view("/usr/local/Homebrew"),
    std::string_view("/usr/local/Cellar"), std::string_view("/usr/local/opt"),
    std::string_view("/usr/local/bin")};
constexpr std::size_t maximumGroups = 1024;
constexpr std::int64_t commandOutputLimit = 65'536;

// Empty pieces are dropped, so "/a//b/" gives "a" and "b".
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) {
            result.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return result;
}

// "/usr/bin" gives "/usr" and "/usr" gives "/"; a path without a slash also gives "/", so repeated
// calls always end at the root.
std::string parentPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The character after the folder must be a slash: "/usr/local/bin/x" is within "/usr/local/bin",
// while "/usr/local/bin2" is not.
bool within(std::string_view path, std::string_view folder) {
    return path == folder ||
           (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// An Error becomes nullopt, which isPrivate, identity and safeAncestors each treat as a failed
// check.
std::optional<platform::FileStatus> linkStatus(const std::string& path) {
    try {
        return LocalFiles::status(path);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// The process's supplementary groups; nil when they cannot be read or are too many.
std::optional<std::vector<gid_t>> supplementaryGroups() {
    const int count = ::getgroups(0, nullptr);
    if (count < 0 || static_cast<std::size_t>(count) > maximumGroups) {
        return std::nullopt;
    }
    // The spare slot keeps the size above zero: with size 0 getgroups only counts and fills
    // nothing. It also leaves room for one group gained between the two calls; more than that
    // makes the second call fail.
    std::vector<gid_t> groups(static_cast<std::size_t>(count) + 1);
    const int read = ::getgroups(static_cast<int>(groups.size()), groups.data());
    if (read < 0) {
        return std::nullopt;
    }
    groups.resize(static_cast<std::size_t>(read));
    return groups;
}

// mkdir fails when the name is already taken, so a folder that passes here was created by this
// call.
void makePrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), S_IRWXU) != 0) {
        throw platform::SystemCallError("mkdir", errno, path);
    }
}

// Creates a new file only the user can read, without following a link.
bool writePrivateFile(const std::string& path, std::string_view content) {
    const UniqueFd fd(platform::retryOnInterrupt([&] {
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    }));
    if (!fd) {
        return false;
    }
    while (!content.empty()) {
        // write may take only part of the content, so the rest is offered again; a result of zero
        // counts as failure, or the loop might never end.
        const ssize_t written =
            platform::retryOnInterrupt([&] { return ::write(fd.get(), content.data(), content.size()); });
        if (written <= 0) {
            return false;
        }
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The mode must match exactly, 0700 or 0600. The mask 07777 includes the setgid bit, so a folder
// that inherited it as 02700 does not pass.
bool isPrivate(const std::string& path, bool folder) {
    const auto status = linkStatus(path);
    const mode_t permissions = folder ? S_IRWXU : (S_IRUSR | S_IWUSR);
    return status && (folder ? S_ISDIR(status->mode) : S_ISREG(status->mode)) && status->uid == ::getuid() &&
           (status->mode & 07777) == permissions;
}

// Links are resolved here because commandContext later demands that each folder equal its own real
// path. On macOS /tmp is a link to /private/tmp, and an unresolved base would be refused there.
std::string temporaryFolder() {
    if (const char* variable = std::getenv("TMPDIR"); variable != nullptr && variable[0] == '/') {
        if (auto real = platform::realPath(variable)) {
            return *real;
        }
    }
    return platform::realPath("/tmp").value_or("/tmp");
}

} // namespace

// The set removes duplicates and sorts, so candidates come in path order, not in PATH order:
// /opt/homebrew/bin precedes /usr/local/bin whatever PATH says. Callers take the first one that
// passes. A list given to the constructor is returned as it is.
std::vector<URL> PnpmMaintenance::executableCandidates() const {
    if (m_candidates) {
        return *m_candidates;
    }
    std::set<std::string> folders{"/opt/homebrew/bin", "/usr/local/bin",
                                  m_home.path() + "/.local/share/pnpm"};
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        const std::string entries(path);
        std::size_t start = 0;
        while (start <= entries.size()) {
            const std::size_t end = std::min(entries.find(':', start), entries.size());
            const std::string entry = entries.substr(start, end - start);
            // Relative and empty PATH entries depend on the current folder, so they are passed
            // over.
            if (entry.starts_with('/')) {
                folders.insert(entry);
            }
            start = end + 1;
        }
    }
    std::vector<URL> candidates;
    for (const std::string& folder : folders) {
        candidates.push_back(URL::fileURL(folder).appendingPathComponent("pnpm"));
    }
    return candidates;
}

// Resolves links first, so that every later check and the returned URL concern the real file. A
// link in any candidate folder is therefore accepted or refused by where it leads.
std::optional<URL> PnpmMaintenance::trustedExecutable(const URL& candidate) const {
    const auto resolved = platform::realPath(candidate.path());
    if (!resolved) {
        return std::nullopt;
    }
    const std::string& path = *resolved;
    const std::string home = m_home.path();
    const std::array prefixes{std::string("/opt/homebrew/"), std::string("/usr/local/"),
                              home + "/.local/share/pnpm/", home + "/.local/share/mise/installs/pnpm/"};
    if (std::none_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& prefix) { return path.starts_with(prefix); })) {
        return std::nullopt;
    }
    const auto parts = components(path);
    // Corepack's pnpm is a launcher that can fetch another pnpm, so a path with a "corepack"
    // component is turned down.
    if (std::find(parts.begin(), parts.end(), "corepack") != parts.end()) {
        return std::nullopt;
    }
    // env takes a leading argument holding "=" as an assignment: such a path would
    // become a variable, and env would run the next argument instead.
    if (path.find('=') != std::string::npos) {
        return std::nullopt;
    }
    if (!platform::isExecutableFile(path)) {
        return std::nullopt;
    }
    const URL executable = URL::fileURL(path);
    try {
        // Called only for its exception; the caller takes the identity again when it needs the
        // value.
        identity(executable, false);
    } catch (const Refusal&) {
        return std::nullopt;
    }
    // Passing false allows the admin-writable folders that a store would be refused for.
    if (!safeAncestors(URL::fileURL(parentPath(path), true), false)) {
        return std::nullopt;
    }
    return executable;
}

// A file may belong to the user or to root, a folder only to the user. The modification time is
// part of the result, so a file rewritten in place differs although its inode stays the same.
PnpmMaintenance::Identity PnpmMaintenance::identity(const URL& url, bool directory) const {
    const auto status = linkStatus(url.path());
    const std::uint32_t user = ::getuid();
    if (!status || (directory ? !S_ISDIR(status->mode) : !S_ISREG(status->mode)) ||
        platform::othersMayWrite(*status) || !(status->uid == user || (!directory && status->uid == 0))) {
        throw Refusal(std::string(ownerRefusal));
    }
    return {status->device, status->inode, status->modifiedSeconds, status->modifiedNanoseconds};
}

// Climbs from the folder itself up to, but not including, "/", and one bad step refuses the whole
// path. Each step must be a folder owned by root or the user and closed to writes by everyone.
// With userOwned, which validateStore passes, the rules below are stricter.
bool PnpmMaintenance::safeAncestors(const URL& folder, bool userOwned) const {
    std::string path = folder.path();
    const std::string homePrefix = m_home.path() + "/";
    const std::uint32_t user = ::getuid();
    while (path != "/") {
        const auto status = linkStatus(path);
        if (!status || !S_ISDIR(status->mode)) {
            return false;
        }
        const group* admin = ::getgrnam("admin");
        const auto groups = supplementaryGroups();
        if (!groups || (status->mode & S_IWOTH) != 0 || !(status->uid == 0 || status->uid == user)) {
            return false;
        }
        if (platform::othersMayWrite(*status)) {
            const bool trustedFolder =
                std::any_of(groupWritableFolders.begin(), groupWritableFolders.end(),
                            [&](std::string_view trusted) { return within(path, trusted); });
            const bool member = admin != nullptr && status->gid == admin->gr_gid &&
                                std::find(groups->begin(), groups->end(), admin->gr_gid) != groups->end();
            // Group write access passes only when the folder is in the list above, its group is
            // admin and this process belongs to admin. A store gets no such exception. Where no
            // admin group exists, member is false.
            if (!trustedFolder || userOwned || !member) {
                return false;
            }
        } else if (userOwned && path.starts_with(homePrefix) && status->uid != user) {
            // The prefix ends with a slash, so this covers folders below the home but not the home
            // itself; that one and those above it may belong to root.
            return false;
        }
        path = parentPath(path);
    }
    return true;
}

// Builds the folder tree that command points pnpm at. Until this returns, run has no guard that
// would remove the tree, so every failure after the root exists must remove it here.
PnpmMaintenance::CommandContext PnpmMaintenance::commandContext() const {
    const std::string base = m_temporaryFolder.value_or(temporaryFolder());
    CommandContext context{base + "/pnpm-maintenance-" + UUID::random().string()};
    makePrivateFolder(context.root);
    const auto refuse = [&](std::string_view reason) {
        removeContext(context);
        throw Refusal(std::string(reason));
    };
    try {
        // mkdir makes one level at a time, so config has to come before config/pnpm.
        for (const std::string& folder :
             {context.cwd(), context.config(), context.cache(), context.config() + "/pnpm"}) {
            makePrivateFolder(folder);
        }
    } catch (...) {
        removeContext(context);
        // Rethrown unchanged rather than as a Refusal, so run does not report it as an expected
        // outcome.
        throw;
    }
    // command sets XDG_CONFIG_HOME to the config folder, which is why the yaml file lies in its
    // pnpm subfolder. The manifest is an empty object, so the working folder brings no project
    // settings.
    const std::pair<std::string, std::string_view> files[]{
        {context.config() + "/pnpm/config.yaml", "npmrcAuthFile: /dev/null\n"},
        {context.cwd() + "/package.json", "{}\n"},
    };
    for (const auto& [path, content] : files) {
        if (!writePrivateFile(path, content)) {
            refuse(contextNotCreated);
        }
        if (!isPrivate(path, false)) {
            refuse(configurationNotProved);
        }
    }
    // Checked after the files are written, so the result covers the finished tree. A real path
    // that differs means that a link lies somewhere on the way.
    for (const std::string& folder :
         {context.root, context.cwd(), context.config(), context.cache(), context.config() + "/pnpm"}) {
        if (!isPrivate(folder, true) || platform::realPath(folder) != folder) {
            refuse(contextNotProved);
        }
    }
    return context;
}

void PnpmMaintenance::removeContext(const CommandContext& context) noexcept {
    // remove_all never follows a link: one left by pnpm in its cache is removed, not
    // its target.
    std::error_code ignored;
    // The error code form reports failure without throwing. This runs in a destructor and in
    // exception handlers, where a second exception would end the program; a folder that cannot be
    // removed stays behind.
    std::filesystem::remove_all(context.root, ignored);
}

WorkspaceCommandResult PnpmMaintenance::command(const URL& executable,
                                                const std::vector<std::string>& arguments,
                                                const CommandContext& context, double timeout,
                                                std::stop_token stop) const {
    const std::string path = executable.path();
    // The folder of pnpm itself comes first, so programs installed beside it are found before
    // others of the same name.
    const std::string searchPath = parentPath(path) + ":/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin";
    // The order matters to env: its options, then the assignments, then the first argument without
    // "=", which it runs. HOME stays the user's, since validateStore accepts only a store below
    // it. Several settings appear under both the npm and the pnpm prefix, so that either one is
    // enough.
    std::vector<std::string> list{
        "-i",
        "-C",
        context.cwd(),
        "HOME=" + m_home.path(),
        "PATH=" + searchPath,
        "COREPACK_ENABLE_NETWORK=0",
        "COREPACK_ENABLE_DOWNLOAD_PROMPT=0",
        "XDG_CONFIG_HOME=" + context.config(),
        "npm_config_userconfig=/dev/null",
        "npm_config_globalconfig=/dev/null",
        "npm_config_manage_package_manager_versions=false",
        "pnpm_config_pm_on_fail=ignore",
        "npm_config_cache_dir=" + context.cache(),
        "npm_config_offline=true",
        "npm_config_ignore_pnpmfile=true",
        "npm_config_update_notifier=false",
        "pnpm_config_cache_dir=" + context.cache(),
        "pnpm_config_offline=true",
        "pnpm_config_ignore_pnpmfile=true",
        "pnpm_config_update_notifier=false",
        path,
        "--ignore-workspace",
    };
    // Callers' arguments follow the fixed ones, giving for example "pnpm --ignore-workspace
    // --version".
    list.insert(list.end(), arguments.begin(), arguments.end());
    return m_runner->run(URL::fileURL("/usr/bin/env"), list, timeout, commandOutputLimit, std::move(stop));
}

} // namespace sorvel
