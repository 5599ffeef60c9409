/*
 * Lists the applications running from bundles under the application roots, and keeps processes
 * that could not be read as possible matches. runningApplications takes the readable processes
 * straight from the platform listing; if some were unreadable, it walks the roots for installed
 * bundles and compares their executables with those processes. Where the walk or a bundle's
 * property list gives no answer, the entry is made broader, not dropped. mayBeApplication then
 * reads such entries, so doubt counts as "may be running".
 */
#include <deque>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/PropertyList.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/DirectoryEntries.hpp>
#include <platform/FileStatus.hpp>
#include <platform/RunningApplications.hpp>
#include <system/activity/CleanupOwnerProof.hpp>
#include <system/activity/RunningApplications.hpp>

namespace sorvel {

namespace {

// A root has depth 0 and folders down to depth 3 are read, so root/a/b/c/X.app is found while
// root/a/b/c/d is not entered. Deeper folders are passed over without making the result absent.
constexpr int maximumBundleDepth = 4;
// Counts entries of every kind over all roots together, not per folder.
constexpr std::size_t maximumBundleEntries = 10'000;

// Asks the platform's own path rule by means of a made-up path, so the walk and the process
// listing agree on what a bundle is: "Foo.app" is tried as "/Foo.app/x" and must give back
// "/Foo.app". A bare ".app" has no name and is refused.
bool isBundleName(std::string_view name) {
    constexpr std::string_view extension = ".app";
    if (name.size() <= extension.size()) {
        return false;
    }
    return platform::bundlePathOf("/" + std::string(name) + "/x", {"/"}) == "/" + std::string(name);
}

std::string runningStandardizedPath(const URL& url) {
    return PathSpelling::lexicalURL(url).path();
}

// The folder itself, reached without links: the parent of any name inside it.
std::optional<UniqueFd> openFolderPath(const URL& folder) {
    return CleanupDescriptor::openParent(folder.appendingPathComponent("entry"), true);
}

} // namespace

std::string unverifiedProcessText(const UnverifiedProcess& process) {
    return "Не удалось проверить процесс " + process.name + " (" + std::to_string(process.pid) + ")";
}

// An unverified process with neither identifier nor bundle could be anything, so it matches every
// application asked about. Otherwise the identifier decides first, and an absent one equals no
// string. The path comparison still finds a bundle whose identifier could not be read. Whether the
// process has terminated is not looked at here; that is left to the caller.
bool mayBeApplication(const RunningApplication& application, const std::string& bundleIdentifier,
                      const std::optional<URL>& applicationURL) {
    if (application.unverified && !application.bundleIdentifier && !application.bundleURL) {
        return true;
    }
    if (application.bundleIdentifier == bundleIdentifier) {
        return true;
    }
    return applicationURL && application.bundleURL &&
           runningStandardizedPath(*application.bundleURL) == runningStandardizedPath(*applicationURL);
}

// A missing, irregular, oversized or unreadable property list gives empty facts, not an error. For
// runningApplications an empty executable means "could be this one", so a failure here widens the
// match.
SystemRunningApplications::BundleFacts SystemRunningApplications::bundleFacts(const URL& bundle) {
    try {
        const URL list = bundle.appendingPathComponent("Contents/Info.plist");
        const std::optional<UniqueFd> contents = CleanupDescriptor::openParent(list, false);
        if (!contents) {
            return {};
        }
        const UniqueFd file = platform::openAt(*contents, "Info.plist", CleanupDescriptor::leafFlags);
        const platform::FileStatus status = platform::statusOf(file);
        // Type and size are taken from the open descriptor, so they describe the very file that is
        // read next.
        if (!S_ISREG(status.mode) || status.size > CleanupOwnerProof::maximumMetadataBytes) {
            return {};
        }
        const PropertyListDictionary dictionary =
            PropertyList::readDictionary(file, CleanupOwnerProof::maximumMetadataBytes, list.path());
        return {dictionary.string("CFBundleIdentifier"), dictionary.string("CFBundleExecutable")};
    } catch (const Error&) {
        return {};
    }
}

std::optional<std::string> SystemRunningApplications::bundleIdentifier(const URL& bundle) {
    return bundleFacts(bundle).identifier;
}

// Walks breadth first. An empty vector means that no bundle was found; an absent value means that
// the walk could not be completed, and callers must keep the two apart.
std::optional<std::vector<URL>> SystemRunningApplications::installedBundles(const std::vector<URL>& roots) {
    std::vector<URL> bundles;
    std::size_t seen = 0;
    std::vector<char> buffer;
    for (const URL& root : roots) {
        std::deque<std::pair<URL, int>> folders{{root, 0}};
        while (!folders.empty()) {
            // Moved out before the pop, because `folder` is still needed for its children while
            // the queue grows.
            auto [folder, depth] = std::move(folders.front());
            folders.pop_front();
            std::optional<UniqueFd> descriptor;
            try {
                descriptor = openFolderPath(folder);
            } catch (const Error&) {
                if (depth == 0) {
                    // A root that does not exist holds no application.
                    continue;
                }
                // Below a root the folder was seen a moment ago, so a failure to open it may hide
                // bundles and the whole list is given up.
                return std::nullopt;
            }
            if (!descriptor) {
                continue;
            }
            try {
                platform::DirectoryEntries entries(descriptor->get(), buffer);
                while (const auto record = entries.nextRecord()) {
                    if (record->name == "." || record->name == "..") {
                        continue;
                    }
                    // The 10,000th entry is still accepted; the next one ends the walk with no
                    // list, since a shortened one would look complete.
                    if (++seen > maximumBundleEntries) {
                        return std::nullopt;
                    }
                    // Some file systems report no entry type, so DT_UNKNOWN is kept as a possible
                    // folder. Entries reported as links are skipped.
                    const bool folderEntry = record->type == DT_DIR || record->type == DT_UNKNOWN;
                    if (!folderEntry) {
                        continue;
                    }
                    const URL child = folder.appendingPathComponent(std::string(record->name), true);
                    // A bundle is recorded but not entered, so applications nested inside it are
                    // not listed.
                    if (isBundleName(record->name)) {
                        bundles.push_back(child);
                    } else if (depth + 1 < maximumBundleDepth) {
                        folders.emplace_back(child, depth + 1);
                    }
                }
            } catch (const Error&) {
                return std::nullopt;
            }
        }
    }
    return bundles;
}

// Falls back to the last part of the first argument: "/opt/x/tool" gives "tool", and a text
// without a slash is used whole. The result may be empty.
std::string SystemRunningApplications::processName(const platform::UnreadableProcess& process) {
    if (!process.commandName.empty()) {
        return process.commandName;
    }
    const std::string_view first = process.firstArgument;
    const auto slash = first.rfind('/');
    return std::string(slash == std::string_view::npos ? first : first.substr(slash + 1));
}

std::vector<RunningApplication> SystemRunningApplications::runningApplications() {
    // A copy: a range over a member of the temporary configuration would dangle.
    const std::vector<URL> applicationRoots =
        m_roots ? *m_roots : CleanupConfiguration::currentUser().applicationRoots();
    std::vector<std::string> roots;
    for (const URL& root : applicationRoots) {
        roots.push_back(root.path());
    }
    const platform::BundleProcessListing listing = platform::listBundleProcesses(roots);
    std::vector<RunningApplication> applications;
    for (const platform::RunningBundleProcess& process : listing.processes) {
        const URL bundle = URL::fileURL(process.bundlePath, true);
        applications.push_back({process.isTerminated, bundleIdentifier(bundle), bundle, std::nullopt});
    }
    // The costly walk of the roots is needed only to put names to unreadable processes.
    if (listing.unreadable.empty()) {
        return applications;
    }
    const std::optional<std::vector<URL>> bundles = installedBundles(applicationRoots);
    // Each bundle's facts are read once here and reused for every unreadable process.
    std::vector<std::pair<URL, BundleFacts>> known;
    if (bundles) {
        for (const URL& bundle : *bundles) {
            known.emplace_back(bundle, bundleFacts(bundle));
        }
    }
    // One process can yield several entries, one per bundle it might be running, or none when
    // every bundle names another executable.
    for (const platform::UnreadableProcess& process : listing.unreadable) {
        const UnverifiedProcess unverified{process.pid, processName(process)};
        // Without a complete bundle list the process cannot be narrowed down, so it gets one entry
        // with no identifier and no bundle, which mayBeApplication accepts for any application.
        if (!bundles) {
            applications.push_back({false, std::nullopt, std::nullopt, unverified});
            continue;
        }
        for (const auto& [bundle, facts] : known) {
            // A bundle whose executable cannot be told could be what the process runs.
            if (!facts.executable || platform::namesExecutable(process, *facts.executable)) {
                applications.push_back({false, facts.identifier, bundle, unverified});
            }
        }
    }
    return applications;
}

} // namespace sorvel
