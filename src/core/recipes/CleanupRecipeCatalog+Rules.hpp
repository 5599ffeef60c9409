#pragma once

// The working state of one catalog call, shared by the generic rule and the tool
// cache rules: the root being turned into targets, the call's arguments and the
// growing result, with the operations every rule is written in. Internal to the
// catalog.

#include <cstdint>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <core/progress/CleanupConfiguration.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>

namespace sorvel {

class CleanupTraversalBudget;

namespace CleanupRecipeCatalog::rules {

// What a rule asks of one item. Kind, fresh policy and handle policy have no default:
// every rule names them.
struct Recipe {
    CleanupRecipeContext::Kind kind;
    std::optional<CleanupCacheProducer> producer{};
    CleanupRecipeContext::FreshPolicy fresh;
    bool links = false;
    std::optional<std::string> name{};
    std::optional<ApplicationRecord> owner{};
    std::optional<CleanupConfiguration::Age> age{}; // the configuration's cache age when absent
    std::optional<URL> contextRoot{};
    bool requiresBareRepository = false;
    CleanupRecipeContext::HandlePolicy handlePolicy;
    // What the item is offered with; the cache's recreation note when absent.
    std::optional<std::string_view> note{};
    bool deletionRemains = false;
    std::optional<std::string> deletedName{};
    // The row's name, when it is not the item's own.
    std::optional<std::string> shownName{};
};

// Every target the catalog makes for a failure or a protection waits this long.
inline constexpr CleanupConfiguration::Age failureMinimumAge{2'592'000.0};

// accessDenied for a refusal by the system, a decision's own reason, else unsafeFilesystem.
CleanupDecisionReason failureReason(const std::exception& error);

class Catalog {
public:
    Catalog(const CleanupRecipeRoot& root, const CleanupConfiguration& configuration,
            const std::vector<ApplicationRecord>& applications, std::uint64_t boundaryDevice,
            std::uint64_t boundaryMountID, CleanupTraversalBudget& budget, std::stop_token stop);

    const CleanupRecipeRoot& root() const noexcept { return m_root; }
    const CleanupConfiguration& configuration() const noexcept { return m_configuration; }

    void checkpoint();

    // Appends at most one target for the item: a recipe target, a protected target
    // (Deno data, a folder-only recipe item that is not a folder) or an unavailable
    // one; nothing for an item that does not exist. Fails only when the context root
    // cannot be read.
    void add(const URL& item, const Recipe& recipe);

    // The folder's names in listing order, but for the remains of stopped deletions
    // (takeRemains), which become targets of their own. A folder that does not exist
    // has none; one that cannot be listed has none and is reported unavailable.
    // Cancellation and the entry limit fail.
    std::vector<std::string> children(const URL& folder);

    // Whether the entry is what a deletion of this program leaves when it is stopped
    // after making its quarantine (CleanupDescriptor::remainsAt). Such an entry is added
    // as a target offered for deletion with "Остаток прерванного удаления", named by
    // what was being deleted: the user chose to delete what it holds. Anything else,
    // whatever its name, is left to the rules as before.
    bool takeRemains(const URL& entry);

    enum class BareTest { bare, notBare, unlisted };
    // Whether the folder is a bare git repository. `unlisted` when its listing failed
    // and it has been reported unavailable: without the listing nothing proves that it
    // holds no working copy.
    BareTest bare(const URL& folder);

    // A protected target in the root's category: never measured, only listed.
    void protect(const URL& item, std::optional<std::string> ownerName, std::string_view text,
                 CleanupDecisionReason reason = CleanupDecisionReason::unsupportedRecipe,
                 CleanupRecipeTarget::AccessIntent intent = CleanupRecipeTarget::AccessIntent::inventoryOnly);

    // The first installed application with exactly this bundle identifier.
    std::optional<ApplicationRecord> application(std::string_view bundleIdentifier) const;

    std::vector<CleanupRecipeTarget> takeResult() { return std::move(m_result); }

private:
    void addTarget(const URL& item, const Recipe& recipe);
    // The names, or none when the folder exists and could not be listed (reported).
    std::optional<std::vector<std::string>> listing(const URL& folder);
    std::optional<std::vector<std::string>> reportFailedListing(const URL& folder,
                                                                const std::exception& error);
    void unavailable(const URL& item, std::optional<std::string> ownerName, const std::exception& error);

    const CleanupRecipeRoot& m_root;
    const CleanupConfiguration& m_configuration;
    const std::vector<ApplicationRecord>& m_applications;
    const std::uint64_t m_boundaryDevice;
    const std::uint64_t m_boundaryMountID;
    CleanupTraversalBudget& m_budget;
    const std::stop_token m_stop;
    std::vector<CleanupRecipeTarget> m_result;
};

// Whether the URL names nothing (its lstat fails with ENOENT).
bool missing(const URL& url);

// The names that may become targets: a name that is not UTF-8 cannot be shown to the
// user or stored in a report, so the catalog passes it over and never offers it.
std::vector<std::string> reportable(std::vector<std::string> names);

// The tool cache rules, one per root or Caches child they own.
void pnpmStore(Catalog& catalog, const URL& child);
void swiftPackageManagerHome(Catalog& catalog, const URL& child, const std::string& name);
void npmFolder(Catalog& catalog, const URL& child, const std::string& name);
void gradleFolder(Catalog& catalog, const URL& child, const std::string& name);
void simulatorDevice(Catalog& catalog, const URL& child, const std::string& name);
void developerFolder(Catalog& catalog, const URL& child);
// Caches children "org.swift.swiftpm", "Homebrew", "pip", "go-build", "Codex" and
// "com.openai.codex"; false for any other name.
bool knownToolCache(Catalog& catalog, const URL& child, const std::string& name);

} // namespace CleanupRecipeCatalog::rules

} // namespace sorvel
