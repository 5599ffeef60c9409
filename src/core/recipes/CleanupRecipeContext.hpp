#pragma once

// The rules under which one cleanup target is judged, listed, snapshotted, measured
// and deleted, and the shared recipe tables. Values and pure functions over the
// metadata the descriptor layer reads: nothing here keeps state or writes a file.
//
// Every refusal is a CleanupDecisionError or a CoreError; errors of the descriptor
// calls made here pass through unchanged.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class CleanupConfiguration;

struct CleanupRecipeContext {
    enum class Kind {
        generic,
        xcode,
        derivedData,
        xcodeCache,
        browserCache,
        codex,
        userCache,
        toolCache,
        projectArtifact
    };
    enum class FreshPolicy { protected_, requiresSelection, recommended };
    enum class HandlePolicy { strict, manualSelectionForUnverified, recreatableWithUnresolvedVnode };

    Kind kind;
    URL root;
    std::string owner; // empty when there is none
    bool allowsFresh;
    CleanupDescriptor::Metadata rootMetadata;
    // The file system every node and ancestor must be on: the device number and,
    // because a bind mount shares its device number, the mount id beside it.
    std::uint64_t boundaryDevice;
    std::uint64_t boundaryMountID;
    std::optional<CleanupCacheProducer> producer;
    FreshPolicy freshPolicy;
    bool allowsSymlinkEntries;
    std::optional<std::string> displayName;
    std::optional<std::string> recreationNote;
    bool allowsCacheDatabase;
    bool requiresBareRepository;
    HandlePolicy handlePolicy;
    // What a stopped deletion of this program left (its own quarantine folder): no
    // program uses it but through a file it holds open, so the open-handle rung alone
    // judges its use, and it is nobody's project whose provenance git could tell.
    bool deletionRemains = false;
    // For such remains: what was being deleted, when the deletion recorded it.
    std::optional<std::string> deletedName{};
    // The item is a project's dependency folder: a node_modules with its package.json
    // beside it, found in a project folder the user chose. What lies below it is what
    // a package manager wrote, so a snapshot judges the names there without the
    // substrings of the sensitive-name test (CleanupDescriptor::sensitiveInDependencies)
    // and, where links are allowed, records links there under either content policy.
    bool dependencyArtifact = false;

    // Whether the Deno test counts this recipe's targets as generic caches, which stay
    // whenever the Deno directory cannot be confirmed.
    bool genericCache() const noexcept { return kind == Kind::userCache && allowsCacheDatabase; }

    // Whether metadata lies on the context's boundary file system (device and mount).
    bool onBoundary(const CleanupDescriptor::Metadata& metadata) const noexcept {
        return metadata.device == boundaryDevice && metadata.mountID == boundaryMountID;
    }

    void validateRecipe(const CleanupConfiguration& configuration) const;
    void validateSiblingDiscovery(const URL& url, const CleanupDescriptor::Metadata& metadata,
                                  const CleanupConfiguration& configuration) const;
    void validateSensitiveException(const URL& url, const CleanupDescriptor::Metadata& metadata) const;
    bool sensitivePath(const URL& url) const;
    void validateAncestor(const URL& url, const URL& library,
                          const CleanupDescriptor::Metadata& metadata) const;
    bool permitsKnownSensitive(const URL& url) const;
    bool isArtifactDirectory(const URL& url, const CleanupDescriptor::Metadata& metadata) const;

    static const std::set<std::string>& artifactDirectoryExtensions();
};

namespace CleanupRecipes {

const std::set<std::string>& bareRepositoryMarkerNames();
const std::set<std::string>& normalizedBareRepositoryMarkerNames();
const std::set<std::string>& manifestDatabaseNames();
const std::set<std::string>& browserOwners();

// Whether `url` lies at or below `folder`: its path equals the folder's, or begins with
// the folder's path and "/". Exact text of the paths; no further normalisation.
bool liesAtOrBelow(const URL& url, const URL& folder);

// A folder name a manual scan never offers (NFC, case-insensitive).
bool manualProtected(const std::string& name);
// "package.json" for node_modules, "pubspec.yaml" for .dart_tool, else none.
std::optional<std::string> manifest(const URL& url);

} // namespace CleanupRecipes

} // namespace sorvel
