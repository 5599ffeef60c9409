/*
 * Finds the cache folders of the known browsers and turns them into cleanup targets. targets
 * matches the given root with a layout, examines the fixed leaves of a base folder that is not
 * Firefox's, then lists the base and examines the leaves of the profiles it can prove. Discovery
 * collects the outcome: an existing leaf becomes a candidate, a leaf that cannot be read becomes
 * an unavailable target, and a missing one leaves no trace. Trouble with a leaf stays with that
 * leaf, while trouble with the base or an existing profile ends the call.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupBrowserRecipes.hpp>
#include <core/recipes/CleanupRecipeCatalog+Rules.hpp>
#include <core/recipes/CleanupRecipes+Browser.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::CleanupBrowserRecipes {

namespace {

using Target = CleanupRecipeTarget;

// Gathers the targets of one root. It keeps references to the layout and configuration and a
// budget pointer that it does not own and that may be null, so all of them must outlive it.
class Discovery {
public:
    Discovery(const Layout& layout, const CleanupConfiguration& configuration, std::uint64_t boundaryDevice,
              std::uint64_t boundaryMountID, CleanupTraversalBudget* budget)
        : m_layout(layout), m_configuration(configuration), m_boundaryDevice(boundaryDevice),
          m_boundaryMountID(boundaryMountID), m_budget(budget) {}

    void examine(const URL& leaf) {
        if (m_budget != nullptr) {
            // Charged before the leaf is read, so missing leaves count too. The call stands
            // outside the try block, so a refusal by the budget leaves the function and is not
            // recorded as a failed leaf.
            m_budget->consume(0, m_configuration.maxDepth());
        }
        CleanupDescriptor::Metadata metadata;
        try {
            metadata = CleanupDescriptor::entryMetadata(leaf);
        } catch (const CancellationError&) {
            // Handlers are tried in order; this one comes first so that cancellation cannot be
            // recorded as an unavailable leaf.
            throw;
        } catch (const Error& error) {
            // Absence is looked for after the read has failed. A leaf that is not there is normal,
            // since a browser need not have created all of its caches.
            if (!CleanupRecipeCatalog::rules::missing(leaf)) {
                unavailable(leaf, error);
            }
            return;
        }
        cache(leaf, metadata);
    }

    // Moves the list out, so it is to be called once, after the last examine.
    std::vector<Target> takeResult() { return std::move(m_result); }

private:
    void cache(const URL& leaf, const CleanupDescriptor::Metadata& metadata) {
        const std::string name(m_layout.name);
        // Decides how open handles are treated later: the leaves in recreatableLeaves get the
        // policy for unresolved vnodes, the others the one that asks for manual selection.
        const auto handlePolicy = recreatableLeaves().contains(leaf.lastPathComponent())
                                      ? CleanupRecipeContext::HandlePolicy::recreatableWithUnresolvedVnode
                                      : CleanupRecipeContext::HandlePolicy::manualSelectionForUnverified;
        // The metadata just read becomes the record that validateNode later compares the root
        // with. Having no producer and allowsCacheDatabase false, this context makes
        // permitsKnownSensitive refuse every name, so no sensitive file in a browser cache is
        // excused.
        CleanupRecipeContext context{
            .kind = CleanupRecipeContext::Kind::browserCache,
            .root = leaf,
            .owner = std::string(m_layout.owner),
            .allowsFresh = true,
            .rootMetadata = metadata,
            .boundaryDevice = m_boundaryDevice,
            .boundaryMountID = m_boundaryMountID,
            .producer = std::nullopt,
            .freshPolicy = CleanupRecipeContext::FreshPolicy::recommended,
            .allowsSymlinkEntries = false,
            .displayName = name,
            .recreationNote = std::nullopt,
            .allowsCacheDatabase = false,
            .requiresBareRepository = false,
            .handlePolicy = handlePolicy,
        };
        // The context is moved in, while name is still valid for ownerName because displayName
        // took a copy.
        m_result.push_back({.url = leaf,
                            .category = CleanupCategory::browsers,
                            .owner = std::nullopt,
                            .context = std::move(context),
                            .minimumAge = m_configuration.cacheMinimumAge(),
                            .ownerName = name,
                            .recreationNote = std::string(texts::cacheRecreated),
                            .eligibilityOverride = std::nullopt,
                            .decisionReason = std::nullopt,
                            .measurementPolicy = Target::MeasurementPolicy::measure,
                            .accessIntent = Target::AccessIntent::candidate});
    }

    // Reports a leaf that exists but could not be read. It carries no context, as there is no
    // metadata to build one from, and shows the error text as the cause.
    void unavailable(const URL& leaf, const Error& error) {
        // The error's type separates a denied access from other failures, which are reported as
        // unsafeFilesystem.
        const bool refused = dynamic_cast<const CleanupAccessError*>(&error) != nullptr;
        m_result.push_back({.url = leaf,
                            .category = CleanupCategory::browsers,
                            .owner = std::nullopt,
                            .context = std::nullopt,
                            .minimumAge = CleanupRecipeCatalog::rules::failureMinimumAge,
                            .ownerName = std::string(m_layout.name),
                            .recreationNote = {},
                            .eligibilityOverride = CleanupEligibility::unavailable(error.what()),
                            .decisionReason = refused ? CleanupDecisionReason::accessDenied
                                                      : CleanupDecisionReason::unsafeFilesystem,
                            .measurementPolicy = Target::MeasurementPolicy::measure,
                            .accessIntent = Target::AccessIntent::candidate});
    }

    const Layout& m_layout;
    const CleanupConfiguration& m_configuration;
    const std::uint64_t m_boundaryDevice;
    const std::uint64_t m_boundaryMountID;
    CleanupTraversalBudget* const m_budget;
    std::vector<Target> m_result;
};

// Reaching the enumeration limit concerns the whole walk, so it must not be mistaken for a profile
// that has vanished.
bool endsTheWalk(const CleanupDecisionError& error) {
    return error.reason() == CleanupDecisionReason::enumerationLimit;
}

// Proves that a profile folder is a safe, listable folder of the user on the expected
// file system; false when it vanished since the base was listed.
bool profileStillThere(const URL& profile, const CleanupConfiguration& configuration,
                       CleanupTraversalBudget* budget, const std::stop_token& stop) {
    try {
        // Called for its checks, which throw on failure. The returned listing is dropped because
        // the leaves to examine have fixed names.
        static_cast<void>(CleanupDescriptor::browserDiscoveryRoot(profile, configuration, budget, stop));
        return true;
    } catch (const CancellationError&) {
        throw;
    } catch (const CleanupDecisionError& error) {
        // The limit is passed on even when the profile is gone as well. Another error is swallowed
        // if the profile no longer exists; for one that still exists it fails the whole call.
        if (endsTheWalk(error) || !CleanupRecipeCatalog::rules::missing(profile)) {
            throw;
        }
        return false;
    } catch (const Error&) {
        if (!CleanupRecipeCatalog::rules::missing(profile)) {
            throw;
        }
        return false;
    }
}

// A regular file can hold no cache folder. Firefox keeps profiles.ini and
// installs.ini beside its profiles where its profiles lie directly in its data
// folder, as they do on this platform; the profile rule takes every such name for a
// profile, and opening a file as one would fail the whole root. Anything else that
// is no folder (a link among them) still goes to the profile proof and fails it.
bool plainFile(const URL& entry) {
    try {
        return S_ISREG(platform::statusAt(AT_FDCWD, entry.path()).mode);
    } catch (const platform::SystemCallError&) {
        // Gone or unreadable: the profile proof decides.
        return false;
    }
}

} // namespace

std::vector<CleanupRecipeRoot> roots(const CleanupConfiguration& configuration) {
    std::vector<CleanupRecipeRoot> result;
    for (const auto& layout : layouts) {
        result.push_back({baseURL(layout, configuration), CleanupCategory::browsers});
    }
    return result;
}

std::optional<std::vector<CleanupRecipeTarget>>
targets(const CleanupRecipeRoot& root, const CleanupConfiguration& configuration,
        std::uint64_t boundaryDevice, std::uint64_t boundaryMountID, CleanupTraversalBudget* budget,
        std::stop_token stop) {
    // Points into the layouts table, so nothing has to be freed, and null after the loop means
    // that the root belongs to no browser.
    const Layout* layout = nullptr;
    for (const auto& candidate : layouts) {
        if (baseURL(candidate, configuration).path() == root.url.path()) {
            layout = &candidate;
            break;
        }
    }
    if (layout == nullptr) {
        // No value says that the root is not a browser base; an empty vector says that it is one
        // without anything to report.
        return std::nullopt;
    }

    Discovery discovery(*layout, configuration, boundaryDevice, boundaryMountID, budget);
    // These leaves are examined before the base is listed. If that listing throws, what they
    // yielded is lost with the discovery object.
    if (!layout->firefox) {
        for (const auto& leaf : baseLeaves()) {
            discovery.examine(root.url.appendingPathComponent(leaf));
        }
    }
    const auto names = CleanupRecipeCatalog::rules::reportable(
        CleanupDescriptor::browserDiscoveryRoot(root.url, configuration, budget, stop));
    for (const auto& name : names) {
        // Entries that do not look like a profile of this browser family are passed over without
        // being opened.
        if (!profile(name, layout->firefox)) {
            continue;
        }
        const URL folder = root.url.appendingPathComponent(name);
        // The order matters: for a regular file the profile proof would throw and end the call, so
        // plainFile has to be asked first.
        if (plainFile(folder) || !profileStillThere(folder, configuration, budget, stop)) {
            continue;
        }
        const auto& leaves = layout->firefox ? firefoxProfileLeaves() : profileLeaves();
        for (const auto& leaf : leaves) {
            discovery.examine(folder.appendingPathComponent(leaf));
        }
    }
    return discovery.takeResult();
}

} // namespace sorvel::CleanupBrowserRecipes
