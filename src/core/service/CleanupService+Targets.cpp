#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <platform/FileStatus.hpp>

namespace sorvel {

namespace {

// Something exists at the path, the final link followed: a root the descriptor read
// refused but that is there is a refusal to report, not a root that vanished.
bool somethingExists(const URL& url) {
    struct stat status {};
    return ::stat(url.path().c_str(), &status) == 0;
}

// Why the root is not the user's own folder that only its owner can change, or is a
// data vault; nothing where it is usable.
std::optional<std::string> rootRefusal(const CleanupDescriptor::Metadata& metadata) {
    if ((metadata.mode & S_IFMT) != S_IFDIR || metadata.uid != ::getuid() ||
        (metadata.mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR) ||
        (metadata.flags & platform::fileflags::UF_DATAVAULT) != 0) {
        return std::string(texts::cacheRootUnsafe);
    }
    return CleanupDescriptor::sharedWriteRefusal(metadata, texts::cacheRootUnsafe);
}

} // namespace

void CleanupService::worktreeExclusionGuard(const CleanupRecipeContext& context,
                                            const std::optional<std::vector<ExclusionRule>>& rules,
                                            const ExclusionLoader& loader) {
    // Each scope reads the rules afresh when none were given: the two tests are two
    // reads of the store, as a rule may change between them.
    exclusionGuard(context.root, ExclusionScope::clean, false, rules, loader);
    exclusionGuard(context.root, ExclusionScope::projects, false, rules, loader);
}

std::vector<CleanupRecipeTarget> CleanupService::recipeTargets(
    const CleanupRecipeRoot& root, const std::vector<ApplicationRecord>& applications,
    const ExclusionLoader& loader, CleanupTraversalBudget* budget, std::stop_token stop) {
    std::optional<CleanupTraversalBudget> ownBudget;
    if (!budget) {
        ownBudget.emplace(m_configuration.maxEnumerationCount(), std::nullopt, m_now,
                          std::string(texts::fileCheckTimedOut), CleanupTraversalBudget::Progress{}, stop);
        budget = &*ownBudget;
    }
    budget->checkpoint();
    if (stop.stop_requested()) {
        throw CancellationError();
    }

    // Only whether the folders down to the parent exist; a link or a refusal on the
    // way is thrown.
    if (!CleanupDescriptor::openParent(root.url, true)) {
        return {};
    }

    CleanupDescriptor::Metadata metadata;
    try {
        metadata = CleanupDescriptor::entryMetadata(root.url);
    } catch (const std::exception& error) {
        if (somethingExists(root.url)) {
            throw;
        }
        if (!CleanupAccessError::path(error, root.url)) {
            return {};
        }
        throw;
    }

    if (std::optional<std::string> refusal = rootRefusal(metadata)) {
        throw CleanupDecisionError(CleanupDecisionReason::unsafeFilesystem, std::move(*refusal));
    }

    // Only a rule at or above the root refuses it; a rule inside it is the targets' to
    // honour.
    if (ExclusionStore::matches(root.url, ExclusionScope::clean, loadExclusionRules(loader), true)) {
        throw CleanupDecisionError(CleanupDecisionReason::excluded, std::string(texts::pathExcluded));
    }

    return CleanupRecipeCatalog::targets(root, m_configuration, applications, metadata.device,
                                         metadata.mountID, budget, stop);
}

} // namespace sorvel
