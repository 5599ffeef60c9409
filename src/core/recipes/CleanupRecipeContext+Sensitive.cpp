/*
 * Decides which paths with a sensitive-looking name a recipe may still handle. sensitivePath walks
 * a path name by name, lets CleanupDescriptor::sensitive flag a name, and asks
 * permitsKnownSensitive whether this context excuses it. That answer rests on the path, kind,
 * producer and root alone; validateSensitiveException adds the metadata test, so a permitted name
 * must also be an ordinary file with one link or an artifact folder. Whatever no rule names stays
 * refused.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include <core/model/CleanupDecisionError.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel {

namespace {

using namespace std::string_view_literals;
using Metadata = CleanupDescriptor::Metadata;

// Compared with a lowercased whole name, so entries must be lower case.
constexpr std::array keyNames{".ssh"sv,    ".gnupg"sv, ".aws"sv,   ".azure"sv,           ".config"sv,
                              ".docker"sv, ".npmrc"sv, ".netrc"sv, ".git-credentials"sv, ".htpasswd"sv};
// Matched at the start of the lowercased name, which also catches ".env.local" and "id_rsa.pub".
constexpr std::array keyPrefixes{".env"sv, "id_rsa"sv, "id_dsa"sv, "id_ecdsa"sv, "id_ed25519"sv};
constexpr std::array secretSubstrings{"credential"sv, "secret"sv,   "private-key"sv, "private_key"sv,
                                      "password"sv,   "keychain"sv, "cookie"sv,      "backup"sv,
                                      "wallet"sv,     "oauth"sv};
constexpr std::array databaseExtensions{"db"sv, "sqlite"sv, "sqlite3"sv};
// Tested against the whole name: "build.db-wal" has the extension "db-wal", which
// databaseExtensions does not hold.
constexpr std::array databaseSuffixes{"-wal"sv, "-shm"sv};
constexpr std::array buildProductExtensions{
    "swift"sv,       "h"sv,    "hpp"sv, "c"sv,        "cpp"sv,         "m"sv,
    "mm"sv,          "o"sv,    "a"sv,   "dylib"sv,    "build"sv,       "framework"sv,
    "xcframework"sv, "dsym"sv, "app"sv, "bundle"sv,   "swiftmodule"sv, "swiftinterface"sv,
    "swiftdeps"sv,   "pch"sv,  "pcm"sv, "profdata"sv, "indexstore"sv,  "modulevalidation"sv};
// The entry that adds to secretSubstrings is "private": "FooPrivate.h" passes that table and is
// stopped here.
constexpr std::array buildNameExclusions{"credential"sv, "secret"sv, "private"sv, "password"sv};
// Matched with exact case, since the branch that uses it does not lowercase the name: "cache.db"
// is not accepted.
constexpr std::array cacheDatabaseNames{"Cache.db"sv, "Cache.db-wal"sv, "Cache.db-shm"sv};

template <std::size_t N>
bool isOneOf(std::string_view text, const std::array<std::string_view, N>& table) {
    return std::ranges::find(table, text) != table.end();
}

template <std::size_t N>
bool beginsWithAny(std::string_view text, const std::array<std::string_view, N>& table) {
    return std::ranges::any_of(table, [&](std::string_view prefix) { return text.starts_with(prefix); });
}

template <std::size_t N>
bool endsWithAny(std::string_view text, const std::array<std::string_view, N>& table) {
    return std::ranges::any_of(table, [&](std::string_view suffix) { return text.ends_with(suffix); });
}

template <std::size_t N>
bool containsAny(std::string_view text, const std::array<std::string_view, N>& table) {
    return std::ranges::any_of(
        table, [&](std::string_view part) { return text.find(part) != std::string_view::npos; });
}

// The text after the last ".", unless that dot starts the name (".git" has none).
std::string pathExtension(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

// The parts of `url`'s path below `root` (which it must lie at or below), empty parts dropped.
std::vector<std::string> partsBelow(const URL& url, const URL& root) {
    const std::string path = url.path();
    // Cuts by length without comparing the text, hence the precondition. The std::min keeps substr
    // from throwing when the path is shorter than the root's.
    const std::string rest = path.substr(std::min(root.path().size(), path.size()));
    std::vector<std::string> parts;
    std::size_t start = 0;
    // With root "/a/b" and path "/a/b/c/d" the rest is "/c/d": the empty part before the first
    // slash is dropped, then "c" and "d" are kept. For the root itself the rest is empty and so is
    // the result.
    while (start <= rest.size()) {
        const auto slash = rest.find('/', start);
        const auto end = slash == std::string::npos ? rest.size() : slash;
        if (end > start) {
            parts.push_back(rest.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

std::string joined(const std::string& base, const std::string& name) {
    return base == "/" ? "/" + name : base + "/" + name;
}

// A second link means that the same inode has another name, which these path rules have not
// judged.
bool isPlainSingleLinkFile(const Metadata& metadata) {
    return metadata.isRegularFile() && metadata.links == 1;
}

} // namespace

// True excuses a name but is no permission to delete. The callers in this class pair it with
// CleanupDescriptor::sensitive and leave the file type to a metadata test.
bool CleanupRecipeContext::permitsKnownSensitive(const URL& url) const {
    switch (kind) {
    case Kind::xcode: {
        if (!CleanupRecipes::liesAtOrBelow(url, root)) {
            return false;
        }
        const auto parts = partsBelow(url, root);
        const std::string rootName = root.lastPathComponent();
        // Whole part lists are compared, so the position must be exact: "build.db" directly below
        // a root named "Build" does not match.
        return (parts == std::vector<std::string>{"Session.modulevalidation"} &&
                rootName == "ModuleCache.noindex") ||
               (parts == std::vector<std::string>{"Intermediates.noindex", "XCBuildData", "build.db"} &&
                rootName == "Build");
    }
    case Kind::derivedData:
    case Kind::xcodeCache: {
        if (producer != CleanupCacheProducer::xcode && producer != CleanupCacheProducer::simulator) {
            return false;
        }
        if (!CleanupRecipes::liesAtOrBelow(url, root)) {
            return false;
        }
        const std::string name = unicode::lowercased(url.lastPathComponent());
        // The refusals come before the extension tables; otherwise "Credentials.swift" would be
        // accepted as a build product.
        if (beginsWithAny(name, keyPrefixes) || isOneOf(name, keyNames) ||
            containsAny(name, secretSubstrings)) {
            return false;
        }
        if (name == ".git") {
            const auto parts = partsBelow(url, root);
            // Accepts SourcePackages/checkouts/<package>/.git, which is four parts. A ".git"
            // nested deeper in a checkout has five or more and is refused, as is any ".git" in an
            // xcodeCache context.
            return kind == Kind::derivedData && parts.size() == 4 && parts[0] == "SourcePackages" &&
                   parts[1] == "checkouts";
        }
        const std::string extension = unicode::lowercased(pathExtension(url.lastPathComponent()));
        if (isOneOf(extension, databaseExtensions) || endsWithAny(name, databaseSuffixes)) {
            return true;
        }
        if (isOneOf(extension, buildProductExtensions) && !containsAny(name, buildNameExclusions)) {
            return true;
        }
        return name == "session.modulevalidation";
    }
    case Kind::browserCache:
    case Kind::userCache:
    case Kind::toolCache: {
        const std::string name = url.lastPathComponent();
        bool accepted = false;
        // For this producer allowsCacheDatabase is not consulted. With neither condition met, as
        // in the contexts that browser discovery builds, nothing is accepted.
        if (producer == CleanupCacheProducer::swiftPackageManager) {
            accepted = CleanupRecipes::manifestDatabaseNames().contains(name);
        } else if (allowsCacheDatabase) {
            accepted = isOneOf(std::string_view(name), cacheDatabaseNames);
        }
        // The file must be a direct child of the root: "Cache.db" in a subfolder stays sensitive.
        return accepted && url.deletingLastPathComponent().path() == root.path();
    }
    case Kind::generic:
    case Kind::codex:
    case Kind::projectArtifact:
        return false;
    }
    return false;
}

// True means that the path is blocked.
bool CleanupRecipeContext::sensitivePath(const URL& url) const {
    // Judges the names below the root alone, so a flagged folder name above a browser cache does
    // not block it. A path outside the root is blocked outright.
    if (kind == Kind::browserCache) {
        if (!CleanupRecipes::liesAtOrBelow(url, root)) {
            return true;
        }
        const std::string target = url.path();
        std::string current = root.path();
        for (const auto& part : partsBelow(url, root)) {
            current = joined(current, part);
            if (CleanupDescriptor::sensitive(part) &&
                (!permitsKnownSensitive(URL::fileURL(current, true)) || current != target)) {
                return true;
            }
        }
        return false;
    }

    // Here the whole path counts. Index 0 stands for the leading "/", so the loop starts at 1 and
    // rebuilds the path from there; a path with no further component has no name to judge.
    const auto components = url.pathComponents();
    if (components.size() < 2) {
        return false;
    }
    // An Xcode context accepts a permitted sensitive folder anywhere in the path.
    const bool anywhere = kind == Kind::derivedData || kind == Kind::xcodeCache;
    const std::string target = url.path();
    std::string current;
    for (std::size_t index = 1; index < components.size(); ++index) {
        current += "/" + components[index];
        if (!CleanupDescriptor::sensitive(components[index])) {
            continue;
        }
        // Outside the Xcode kinds a permitted name must be the last one. With derivedData, a file
        // inside a checkout's ".git" can pass, because ".git" is permitted on the way and the
        // later names are judged by themselves.
        if (!permitsKnownSensitive(URL::fileURL(current, true)) || (!anywhere && current != target)) {
            return true;
        }
    }
    return false;
}

// Tells the folders that may bear a permitted sensitive name from files. ".git" is tested by name
// because pathExtension gives it no extension.
bool CleanupRecipeContext::isArtifactDirectory(const URL& url, const Metadata& metadata) const {
    if ((kind != Kind::derivedData && kind != Kind::xcodeCache) || !metadata.isDirectory()) {
        return false;
    }
    const std::string name = url.lastPathComponent();
    return artifactDirectoryExtensions().contains(unicode::lowercased(pathExtension(name))) || name == ".git";
}

void CleanupRecipeContext::validateSensitiveException(const URL& url, const Metadata& metadata) const {
    const std::string name = url.lastPathComponent();
    if (producer == CleanupCacheProducer::swiftPackageManager && root.lastPathComponent() == "artifacts") {
        // Applies to names that are not sensitive too: in this folder a direct child such as
        // "https___host_tool_zip" passes, if it is a regular file with one link.
        if (url.deletingLastPathComponent().path() != root.path() || !name.starts_with("https___") ||
            !name.ends_with("_zip") || !isPlainSingleLinkFile(metadata)) {
            throw CleanupDecisionError(CleanupDecisionReason::unsupportedRecipe,
                                       "Поддерживаются только скачанные архивы Swift Package Manager");
        }
    }
    // A sensitive name that is not permitted passes here without an error; sensitivePath is what
    // blocks it.
    if (CleanupDescriptor::sensitive(name) && permitsKnownSensitive(url) &&
        !isArtifactDirectory(url, metadata) && !isPlainSingleLinkFile(metadata)) {
        throw CleanupDecisionError(CleanupDecisionReason::sensitiveData,
                                   "Исключение рецепта разрешает только обычный файл без жёстких ссылок");
    }
}

} // namespace sorvel
