#pragma once

// The agent-worktree root of the catalog and its targets: the Flutter build outputs
// (".dart_tool" and "build") of the projects in private agent worktrees, each offered
// only after validation proved where it lies.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/recipes/CleanupWorktreeArtifacts.hpp>

namespace sorvel {

class CleanupConfiguration;
class CleanupTraversalBudget;

namespace texts {
inline constexpr std::string_view worktreeArtifactsNote =
    "Артефакты рабочего проекта: после удаления потребуется пересборка";
} // namespace texts

namespace CleanupWorktreeArtifactRecipes {

// Absent when the root is not the worktree root. Entries that are not private
// folders of the user, and folders that are not Flutter build outputs, are passed
// over without a report. Failed listings of the worktree root or a worktree folder,
// a failed read of a worktree entry, a budget refusal and cancellation fail the
// whole call.
std::optional<std::vector<CleanupRecipeTarget>>
targets(const CleanupRecipeRoot& root, const CleanupConfiguration& configuration,
        std::uint64_t boundaryDevice, std::uint64_t boundaryMountID, CleanupTraversalBudget* budget,
        std::stop_token stop = {});

} // namespace CleanupWorktreeArtifactRecipes

} // namespace sorvel
