/*
 * Finds the quarantine folders in the policy's related roots and adds them as protected candidates
 * to one of two reports. Both entry points walk the roots in the same way: remainsIn collects what
 * lies in a root, entryOf compares the recorded deleted name with an application, and
 * remainsCandidate builds the row. Remains that match an installed application are skipped among
 * the leftovers, since that application's related files show them. The reports are extended in
 * place, so what was added before a cancellation stays in them.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <core/applications/ApplicationDeletionRemains.hpp>
#include <core/applications/ApplicationScanSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>

namespace sorvel {

namespace {

struct FoundRemains {
    std::string path;
    CleanupDescriptor::Remains remains;
};

// The remains lying directly in the folder. A folder that cannot be listed has none
// here: the scans warn of it themselves.
std::vector<FoundRemains> remainsIn(const URL& folder, const std::stop_token& stop) {
    const std::string path = standardizedPath(folder);
    std::vector<std::string> names;
    try {
        names = listApplicationFolder(path);
    } catch (const Error&) {
        return {};
    }
    std::vector<FoundRemains> found;
    for (const std::string& name : names) {
        // Outside the try block above, so a cancellation reaches the caller and is not taken for
        // an unreadable folder.
        throwIfCancelled(stop);
        // The name is tested first, so remainsAt is asked only about entries that have the
        // quarantine form; those it does not recognise are left out.
        if (!CleanupDescriptor::quarantineNameForm(name)) {
            continue;
        }
        const std::string entry = childPath(path, name);
        if (auto remains = CleanupDescriptor::remainsAt(URL::fileURL(entry, true), stop)) {
            found.push_back({entry, std::move(*remains)});
        }
    }
    return found;
}

FileCandidate remainsCandidate(const FilePolicy& policy, const FoundRemains& found, std::string owner,
                               FileCategory category, bool containsPersonalData,
                               const std::stop_token& stop) {
    const URL url = URL::fileURL(found.path, true);
    // Stays empty when the policy cannot give an identity; the candidate is protected either way.
    std::optional<FileIdentity> identity;
    try {
        identity = policy.identity(url);
    } catch (const Error&) {
        // Listed all the same: the candidate is kept, never removed from here.
    }
    return FileCandidate{found.path,
                         url,
                         found.remains.shownName(),
                         std::move(owner),
                         category,
                         policy.size(url, stop),
                         containsPersonalData,
                         CandidateEligibility::protected_(std::string(texts::remainsLeftToCleanup)),
                         std::nullopt,
                         identity};
}

// Whether the deleted name is the entry of the application in that root.
bool entryOf(const RelatedRoot& root, const std::string& deleted, const std::string& bundleIdentifier,
             const std::string& name) {
    // With the identifier "com.example.app" and the suffix ".plist", the deleted name
    // "com.example.app.plist" matches. The application's name is compared whole, without the
    // suffix, and only in roots that hold entries by name.
    return deleted == bundleIdentifier + root.nameSuffix ||
           (root.matchesApplicationName && deleted == name && isApplicationEntryName(name));
}

} // namespace

void addRelatedRemains(const FilePolicy& policy, RelatedFilesReport& report, const std::stop_token& stop) {
    // A reference into the report being extended; it stays valid because only the candidates grow.
    const ApplicationRecord& application = report.application;
    for (const RelatedRoot& root : policy.relatedRoots()) {
        for (const FoundRemains& found : remainsIn(root.folder, stop)) {
            const std::optional<std::string>& deleted = found.remains.deletedName;
            // Remains without a recorded name cannot be tied to an application and are passed over
            // here; addLeftoverRemains puts them in the common group. A cancellation is not caught
            // in this function, unlike in that one.
            if (deleted && entryOf(root, *deleted, application.bundleIdentifier, application.name)) {
                report.candidates.push_back(remainsCandidate(policy, found, application.bundleIdentifier,
                                                             root.category, root.containsPersonalData, stop));
            }
        }
    }
}

void addLeftoverRemains(const FilePolicy& policy, const ApplicationInventory& inventory,
                        LeftoversReport& report, const std::stop_token& stop) {
    // Finds the group with this identifier or creates it in its place. The returned reference is
    // for immediate use, since a later call may insert a group and move the others.
    const auto group = [&](const std::string& identifier) -> LeftoverGroup& {
        const auto found = std::ranges::find(report.groups, identifier, &LeftoverGroup::id);
        if (found != report.groups.end()) {
            return *found;
        }
        // The common group goes to the end, where the insertion below keeps it.
        if (identifier.starts_with(CleanupDescriptor::quarantinePrefix)) {
            return report.groups.emplace_back(
                LeftoverGroup{identifier, std::string(texts::interruptedDeletionsGroup), "", {}, false});
        }
        // Before the group of their own, in the byte order of the identifiers.
        const auto place = std::ranges::find_if(report.groups, [&](const LeftoverGroup& other) {
            // The groups must already be in identifier order. With "a.b" and "c.d" present, "b.c"
            // goes before "c.d". The prefix test stops at the common group even if its identifier
            // sorts lower; otherwise a new group could land behind it.
            return other.id > identifier || other.id.starts_with(CleanupDescriptor::quarantinePrefix);
        });
        return *report.groups.insert(place, LeftoverGroup{identifier, identifier, identifier, {}, false});
    };
    const std::string ownGroup(CleanupDescriptor::quarantinePrefix);
    try {
        for (const RelatedRoot& root : policy.relatedRoots()) {
            for (const FoundRemains& found : remainsIn(root.folder, stop)) {
                const std::optional<std::string>& deleted = found.remains.deletedName;
                // Checked against all installed applications before any group is made, so an
                // application that is still present does not appear as a departed one.
                if (deleted && std::ranges::any_of(inventory.applications, [&](const ApplicationRecord& app) {
                        return entryOf(root, *deleted, app.bundleIdentifier, app.name);
                    })) {
                    // The installed application's own: listed with its related files.
                    continue;
                }
                std::string identifier = ownGroup;
                // Cutting off the root's suffix gives back the identifier: "com.example.app.plist"
                // with ".plist" becomes "com.example.app". An empty suffix leaves the name whole.
                // If the suffix is absent or the result is not a valid identifier, the remains
                // stay in the common group.
                if (deleted && deleted->ends_with(root.nameSuffix)) {
                    const std::string departed = deleted->substr(0, deleted->size() - root.nameSuffix.size());
                    if (FilePolicy::validID(departed)) {
                        identifier = departed;
                    }
                }
                // The common group's identifier is only a marker, so its candidates get an empty
                // owner.
                std::string owner = identifier == ownGroup ? std::string() : identifier;
                group(identifier)
                    .candidates.push_back(remainsCandidate(policy, found, std::move(owner), root.category,
                                                           root.containsPersonalData, stop));
            }
        }
    } catch (const CancellationError&) {
        // A stopped scan lists what it found so far.
    }
}

} // namespace sorvel
