/*
 * Looks for build output in agent worktrees, going from the worktree root to its worktrees, their
 * projects and the two artifact folders of each project. targets does the listing and the
 * filtering; Discovery.examine judges one artifact path and records a candidate, a failure or
 * nothing. A failure at an artifact is recorded for it alone, whereas an error while reading or
 * listing a worktree ends the call, as do cancellation and the enumeration limit raised by the
 * validation.
 */
#include <array>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupRecipeCatalog+Rules.hpp>
#include <core/recipes/CleanupRecipes+Worktree.hpp>
#include <core/recipes/CleanupWorktreeArtifacts.hpp>

namespace sorvel::CleanupWorktreeArtifactRecipes {

namespace {

using Target = CleanupRecipeTarget;
using Metadata = CleanupDescriptor::Metadata;

// In listing order: ".dart_tool" before "build".
constexpr std::array<std::string_view, 2> artifactNames{".dart_tool", "build"};

// Gathers the targets for the whole worktree root. It refers to the configuration and the budget
// without owning them; the budget may be null.
class Discovery {
public:
    Discovery(const CleanupConfiguration& configuration, std::uint64_t boundaryDevice,
              std::uint64_t boundaryMountID, CleanupTraversalBudget* budget)
        : m_configuration(configuration), m_boundaryDevice(boundaryDevice),
          m_boundaryMountID(boundaryMountID), m_budget(budget) {}

    // A private folder of the user on the boundary file system; anything else in the
    // worktree root is not an agent worktree.
    bool isWorktree(const std::optional<Metadata>& metadata) const {
        // The presence test must come first: an entry that vanished after the listing gives an
        // empty optional, which the later tests would dereference.
        return metadata && metadata->isDirectory() && metadata->uid == ::getuid() && onBoundary(*metadata) &&
               !CleanupDescriptor::otherWriters(*metadata);
    }

    // A stray file beside the projects (a lock file, say) is no project: its two
    // artifact paths never existed and are not reported. An entry that cannot be read
    // is examined all the same, so that the failure is reported for its artifacts.
    static bool mayBeProject(const URL& project) {
        // Filters by type alone; whether the project is one that this recipe covers is left to
        // validate.
        try {
            const auto metadata = optionalMetadata(project);
            return metadata && metadata->isDirectory();
        } catch (const Error&) {
            return true;
        }
    }

    void examine(const URL& artifact, const std::string& project) {
        if (m_budget != nullptr) {
            // Charged for every artifact path before it is looked at, present or not, and outside
            // the try blocks, so a refusal by the budget ends the walk.
            m_budget->consume(2, m_configuration.maxDepth());
        }
        std::optional<Metadata> metadata;
        try {
            metadata = optionalMetadata(artifact);
        } catch (const Error& error) {
            failure(artifact, error, Failure::read);
            return;
        }
        // A missing artifact and a file that happens to be called "build" are both passed over
        // without a report.
        if (!metadata || !metadata->isDirectory()) {
            return;
        }
        try {
            // This is the same function that CleanupRecipeContext::validateRecipe calls for a
            // projectArtifact, so a folder offered here has already passed the check that is
            // repeated there.
            validate(artifact, m_configuration, m_boundaryDevice, m_boundaryMountID);
        } catch (const CancellationError&) {
            throw;
        } catch (const CleanupDecisionError& error) {
            // The limit applies to the walk as a whole; recorded as a failure of this artifact, it
            // would let the walk run on.
            if (error.reason() == CleanupDecisionReason::enumerationLimit) {
                throw;
            }
            // unsupportedRecipe means that the folder is not an artifact of this recipe, so it is
            // dropped without a report. Other decision errors concern a folder that was recognised
            // but refused, and the user gets to see them.
            if (error.reason() != CleanupDecisionReason::unsupportedRecipe) {
                failure(artifact, error, Failure::refusal);
            }
            return;
        } catch (const Error& error) {
            failure(artifact, error, Failure::refusal);
            return;
        }
        // Hands over the metadata read before the validation. If the folder is replaced in the
        // meantime, the recorded inode no longer fits and the later root comparison in
        // validateNode fails.
        offer(artifact, project, *metadata);
    }

    std::vector<Target> takeResult() { return std::move(m_result); }

private:
    // Says at which step the error arose: while reading the metadata, or in the validation
    // afterwards.
    enum class Failure { read, refusal };

    bool onBoundary(const Metadata& metadata) const {
        return metadata.device == m_boundaryDevice && metadata.mountID == m_boundaryMountID;
    }

    void offer(const URL& artifact, const std::string& project, const Metadata& metadata) {
        // For a project folder "shop" the item is shown as "Flutter / shop".
        const std::string name = "Flutter / " + project;
        // Stricter than a browser cache: a fresh artifact has to be selected and open handles are
        // judged strictly. Symbolic links are allowed as entries, and permitsKnownSensitive
        // excuses no sensitive name for this kind.
        CleanupRecipeContext context{
            .kind = CleanupRecipeContext::Kind::projectArtifact,
            .root = artifact,
            .owner = {},
            .allowsFresh = true,
            .rootMetadata = metadata,
            .boundaryDevice = m_boundaryDevice,
            .boundaryMountID = m_boundaryMountID,
            .producer = std::nullopt,
            .freshPolicy = CleanupRecipeContext::FreshPolicy::requiresSelection,
            .allowsSymlinkEntries = true,
            .displayName = name,
            .recreationNote = std::string(texts::worktreeArtifactsNote),
            .allowsCacheDatabase = false,
            .requiresBareRepository = false,
            .handlePolicy = CleanupRecipeContext::HandlePolicy::strict,
        };
        m_result.push_back({.url = artifact,
                            .category = CleanupCategory::projectArtifacts,
                            .owner = std::nullopt,
                            .context = std::move(context),
                            .minimumAge = CleanupRecipeCatalog::rules::failureMinimumAge,
                            .ownerName = name,
                            .recreationNote = std::string(texts::worktreeArtifactsNote),
                            .eligibilityOverride = std::nullopt,
                            .decisionReason = std::nullopt,
                            .measurementPolicy = Target::MeasurementPolicy::measure,
                            .accessIntent = Target::AccessIntent::candidate});
    }

    // A read failure and a refusal by the system make the item unavailable; a shared
    // or protected chain keeps it, unmeasured and unread.
    void failure(const URL& artifact, const Error& error, Failure kind) {
        const std::string description = error.what();
        const bool refused = CleanupAccessError::path(error, artifact).has_value();
        // Three conditions must hold for a protected item: the error came from the validation, it
        // is not a denied access, and it is a CleanupDecisionError. A CoreError from the
        // validation therefore gives an unavailable item, as does any read failure.
        const bool kept = kind == Failure::refusal && !refused &&
                          dynamic_cast<const CleanupDecisionError*>(&error) != nullptr;
        // The three choices based on kept belong together: a protected item is neither measured
        // nor a candidate for access. The reason is reduced to accessDenied or unsafeFilesystem;
        // the original error text survives in the description.
        m_result.push_back(
            {.url = artifact,
             .category = CleanupCategory::projectArtifacts,
             .owner = std::nullopt,
             .context = std::nullopt,
             .minimumAge = CleanupRecipeCatalog::rules::failureMinimumAge,
             .ownerName = std::nullopt,
             .recreationNote = description,
             .eligibilityOverride = kept ? CleanupEligibility::protected_(description)
                                         : CleanupEligibility::unavailable(description),
             .decisionReason =
                 refused ? CleanupDecisionReason::accessDenied : CleanupDecisionReason::unsafeFilesystem,
             .measurementPolicy = kept ? Target::MeasurementPolicy::skip : Target::MeasurementPolicy::measure,
             .accessIntent = kept ? Target::AccessIntent::none : Target::AccessIntent::candidate});
    }

    const CleanupConfiguration& m_configuration;
    const std::uint64_t m_boundaryDevice;
    const std::uint64_t m_boundaryMountID;
    CleanupTraversalBudget* const m_budget;
    std::vector<Target> m_result;
};

} // namespace

std::optional<std::vector<CleanupRecipeTarget>>
targets(const CleanupRecipeRoot& root, const CleanupConfiguration& configuration,
        std::uint64_t boundaryDevice, std::uint64_t boundaryMountID, CleanupTraversalBudget* budget,
        std::stop_token stop) {
    // No value tells the caller that this root belongs to another recipe; an empty vector means
    // that nothing was found here.
    if (root.url.path() != worktreeRoot(configuration).path()) {
        return std::nullopt;
    }
    namespace rules = CleanupRecipeCatalog::rules;
    Discovery discovery(configuration, boundaryDevice, boundaryMountID, budget);
    for (const auto& worktreeName :
         rules::reportable(CleanupDescriptor::manualRoot(root.url, configuration, budget, stop))) {
        // Placed before the worktree test so that entries skipped by it pass the checkpoint too.
        if (budget != nullptr) {
            budget->checkpoint();
        }
        const URL worktree = root.url.appendingPathComponent(worktreeName);
        // Runs before the folder is listed, so the contents of a folder that is shared or belongs
        // to someone else are not enumerated.
        if (!discovery.isWorktree(optionalMetadata(worktree))) {
            continue;
        }
        for (const auto& projectName :
             rules::reportable(CleanupDescriptor::manualRoot(worktree, configuration, budget, stop))) {
            const URL project = worktree.appendingPathComponent(projectName);
            if (!Discovery::mayBeProject(project)) {
                continue;
            }
            // Gives at most two targets for a project, in the order of artifactNames.
            for (const auto artifactName : artifactNames) {
                discovery.examine(project.appendingPathComponent(artifactName), projectName);
            }
        }
    }
    return discovery.takeResult();
}

} // namespace sorvel::CleanupWorktreeArtifactRecipes
