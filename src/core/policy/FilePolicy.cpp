
/*
 * Answers what an entry is, whether the way to it is free of links, whether it is protected and
 * where applications keep their files. Paths are brought to one standardised form first, so later
 * comparisons are plain text comparisons. Reading one entry's identity is the base step: the climb
 * to "/" repeats it, and the alias and creation checks build on both. File system answers are not
 * cached, so each holds only for the moment of the call.
 */
#include <sys/stat.h>

#include <core/model/CoreError.hpp>
#include <core/model/SorvelProductIdentity.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/LocalFiles.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/RealPath.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

// Matched as whole subtrees from the start of the path: "/usr" covers "/usr/local" but not
// "/usrlocal", and "/Library" does not cover a Library folder inside a home folder.
constexpr std::array protectedSystemRoots{"/System", "/usr", "/bin", "/sbin", "/Library", "/private"};

// p equals root or lies below it.
bool atOrBelow(const std::string& p, const std::string& root) {
    // The root needs its own case because adding a slash to it would give "//". Here "/" matches
    // only itself, not everything below it.
    if (root == "/") {
        return p == "/";
    }
    return p == root || p.starts_with(root + "/");
}

// "/a/b" gives "/a", and "/a" gives "/". The parent of "/" is "/" again, so a loop that climbs
// with this must test for "/" itself.
std::string parentPath(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Explicit ranges keep the answer independent of the locale and reject the bytes of non-ASCII
// letters.
bool isIDCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

} // namespace

bool isApplicationEntryName(std::string_view name) {
    // The length 2 is passed explicitly because a view built from the literal alone would end at
    // the NUL and search only for the slash.
    return !name.empty() && name.size() <= 255 && !name.starts_with('.') &&
           name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string standardizedPath(const URL& url) {
    return PathSpelling::lexicalURL(url).path();
}

const std::vector<ProtectedApplicationAlias>& ProtectedApplicationAlias::standard() {
    static const std::vector<ProtectedApplicationAlias> aliases{{
        URL::fileURL("/Applications/Safari.app", true),
        "../System/Cryptexes/App/System/Applications/Safari.app",
        URL::fileURL("/System/Volumes/Preboot/Cryptexes/App/System/Applications/Safari.app", true),
        "com.apple.Safari",
    }};
    return aliases;
}

FilePolicy::FilePolicy(ScanConfiguration configuration_,
                       std::vector<ProtectedApplicationAlias> trustedSystemAliases_)
    : configuration(std::move(configuration_)), trustedSystemAliases(std::move(trustedSystemAliases_)) {
}

FileIdentity FilePolicy::identityAt(const std::string& path) const {
    platform::FileStatus status;
    try {
        status = LocalFiles::status(path);
    } catch (const platform::SystemCallError&) {
        throw CoreError::unsafe(std::string(texts::fileUnavailable) + path);
    }
    FileKind kind;
    if (S_ISREG(status.mode)) {
        kind = FileKind::file;
    } else if (S_ISDIR(status.mode)) {
        kind = FileKind::directory;
    } else if (S_ISLNK(status.mode)) {
        kind = FileKind::symbolicLink;
    } else {
        throw CoreError::unsafe(std::string(texts::specialFileExcluded));
    }
    // Device and inode together name the object itself, not just its path, which lets verify
    // notice that another file has taken the same place since the scan.
    return FileIdentity{status.device, status.inode, kind};
}

FileIdentity FilePolicy::identity(const URL& url) const {
    return identityAt(standardizedPath(url));
}

// A link counts as present even when its target is missing, since the link itself is examined.
bool FilePolicy::exists(const URL& url) const {
    const std::string path = standardizedPath(url);
    try {
        return LocalFiles::statusIfPresent(path).has_value();
    } catch (const platform::SystemCallError&) {
        throw CoreError::unsafe(std::string(texts::noAccessToPath) + path);
    }
}

// For "/a/b/c" the map holds "/a/b/c", "/a/b", "/a" and "/". The entry itself must not be a link
// either, so a caller that expects a link has to pass its parent instead.
std::map<std::string, FileIdentity> FilePolicy::ancestors(const URL& url) const {
    std::map<std::string, FileIdentity> identities;
    std::string current = standardizedPath(url);
    for (;;) {
        const FileIdentity id = identityAt(current);
        if (id.kind == FileKind::symbolicLink) {
            throw CoreError::unsafe(std::string(texts::symbolicLinkExcluded) + current);
        }
        identities.emplace(current, id);
        // Tested after "/" has been examined and recorded, and needed to end the loop.
        if (current == "/") {
            return identities;
        }
        current = parentPath(current);
    }
}

// Called for its exceptions alone; the identities are dropped.
void FilePolicy::ancestorsAt(const std::string& path) const {
    static_cast<void>(ancestors(URL::fileURL(path, false)));
}

bool FilePolicy::inside(const URL& a, const URL& b) {
    const std::string pa = standardizedPath(a);
    const std::string pb = standardizedPath(b);
    // The added slash keeps a sibling such as "/a/bc" from counting as inside "/a/b".
    return pa == pb || pa.starts_with(pb + "/");
}

bool FilePolicy::validID(std::string_view id) {
    // At least one dot is required, so "editor" fails and "org.editor" passes; an empty identifier
    // fails here too.
    if (id.size() > 255 || id.find('.') == std::string_view::npos) {
        return false;
    }
    // Characters since the last dot. A dot arriving at zero rejects ".a" and "a..b", and the final
    // test rejects "a.".
    std::size_t partLength = 0;
    for (const char c : id) {
        if (c == '.') {
            if (partLength == 0) {
                return false;
            }
            partLength = 0;
        } else if (isIDCharacter(c)) {
            ++partLength;
        } else {
            return false;
        }
    }
    return partLength > 0;
}

// The owner is judged first, so a protected owner protects any path given with it. For other
// owners one matching place is enough, and the tests have no effect on each other.
bool FilePolicy::protected_(const URL& url, std::string_view owner) const {
    if (owner == configuration.ownBundleIdentifier ||
        SorvelProductIdentity::protectedBundleIdentifiers().contains(std::string(owner)) ||
        owner.starts_with("com.apple.")) {
        return true;
    }
    const std::string p = standardizedPath(url);
    for (const char* root : protectedSystemRoots) {
        if (atOrBelow(p, root)) {
            return true;
        }
    }
    for (const URL& protectedURL : configuration.protectedURLs) {
        const std::string pq = standardizedPath(protectedURL);
        // A protected item inside the candidate protects the candidate too.
        if (p == pq || p.starts_with(pq + "/") || pq.starts_with(p + "/")) {
            return true;
        }
    }
    // Folders here are shared by the applications of a group, so removing one for a single owner
    // could take another application's data.
    if (inside(url, configuration.libraryURL.appendingPathComponent("Group Containers", true))) {
        return true;
    }
    const RelatedFolders& folders = configuration.relatedFolders;
    for (const URL& own : folders.ownFolders) {
        if (atOrBelow(p, standardizedPath(own))) {
            return true;
        }
    }
    // The shared names depend on the folder they are asked for. Each one protects that entry and
    // everything below it, not the rest of the folder.
    for (const URL* folder : {&folders.applicationSupport, &folders.caches, &folders.preferences}) {
        for (const std::string_view name : sharedEntryNames(folders, *folder)) {
            if (atOrBelow(p, standardizedPath(folder->appendingPathComponent(name)))) {
                return true;
            }
        }
    }
    const StoragePaths& storage = configuration.storage;
    return atOrBelow(p, standardizedPath(storage.directory())) ||
           atOrBelow(p, standardizedPath(storage.legacyDirectory()));
}

// Trust is built in steps: the path is listed, the link text is exact, the link leads to the
// expected place, and the bundle found there carries the expected identifier. A single mismatch
// gives false.
bool FilePolicy::isVerifiedProtectedAlias(const URL& url) const {
    const std::string path = standardizedPath(url);
    const ProtectedApplicationAlias* alias = nullptr;
    for (const ProtectedApplicationAlias& candidate : trustedSystemAliases) {
        if (standardizedPath(candidate.url) == path) {
            alias = &candidate;
            break;
        }
    }
    // Being listed is not enough: a caller's own list cannot make a link trusted for an owner
    // outside this prefix.
    if (alias == nullptr || !alias->bundleIdentifier.starts_with("com.apple.")) {
        return false;
    }
    try {
        const std::string parent = parentPath(path);
        // Checks the parent, not the path, because the path is expected to be a link and the climb
        // would throw on it.
        ancestorsAt(parent);
        if (identityAt(path).kind != FileKind::symbolicLink) {
            return false;
        }
        if (LocalFiles::linkText(path) != alias->destination) {
            return false;
        }
        // The destination is relative, so it is joined to the link's own folder: "/Applications"
        // and "../System/X" resolve from "/Applications/../System/X". A parent of "/" is dropped
        // to avoid a double slash.
        const std::optional<std::string> target =
            platform::realPath((parent == "/" ? std::string() : parent) + "/" + alias->destination);
        if (!target || *target != standardizedPath(alias->resolvedTarget)) {
            return false;
        }
        const URL targetURL = URL::fileURL(*target, true);
        if (!protected_(targetURL, alias->bundleIdentifier)) {
            return false;
        }
        return application(targetURL).bundleIdentifier == alias->bundleIdentifier;
    } catch (const Error&) {
        // Any failure to prove the link intact means it is not trusted.
        return false;
    }
}

std::vector<RelatedRoot> FilePolicy::relatedRoots() const {
    const URL& library = configuration.libraryURL;
    const RelatedFolders& folders = configuration.relatedFolders;
    // The XDG folders have no suffixes: a program there keeps a folder or a file of
    // its own, named by its identifier or its name.
    const bool byName = folders.layout == RelatedFolders::Layout::baseFolders;
    // Builds the folders directly under the Library; the last value is false, so entries there are
    // matched by identifier alone.
    const auto root = [&](const char* name, FileCategory category, bool personal, const char* suffix) {
        return RelatedRoot{library.appendingPathComponent(name, true), category, personal, suffix, false};
    };
    // The order matters, because the first of two equal folders is the one kept. The suffix is
    // joined to the identifier: "org.sample" gives "org.sample.plist" in Preferences, or plain
    // "org.sample" in the XDG layout.
    const std::vector<RelatedRoot> all{
        {folders.caches, FileCategory::cache, false, "", byName},
        {folders.preferences, FileCategory::preferences, true, byName ? "" : ".plist", byName},
        {folders.applicationSupport, FileCategory::applicationSupport, true, "", byName},
        root("Saved Application State", FileCategory::savedState, true, ".savedState"),
        root("Logs", FileCategory::logs, false, ""),
        root("WebKit", FileCategory::webKit, true, ""),
        root("HTTPStorages", FileCategory::httpStorage, true, ""),
        root("Containers", FileCategory::container, true, ""),
    };
    std::vector<RelatedRoot> roots;
    std::set<std::string> folderPaths;
    for (const RelatedRoot& related : all) {
        // insert reports false for a path already seen. If caches and preferences share a folder,
        // only the cache entry stays, and verify then accepts candidates from that folder only
        // under the cache category.
        if (folderPaths.insert(standardizedPath(related.folder)).second) {
            roots.push_back(related);
        }
    }
    return roots;
}

// Climbs until something exists. For "/a/b/c" with only "/a" present, "/a" is the path that must
// be a real folder; if the URL itself already exists, it is the one tested.
void FilePolicy::validateCreation(const URL& url) const {
    std::string current = standardizedPath(url);
    for (;;) {
        std::optional<platform::FileStatus> status;
        try {
            status = LocalFiles::statusIfPresent(current);
        } catch (const platform::SystemCallError&) {
            throw CoreError::unsafe(std::string(texts::noAccessToPath) + current);
        }
        if (status) {
            // Runs before the kind test so that a link is refused as a link, even one that leads
            // to a folder.
            ancestorsAt(current);
            if (identityAt(current).kind != FileKind::directory) {
                throw CoreError::unsafe(std::string(texts::parentNotFolder));
            }
            return;
        }
        // Without this stop the climb would repeat "/" forever.
        if (current == "/") {
            throw CoreError::unsafe(std::string(texts::noAvailableParent));
        }
        current = parentPath(current);
    }
}

} // namespace sorvel
