#pragma once

// The catalog of the fixed-target cleanup: every place where it looks for the current
// user (the recipe roots, always the same 21 in the same order) and the decision
// table that turns one root into the items the scan judges (the recipe targets).
//
// Discovery reads folder listings and metadata only, through the descriptor layer;
// it opens no file for reading and deletes nothing. A missing entry is passed over
// silently, an existing entry that cannot be read becomes an unavailable target, and
// an item the catalog protects itself is reported with the reason it stays.

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/Models.hpp>
#include <core/model/URL.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>

namespace sorvel {

class CleanupTraversalBudget;

// One place to look.
struct CleanupRecipeRoot {
    URL url;
    // What is found there is reported in this category unless a rule gives another.
    CleanupCategory category;
};

// One item the scan will judge, with everything the catalog decided about it.
struct CleanupRecipeTarget {
    enum class MeasurementPolicy { measure, skip };
    enum class AccessIntent {
        candidate,     // may become a deletable candidate; access preparation walks it
        inventoryOnly, // only listed (protected or unreadable); never walked
        none           // listed without any of its contents being read
    };

    URL url;
    CleanupCategory category;
    std::optional<ApplicationRecord> owner;
    // Absent for an item the catalog protects itself or could not read.
    std::optional<CleanupRecipeContext> context;
    CleanupConfiguration::Age minimumAge;
    std::optional<std::string> ownerName;
    std::string recreationNote; // may be empty
    // When present, the eligibility the item is reported with, decided here.
    std::optional<CleanupEligibility> eligibilityOverride;
    std::optional<CleanupDecisionReason> decisionReason;
    MeasurementPolicy measurementPolicy;
    AccessIntent accessIntent;
    // The name the item is shown by, when it is not its last component: what an
    // interrupted deletion left is named by what was being deleted.
    std::optional<std::string> shownName{};
};

namespace texts {
inline constexpr std::string_view cacheRecreated = "Кэш будет создан заново при следующем использовании";
inline constexpr std::string_view mediaLibraryKept = "Личные данные медиатеки сохраняются без чтения";
inline constexpr std::string_view pnpmStoreKept = "Хранилище pnpm очищается только командой владельца prune";
inline constexpr std::string_view statefulCacheKept = "Кэш содержит состояние или личные данные";
inline constexpr std::string_view denoDataKept = "Постоянные данные Deno сохраняются";
inline constexpr std::string_view plainCacheFolderRequired = "Рецепт требует обычную папку кэша";

inline constexpr std::string_view packageCheckoutsKept = "Рабочие копии пакетов сохраняются";
inline constexpr std::string_view packageDataUnconfirmed =
    "Нет подтверждённого рецепта для этих данных пакетов";
inline constexpr std::string_view swiftPackageDataKept =
    "Неизвестные данные Swift Package Manager сохраняются";
inline constexpr std::string_view manifestDataKept = "Неизвестные данные манифестов сохраняются";
inline constexpr std::string_view npmDataKept = "Настройки и неизвестные данные npm сохраняются";
inline constexpr std::string_view gradleDependenciesKept = "Кэш зависимостей Gradle сохраняется";
inline constexpr std::string_view gradleStateKept = "Состояние и процессы Gradle сохраняются";
inline constexpr std::string_view homebrewStateKept = "Состояние Homebrew сохраняется";
inline constexpr std::string_view pipDataKept = "Неизвестные данные pip сохраняются";
inline constexpr std::string_view interruptedDeletionRemains = "Остаток прерванного удаления";
inline constexpr std::string_view deletionInProgress = "Удаление ещё идёт";
inline constexpr std::string_view codexCacheLimited =
    "Поддерживаются только Cache и Code Cache известных профилей";
} // namespace texts

namespace CleanupRecipeCatalog {

// Every root, whether it exists or not, in the catalog's fixed order: the Library
// caches and logs, the developer folders, the temporary folder, the tool folders of
// the home, the agent worktrees and the five browser data folders.
std::vector<CleanupRecipeRoot> roots(const CleanupConfiguration& configuration);

// The targets of one root, in order. Every walk stays on the boundary file system
// (device and mount id); the caller takes both from the metadata of the root it
// scans. Without a budget one is made with the configuration's entry limit and no
// deadline. Fails, returning nothing, on cancellation, a budget refusal, a failed
// listing of the root itself, or a failed recipe of the worktree or browser roots.
std::vector<CleanupRecipeTarget> targets(const CleanupRecipeRoot& root,
                                         const CleanupConfiguration& configuration,
                                         const std::vector<ApplicationRecord>& applications,
                                         std::uint64_t boundaryDevice, std::uint64_t boundaryMountID,
                                         CleanupTraversalBudget* budget, std::stop_token stop = {});

// The cache folders of the media library and music services, never read.
const std::set<std::string>& mediaLibraryCacheNames();
// The same names lower-cased, for a test that ignores letter case.
const std::set<std::string>& normalizedMediaLibraryCacheNames();

} // namespace CleanupRecipeCatalog

} // namespace sorvel
