#include <core/model/CoreError.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel {

namespace {

[[noreturn]] void refuse(std::string_view message) {
    throw CoreError::unsafe(std::string(message));
}

template <class PathEvidence>
void verifyPathEvidence(const FilePolicy& policy, const FileCandidate& candidate, const std::string& w,
                        const PathEvidence& evidence) {
    if (evidence.bundleIdentifier != candidate.ownerBundleIdentifier) {
        refuse(texts::noExactOwnerProof);
    }
    const std::string root = standardizedPath(evidence.root);
    const std::vector<RelatedRoot> roots = policy.relatedRoots();
    const auto entry = std::ranges::find_if(
        roots, [&](const RelatedRoot& related) { return standardizedPath(related.folder) == root; });
    if (entry == roots.end() || candidate.category != entry->category ||
        evidence.expectedName != evidence.bundleIdentifier + entry->nameSuffix ||
        w != standardizedPath(evidence.root.appendingPathComponent(evidence.expectedName))) {
        refuse(texts::noExactOwnerProof);
    }
    if (entry->category == FileCategory::container) {
        refuse(texts::containerNeedsOwnerProof);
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
        refuse(texts::unverifiedBundle);
    }
    if (policy.application(url).bundleIdentifier != evidence.bundleIdentifier) {
        refuse(texts::unverifiedBundle);
    }
    for (const URL& rootURL : policy.configuration.applicationRoots) {
        const std::string root = standardizedPath(rootURL);
        // The root itself is never a bundle candidate.
        if (w == root || !(root == "/" ? w.starts_with("/") : w.starts_with(root + "/"))) {
            continue;
        }
        if (hasBundleComponent(URL::fileURL(w, false).deletingLastPathComponent().path())) {
            refuse(texts::nestedBundleExcluded);
        }
        return;
    }
    refuse(texts::unverifiedBundle);
}

} // namespace

void FilePolicy::verify(const FileCandidate& candidate) const {
    const URL url = PathSpelling::lexicalURL(candidate.url);
    const std::string w = url.path();
    const auto changed = [&] {
        refuse(std::string(texts::fileChangedOrProtected) + w);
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
        refuse(texts::noOwnerProof);
    }
    std::visit(
        [&](const auto& evidence) {
            using Evidence = std::decay_t<decltype(evidence)>;
            if constexpr (std::is_same_v<Evidence, OwnershipEvidence::ApplicationBundle>) {
                verifyBundleEvidence(*this, candidate, url, w, evidence);
            } else {
                verifyPathEvidence(*this, candidate, w, evidence);
            }
        },
        candidate.evidence->value);
}

} // namespace sorvel
