#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>

#include <core/applications/ApplicationDeletionRemains.hpp>
#include <core/applications/ApplicationScanSupport.hpp>
#include <core/applications/ApplicationScanner.hpp>
#include <core/applications/HelperRemains.hpp>
#include <core/model/CoreError.hpp>
#include <core/policy/LocalFiles.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

struct CollectedEntry {
    std::string path;
    std::string name;
    const RelatedRoot* root;
    // Named by an application's name that more than one departed application carried.
    bool claimedByOthers = false;
};

// A program claims the entry of this identifier: by the identifier, by its last
// component (org.example.code, /usr/bin/code) or by the name before its extension
// (pavucontrol.ini, /usr/bin/pavucontrol). No departed bundle is looked for here.
bool claimedByAProgram(const ProgramClaims& programs, const std::string& identifier) {
    const std::string last = identifier.substr(identifier.rfind('.') + 1);
    const std::string stem = withoutPathExtension(identifier);
    return std::ranges::any_of(
        std::array<std::string_view, 3>{identifier, last, stem}, [&](std::string_view name) {
            return programs.otherClaimant(name, ProgramClaims::By::anyName, {}) != nullptr;
        });
}

// The saved observation names this very path with this very object.
bool observedHere(const ObservedOwner* observation, const std::string& path,
                  const std::optional<FileIdentity>& identity) {
    if (observation == nullptr || !identity) {
        return false;
    }
    const auto saved = observation->paths.find(path);
    return saved != observation->paths.end() && saved->second == *identity;
}

} // namespace

LeftoversReport ApplicationScanner::scanLeftovers(const ApplicationInventory& inventory,
                                                  ApplicationRegistrationChecking& registration,
                                                  std::stop_token stopToken) {
    const std::lock_guard lock(m_mutex);
    const ScanConfiguration& configuration = m_policy.configuration;
    LeftoversReport report;
    report.warnings = inventory.warnings;
    const auto warn = [&](std::optional<URL> path, std::string message) {
        report.warnings.push_back({std::move(path), std::move(message)});
    };

    ObservedOwners observations;
    try {
        observations = m_policy.observations();
    } catch (const Error& error) {
        warn(ownershipFileURL(configuration), error.description());
    }
    const ProgramClaims programs = ProgramClaims::read(configuration.installedPrograms.get(), stopToken);
    for (const ScanWarning& warning : programs.warnings()) {
        warn(warning.path, warning.message);
    }
    std::set<std::string> installed;
    std::set<std::string> installedNames;
    for (const ApplicationRecord& application : inventory.applications) {
        installed.insert(application.bundleIdentifier);
        installedNames.insert(application.name);
    }
    // The departed applications that recorded this path as their entry named by their
    // name: where nothing names an entry by identifier, only that record ties it to one.
    const auto claimants = [&](const RelatedRoot& root, const std::string& name, const std::string& path) {
        std::vector<std::string> identifiers;
        if (!root.matchesApplicationName || installedNames.contains(name) || !isApplicationEntryName(name)) {
            return identifiers;
        }
        for (const auto& [identifier, observation] : observations) {
            if (!installed.contains(identifier) && observation.name == name &&
                observation.paths.contains(path)) {
                identifiers.push_back(identifier);
            }
        }
        return identifiers;
    };

    // Keyed by identifier: std::map keeps them in byte order for judging.
    std::map<std::string, std::vector<CollectedEntry>> collection;
    const std::vector<RelatedRoot> roots = m_policy.relatedRoots();
    long long entryCount = 0;
    bool collecting = true;
    for (const RelatedRoot& root : roots) {
        if (!collecting) {
            break;
        }
        if (stopToken.stop_requested()) {
            warn(std::nullopt, std::string(texts::scanCancelled));
            break;
        }
        const std::string rootPath = standardizedPath(root.folder);
        try {
            if (!LocalFiles::statusIfPresent(rootPath)) {
                continue;
            }
        } catch (const platform::SystemCallError&) {
            warn(root.folder, std::string(texts::noAccessToPath) + rootPath);
            continue;
        }
        std::vector<std::string> names;
        try {
            static_cast<void>(m_policy.ancestors(root.folder));
            names = listApplicationFolder(rootPath);
        } catch (const Error& error) {
            warn(root.folder, error.description());
            continue;
        }
        for (const std::string& name : names) {
            if (stopToken.stop_requested()) {
                break;
            }
            // No hidden flag here: a leading "." hides, and hidden entries are not
            // listed, so they do not count either.
            if (name.starts_with('.')) {
                continue;
            }
            if (++entryCount > configuration.maxEnumerationCount) {
                warn(root.folder, std::string(texts::leftoverScanLimitReached));
                collecting = false;
                break;
            }
            // What the desktop's programs share is no application's leftover.
            if (isSharedEntryName(configuration.relatedFolders, root.folder, name)) {
                continue;
            }
            const std::string path = childPath(rootPath, name);
            std::string identifier = name;
            if (!root.nameSuffix.empty() && !identifier.ends_with(root.nameSuffix)) {
                continue;
            }
            identifier.resize(identifier.size() - root.nameSuffix.size());
            if (FilePolicy::validID(identifier)) {
                // An installed program's own entry is no departed application's, unless
                // a departed bundle recorded that very identifier.
                if (!installed.contains(identifier) &&
                    (observations.contains(identifier) || !claimedByAProgram(programs, identifier))) {
                    collection[identifier].push_back({path, name, &root});
                }
                continue;
            }
            const std::vector<std::string> owners = claimants(root, name, path);
            for (const std::string& owner : owners) {
                collection[owner].push_back({path, name, &root, owners.size() > 1});
            }
        }
    }
    if (stopToken.stop_requested()) {
        return report;
    }

    for (const auto& [identifier, entries] : collection) {
        if (stopToken.stop_requested()) {
            break;
        }
        const std::vector<URL> registered = registration.registeredApplicationURLs(identifier);
        if (stopToken.stop_requested()) {
            break;
        }
        const auto saved = observations.find(identifier);
        const ObservedOwner* observation = saved == observations.end() ? nullptr : &saved->second;
        bool absent = inventory.isComplete && registered.empty() && observation != nullptr;
        if (absent) {
            try {
                absent = !m_policy.exists(observation->applicationURL);
            } catch (const Error&) {
                absent = false; // an application that cannot be examined counts as present
            }
        }

        LeftoverGroup group{identifier, observation ? observation->name : identifier, identifier, {}, absent};
        bool finished = true;
        for (const CollectedEntry& collected : entries) {
            if (stopToken.stop_requested()) {
                finished = false;
                break;
            }
            std::optional<FileIdentity> identity;
            try {
                identity = m_policy.identity(URL::fileURL(collected.path, false));
            } catch (const Error&) {
                // Without an identity no saved observation can match: ambiguous below.
            }
            const URL entry = URL::fileURL(collected.path, identity && identity->kind == FileKind::directory);
            const bool byName = collected.name != identifier + collected.root->nameSuffix;
            const std::vector<URL> departed =
                observation ? std::vector<URL>{observation->applicationURL} : std::vector<URL>{};
            const InstalledProgram* other = programs.otherClaimant(
                byName ? collected.name : identifier,
                byName ? ProgramClaims::By::anyName : ProgramClaims::By::identifier, departed);
            const bool shared = m_policy.protected_(entry, identifier) || collected.claimedByOthers;
            const std::optional<std::string> unknown =
                byName ? programs.incompleteFor(collected.name) : std::nullopt;
            CandidateEligibility eligibility = CandidateEligibility::confirmed();
            if (shared) {
                eligibility = CandidateEligibility::protected_(std::string(texts::protectedOrShared));
            } else if (other != nullptr) {
                eligibility = CandidateEligibility::protected_(anotherProgramReason(*other));
            } else if (unknown) {
                eligibility = CandidateEligibility::ambiguous(*unknown);
            } else if (!absent) {
                eligibility = CandidateEligibility::ambiguous(std::string(texts::absenceUnproven));
            } else {
                eligibility = relatedEntryEligibility(m_policy, entry, collected.root->category);
            }
            const std::optional<std::uint64_t> size = m_policy.size(entry, stopToken);
            // The program that claims an entry says more than a missing record: an entry
            // another program claimed when the bundle was scanned was never recorded. So
            // does an entry not read whole that may claim it, which the list names.
            const bool unreadMayClaim = unknown && programs.isComplete();
            if (!observedHere(observation, collected.path, identity) &&
                (shared || (other == nullptr && !unreadMayClaim))) {
                eligibility = CandidateEligibility::ambiguous(std::string(texts::noSavedOwnerProof));
            }
            excludeMountPoint(eligibility, collected.path, collected.root->folder);
            group.candidates.push_back(FileCandidate{
                collected.path, entry, collected.name, identifier, collected.root->category, size,
                collected.root->containsPersonalData, std::move(eligibility),
                OwnershipEvidence::previouslyObserved(identifier, collected.root->folder, collected.name),
                identity});
        }
        if (!finished || stopToken.stop_requested()) {
            break;
        }
        report.groups.push_back(std::move(group));
    }
    addLeftoverRemains(m_policy, inventory, report, stopToken);
    HelperRemains::appendGroups(report, m_policy, stopToken);
    return report;
}

} // namespace sorvel
