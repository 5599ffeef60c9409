/*
 * Holds the fixed name tables of the recipes and small tests over names and paths, none of which
 * reads the disk. Each table is built on first use and handed out by const reference, so callers
 * share one set for the life of the process. The name tests differ in strictness: manualProtected
 * folds case before its lookup, while manifest compares the exact spelling.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include <core/recipes/CleanupBrowserRecipes.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel {

const std::set<std::string>& CleanupRecipeContext::artifactDirectoryExtensions() {
    static const std::set<std::string> table{"build", "framework", "xcframework", "dsym",
                                             "app",   "bundle",    "swiftmodule", "indexstore"};
    return table;
}

namespace CleanupRecipes {

namespace {

using namespace std::string_view_literals;

constexpr std::array manualProtectedNames{
    "Library"sv,   "Applications"sv, ".Trash"sv,       ".ssh"sv,       ".gnupg"sv, ".aws"sv,
    ".config"sv,   "Pictures"sv,     "Music"sv,        "Movies"sv,     "Mail"sv,   "Virtual Machines"sv,
    "Parallels"sv, "Backups"sv,      "node_modules"sv, ".dart_tool"sv, "build"sv,  "packages"sv};

} // namespace

const std::set<std::string>& bareRepositoryMarkerNames() {
    static const std::set<std::string> table{"HEAD", "config", "objects", "refs"};
    return table;
}

const std::set<std::string>& normalizedBareRepositoryMarkerNames() {
    static const std::set<std::string> table{"head", "config", "objects", "refs"};
    return table;
}

const std::set<std::string>& manifestDatabaseNames() {
    static const std::set<std::string> table{"manifest.db",  "manifest.db-wal",  "manifest.db-shm",
                                             "manifests.db", "manifests.db-wal", "manifests.db-shm"};
    return table;
}

const std::set<std::string>& browserOwners() {
    // Starts from a copy, so the three additions do not reach the set that CleanupBrowserRecipes
    // returns.
    static const std::set<std::string> table = [] {
        std::set<std::string> owners = CleanupBrowserRecipes::ownerIdentifiers();
        owners.insert({"com.google.Chrome.beta", "com.microsoft.edgemac", "com.apple.Safari"});
        return owners;
    }();
    return table;
}

bool liesAtOrBelow(const URL& url, const URL& folder) {
    const std::string path = url.path();
    const std::string folderPath = folder.path();
    if (path == folderPath) {
        return true;
    }
    // The added slash keeps the match on a component boundary: "/a/bc" is not below "/a/b". The
    // root already ends in one, and a prefix of "//" would miss ordinary paths such as "/a".
    return path.starts_with(folderPath == "/" ? std::string("/") : folderPath + "/");
}

// Matches a whole name, not a path: "LIBRARY" folds to the same text as the entry "Library" and is
// protected, "Library2" is not.
bool manualProtected(const std::string& name) {
    // Folded once per table entry on first use; the name is folded per call.
    static const std::set<std::string> folded = [] {
        std::set<std::string> result;
        for (const auto entry : manualProtectedNames) {
            result.insert(unicode::composedCaseFolded(entry));
        }
        return result;
    }();
    // A name that is not text is never offered: it could not be shown or reported.
    return !unicode::isValidUTF8(name) || folded.contains(unicode::composedCaseFolded(name));
}

std::optional<std::string> manifest(const URL& url) {
    const std::string name = url.lastPathComponent();
    if (name == "node_modules") {
        return "package.json";
    }
    if (name == ".dart_tool") {
        return "pubspec.yaml";
    }
    // "build" gets no manifest here, so probes() refuses it in the projects scope unless it is
    // what a stopped deletion left.
    return std::nullopt;
}

} // namespace CleanupRecipes

} // namespace sorvel
