#include <algorithm>
#include <optional>

#include <core/model/CoreError.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/policy/PhasePrograms.hpp>
#include <core/policy/ProgramClaims.hpp>

namespace sorvel {

namespace {

[[noreturn]] void refuseUnverified(std::string_view message) {
    throw CoreError::unsafe(std::string(message));
}

// No installed application but the owner carries the name as its name or identifier:
// a folder named so may be another application's.
bool nameIsOthers(const std::map<std::string, ApplicationInfo>& installed, const std::string& owner,
                  const std::string& name) {
    return std::ranges::any_of(installed, [&](const auto& entry) {
        const ApplicationInfo& info = entry.second;
        return info.bundleIdentifier == name || (info.bundleIdentifier != owner && info.name == name);
    });
}

// An entry named by the application's name: the owner's installed bundles all carry it.
void proveApplicationName(const FilePolicy& policy, const OwnershipEvidence::ExactBundleIDPath& evidence) {
    const std::map<std::string, ApplicationInfo> installed = policy.installedApplications();
    bool found = false;
    for (const auto& [path, info] : installed) {
        if (info.bundleIdentifier == evidence.bundleIdentifier) {
            found = true;
            if (info.name != evidence.expectedName) {
                refuseUnverified(texts::noExactOwnerProof);
            }
        }
    }
    if (!found || nameIsOthers(installed, evidence.bundleIdentifier, evidence.expectedName)) {
        refuseUnverified(texts::noExactOwnerProof);
    }
}

// The same for a leftover: the owner's observation carried the name, and no installed
// application carries it now.
void proveApplicationName(const FilePolicy& policy, const OwnershipEvidence::PreviouslyObserved& evidence) {
    const ObservedOwners observations = policy.observations();
    const auto observed = observations.find(evidence.bundleIdentifier);
    if (observed == observations.end() || observed->second.name != evidence.expectedName) {
        refuseUnverified(texts::noExactOwnerProof);
    }
    const std::map<std::string, ApplicationInfo> installed = policy.installedApplications();
    if (std::ranges::any_of(installed, [&](const auto& entry) {
            return entry.second.bundleIdentifier == evidence.expectedName ||
                   entry.second.name == evidence.expectedName;
        })) {
        refuseUnverified(texts::noExactOwnerProof);
    }
}

// The bundles whose own desktop entries and programs claim nothing against the entry:
// the owner's installed ones, or for a leftover the one its observation recorded.
std::vector<URL> ownerBundles(const FilePolicy& policy,
                              const OwnershipEvidence::ExactBundleIDPath& evidence) {
    std::vector<URL> bundles;
    for (const auto& [path, info] : policy.installedApplications()) {
        if (info.bundleIdentifier == evidence.bundleIdentifier) {
            bundles.push_back(URL::fileURL(path, true));
        }
    }
    return bundles;
}

std::vector<URL> ownerBundles(const FilePolicy& policy,
                              const OwnershipEvidence::PreviouslyObserved& evidence) {
    const ObservedOwners observations = policy.observations();
    const auto observed = observations.find(evidence.bundleIdentifier);
    return observed == observations.end() ? std::vector<URL>{}
                                          : std::vector<URL>{observed->second.applicationURL};
}

// No program of the machine's list, as the phase read it, claims the entry: by any of
// its names for an entry named by the application's name, which also needs the whole
// list and no entry left unread that may claim it; by a desktop file id or Flatpak id
// for one named by the identifier. A reading the stop cut short proves nothing, and
// the removal is to end (CancellationError).
template <class PathEvidence>
void proveNoOtherProgram(const FilePolicy& policy, const PathEvidence& evidence, bool byName,
                         PhasePrograms& phase, const std::stop_token& stopToken) {
    const ProgramClaims& programs = phase.claims(stopToken);
    const std::string& claimed = byName ? evidence.expectedName : evidence.bundleIdentifier;
    if (const std::optional<std::string> unknown = byName ? programs.incompleteFor(claimed) : std::nullopt) {
        refuseUnverified(*unknown);
    }
    const ProgramClaims::By by = byName ? ProgramClaims::By::anyName : ProgramClaims::By::identifier;
    if (programs.otherClaimant(claimed, by, {}) == nullptr) {
        return;
    }
    // Only now the bundles, which takes a walk of the application roots.
    if (const InstalledProgram* other = programs.otherClaimant(claimed, by, ownerBundles(policy, evidence))) {
        refuseUnverified(anotherProgramReason(*other));
    }
}

template <class PathEvidence>
void verifyPathEvidence(const FilePolicy& policy, const FileCandidate& candidate, const std::string& w,
                        const PathEvidence& evidence, PhasePrograms& programs,
                        const std::stop_token& stopToken) {
    if (evidence.bundleIdentifier != candidate.ownerBundleIdentifier) {
        refuseUnverified(texts::noExactOwnerProof);
    }
    const std::string root = standardizedPath(evidence.root);
    const std::vector<RelatedRoot> roots = policy.relatedRoots();
    const auto entry = std::ranges::find_if(
        roots, [&](const RelatedRoot& related) { return standardizedPath(related.folder) == root; });
    if (entry == roots.end() || candidate.category != entry->category ||
        w != standardizedPath(evidence.root.appendingPathComponent(evidence.expectedName))) {
        refuseUnverified(texts::noExactOwnerProof);
    }
    const bool byName = evidence.expectedName != evidence.bundleIdentifier + entry->nameSuffix;
    if (byName) {
        if (!entry->matchesApplicationName || !isApplicationEntryName(evidence.expectedName)) {
            refuseUnverified(texts::noExactOwnerProof);
        }
        proveApplicationName(policy, evidence);
    }
    proveNoOtherProgram(policy, evidence, byName, programs, stopToken);
    if (entry->category == FileCategory::container) {
        refuseUnverified(texts::containerNeedsOwnerProof);
    }
}

bool hasBundleComponent(const std::string& parent) {
    for (const std::string& component : PathSpelling::lexicalComponents(URL::fileURL(parent, true))) {
        if (unicode::lowercased(component).ends_with(".app")) {
            return true;
        }
    }
    return false;
}

void verifyBundleEvidence(const FilePolicy& policy, const FileCandidate& candidate, const URL& url,
                          const std::string& w, const OwnershipEvidence::ApplicationBundle& evidence) {
    if (evidence.bundleIdentifier != candidate.ownerBundleIdentifier ||
        candidate.category != FileCategory::application) {
        refuseUnverified(texts::unverifiedBundle);
    }
    if (policy.application(url).bundleIdentifier != evidence.bundleIdentifier) {
        refuseUnverified(texts::unverifiedBundle);
    }
    for (const URL& rootURL : policy.configuration.applicationRoots) {
        const std::string root = standardizedPath(rootURL);
        // The root itself is never a bundle candidate.
        if (w == root || !(root == "/" ? w.starts_with("/") : w.starts_with(root + "/"))) {
            continue;
        }
        if (hasBundleComponent(URL::fileURL(w, false).deletingLastPathComponent().path())) {
            refuseUnverified(texts::nestedBundleExcluded);
        }
        return;
    }
    refuseUnverified(texts::unverifiedBundle);
}

} // namespace

void FilePolicy::verify(const FileCandidate& candidate, const std::stop_token& stopToken) const {
    PhasePrograms programs(configuration.installedPrograms.get());
    verify(candidate, programs, stopToken);
}

void FilePolicy::verify(const FileCandidate& candidate, PhasePrograms& programs,
                        const std::stop_token& stopToken) const {
    const URL url = PathSpelling::lexicalURL(candidate.url);
    const std::string w = url.path();
    const auto changed = [&] {
        refuseUnverified(std::string(texts::fileChangedOrProtected) + w);
    };

    if (candidate.id != w || !candidate.eligibility.isConfirmed() ||
        !validID(candidate.ownerBundleIdentifier) || protected_(url, candidate.ownerBundleIdentifier) ||
        !candidate.identity) {
        changed();
    }
    const FileIdentity current = identity(url);
    if (current.device != candidate.identity->device || current.inode != candidate.identity->inode ||
        current.kind != candidate.identity->kind) {
        changed();
    }
    ancestors(url);
    if (!candidate.evidence) {
        refuseUnverified(texts::noOwnerProof);
    }
    std::visit(
        [&](const auto& evidence) {
            using Evidence = std::decay_t<decltype(evidence)>;
            if constexpr (std::is_same_v<Evidence, OwnershipEvidence::ApplicationBundle>) {
                verifyBundleEvidence(*this, candidate, url, w, evidence);
            } else {
                verifyPathEvidence(*this, candidate, w, evidence, programs, stopToken);
            }
        },
        candidate.evidence->value);
}

} // namespace sorvel
