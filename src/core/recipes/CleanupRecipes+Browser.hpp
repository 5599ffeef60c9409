#pragma once

// The browser roots of the catalog and their targets: the disposable cache folders
// (shader, GPU and code caches, the component cache, completed crash reports) of the
// base folder and of every genuine profile folder. No browser file is read.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include <core/recipes/CleanupRecipeCatalog.hpp>

namespace sorvel {

class CleanupConfiguration;
class CleanupTraversalBudget;

namespace CleanupBrowserRecipes {

// For each layout in table order, its base folder in category `browsers`.
std::vector<CleanupRecipeRoot> roots(const CleanupConfiguration& configuration);

// Absent when the root is not one of the base folders. A missing leaf or profile is
// passed over, an unreadable leaf becomes an unavailable target; a failed listing of
// the base, a profile that exists but is not a safe folder of the user, a budget
// refusal and cancellation fail the whole call.
std::optional<std::vector<CleanupRecipeTarget>>
targets(const CleanupRecipeRoot& root, const CleanupConfiguration& configuration,
        std::uint64_t boundaryDevice, std::uint64_t boundaryMountID, CleanupTraversalBudget* budget,
        std::stop_token stop = {});

} // namespace CleanupBrowserRecipes

} // namespace sorvel
