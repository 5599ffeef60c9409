/*
 * Walks the configured application roots level by level through a queue, reading the bundles it
 * meets into a map from path to bundle information; the lookup by identifier filters that same
 * map. An absent folder is skipped and counts as empty, while a denied folder, an unproven link, a
 * stop request or an exceeded limit throws.
 */
#include <deque>

#include <core/model/CoreError.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

[[noreturn]] void incomplete() {
    throw CoreError::unsafe(std::string(texts::inventoryIncomplete));
}

struct OwnerSearchFolder {
    std::string path;
    // Levels below the application root, which itself has depth 0.
    int depth;
};

} // namespace

// Runs a full walk per call and compares identifiers exactly. An empty set means that no bundle
// carries the identifier, since a walk that fails throws.
std::set<std::string> FilePolicy::ownerApplicationURLs(const std::string& bundleIdentifier,
                                                       std::stop_token stopToken) const {
    std::set<std::string> result;
    for (const auto& [path, info] : installedApplications(std::move(stopToken))) {
        if (info.bundleIdentifier == bundleIdentifier) {
            result.insert(path);
        }
    }
    return result;
}

// Breadth first over the application roots. The answer is used to prove that an
// application is gone, so a search that could not see everything fails instead of
// returning what it found.
std::map<std::string, ApplicationInfo> FilePolicy::installedApplications(std::stop_token stopToken) const {
    // Keyed by path, so a bundle reached through two overlapping roots takes one entry.
    std::map<std::string, ApplicationInfo> result;
    std::deque<OwnerSearchFolder> queue;
    for (const URL& root : configuration.applicationRoots) {
        queue.push_back({standardizedPath(root), 0});
    }
    long long visited = 0;
    while (!queue.empty()) {
        const OwnerSearchFolder folder = std::move(queue.front());
        queue.pop_front();
        try {
            if (!LocalFiles::statusIfPresent(folder.path)) {
                continue;
            }
        } catch (const platform::SystemCallError&) {
            throw CoreError::unsafe(std::string(texts::noAccessToPath) + folder.path);
        }
        // Throws if the folder or one above it is a link, so the listing below belongs to the path
        // as spelled.
        ancestorsAt(folder.path);

        for (const std::string& name : LocalFiles::directoryEntries(folder.path)) {
            if (stopToken.stop_requested()) {
                incomplete();
            }
            // Counts entries of any kind across all the roots together. With a limit of 3, the
            // fourth entry fails the search.
            if (++visited > configuration.maxEnumerationCount) {
                incomplete();
            }
            const std::string entry = (folder.path == "/" ? std::string() : folder.path) + "/" + name;
            const FileIdentity kind = identityAt(entry);
            switch (kind.kind) {
            case FileKind::directory:
                // The depth limit applies to plain folders, not bundles. With a maximum of 2, a
                // bundle in a folder at depth 2 is still read, but a plain subfolder there fails
                // the search, because its contents would stay unseen.
                if (lowercasedPathExtension(name) == "app") {
                    // A bundle is read, never entered; one that cannot be read fails
                    // the search.
                    result.insert_or_assign(entry, application(URL::fileURL(entry, true)));
                } else if (folder.depth >= configuration.maxApplicationDepth) {
                    incomplete();
                } else {
                    queue.push_back({entry, folder.depth + 1});
                }
                break;
            case FileKind::symbolicLink:
                // A trusted link is passed over without being followed or added to the result.
                if (!isVerifiedProtectedAlias(URL::fileURL(entry, false))) {
                    throw CoreError::unsafe(std::string(texts::inventoryUnverifiedLink));
                }
                break;
            case FileKind::file:
                break;
            }
        }
    }
    return result;
}

} // namespace sorvel
