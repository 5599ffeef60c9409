/*
 * Lists the places a cleanup looks at and turns one of them into targets. A root is first offered
 * to the worktree and browser recipes; only if both decline is it listed, and each name then
 * passes the overlap check, the check for remains of an interrupted deletion, and dispatch.
 * Dispatch protects media library data first, then tries the tool rules, and leaves what remains
 * to the generic rule. All decisions gather in one Catalog, whose result is taken once after the
 * last name.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Sensitive.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/PathSpelling.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupRecipeCatalog+Rules.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/recipes/CleanupRecipes+Browser.hpp>
#include <core/recipes/CleanupRecipes+Worktree.hpp>
#include <core/recipes/CleanupWorktreeArtifacts.hpp>

namespace sorvel::CleanupRecipeCatalog {

namespace {

using namespace std::string_view_literals;
using Kind = CleanupRecipeContext::Kind;
using FreshPolicy = CleanupRecipeContext::FreshPolicy;
using HandlePolicy = CleanupRecipeContext::HandlePolicy;

// Roots 3 to 10, below the Library folder on every platform (there is no Xcode here,
// so they are simply absent). Roots 1, 2 and 11 come from the configuration's folders
// by role.
constexpr std::array developerLibraryRoots{
    "Developer/Xcode/DerivedData"sv,        "Developer/Xcode/Products"sv,
    "Developer/Xcode/DocumentationCache"sv, "Developer/Xcode/DocumentationIndex"sv,
    "Developer/Xcode/iOS Device Logs"sv,    "Developer/Xcode/watchOS Device Logs"sv,
    "Developer/CoreSimulator/Caches"sv,     "Developer/CoreSimulator/Devices"sv,
};

// Dispatch recognises these roots by their last component, so a changed entry needs the matching
// change there. Otherwise its children would fall through to the rule for Xcode folders, because
// these roots carry the developer category.
constexpr std::array homeRoots{".npm"sv, ".gradle"sv, ".cache/swift-package-manager"sv};

// Compared with the whole lower-cased name.
constexpr std::array statefulCacheIdentifiers{
    "pypoetry"sv,
    "app.cotypist.cotypist"sv,
    "com.displaylink.displaylinkuseragent"sv,
    "com.lasersoft-imaging.silverfast9"sv,
    "com.lasersoft-imaging.silverfast-9-installer"sv,
    "com.apple.containermanagerd"sv,
    "com.apple.homed"sv,
    "com.apple.ap.adprivacyd"sv,
    "familycircle"sv,
    "com.apple.homekit"sv,
    "com.apple.workflowkit.backgroundshortcutrunner.shortcutssandboxcache"sv,
    "com.apple.siriactionsd.shortcutssandboxcache"sv,
    "gippseudonymousid"sv,
    "cctclearcutlogger"sv,
    // Downloaded models of the machine-learning libraries, which keep them in the
    // XDG cache folder on this platform: the same "model" caches as the fragment
    // below keeps, under names that do not contain it.
    "huggingface"sv,
    "torch"sv,
};

// Searched in the lower-cased name.
constexpr std::array statefulCacheFragments{
    "amnezia"sv,
    "deno"sv,
    "pnpm"sv,
    "model"sv,
    "e5rt"sv,
    "playwright"sv,
    "fontregistry"sv,
    "spotlight"sv,
    "cloudkit"sv,
    "offline"sv,
    "wallpaper"sv,
    "idleassetsd"sv,
    "adobe"sv,
    "com.apple.coreaudio"sv,
    "com.apple.audio."sv,
    "coreaudiod"sv,
};

// Both sides are brought to the same lexical form first, so the comparison does not depend on how
// each URL was spelled.
bool samePath(const URL& left, const URL& right) {
    return PathSpelling::lexicalURL(left).path() == PathSpelling::lexicalURL(right).path();
}

// One match of the three tests is enough. The sensitive test gets the name as spelled, the tables
// get it lower-cased, so a table entry with a capital letter would never match. "PyPoetry" matches
// an identifier, whereas "pypoetry-old" is no match in that table; "ms-playwright" matches by
// fragment. Fragments also catch unrelated names, such as "denoiser" through "deno", and such a
// match errs towards keeping.
bool stateful(const std::string& name) {
    const std::string lower = unicode::lowercased(name);
    return CleanupDescriptor::sensitive(name) ||
           std::ranges::find(statefulCacheIdentifiers, lower) != statefulCacheIdentifiers.end() ||
           std::ranges::any_of(statefulCacheFragments, [&](std::string_view fragment) {
               return lower.find(fragment) != std::string::npos;
           });
}

// Applies only to direct children of the configured caches and temporary folders; category and
// path must both agree. In the caches root the name table decides, and in the temporary root a
// single name counts. Letter case is ignored in both.
bool mediaLibraryData(const rules::Catalog& catalog, const std::string& name) {
    const CleanupRecipeRoot& root = catalog.root();
    const std::string lower = unicode::lowercased(name);
    if (root.category == CleanupCategory::caches && samePath(root.url, catalog.configuration().cachesURL())) {
        return normalizedMediaLibraryCacheNames().contains(lower);
    }
    return root.category == CleanupCategory::temporary &&
           samePath(root.url, catalog.configuration().temporaryURL()) && lower == "itunescloudd";
}

// Everything the tool rules do not claim: the Caches, Logs and temporary roots.
void genericRule(rules::Catalog& catalog, const URL& child, const std::string& name) {
    // Stateful names are turned away before anything is offered. The pnpm fragment is in the table
    // above, so every name containing it arrives in this branch and gets the pnpm reason instead
    // of the general one.
    if (stateful(name)) {
        const bool pnpm = unicode::lowercased(name).find("pnpm") != std::string::npos;
        catalog.protect(child, std::nullopt, pnpm ? texts::pnpmStoreKept : texts::statefulCacheKept);
        return;
    }
    const CleanupCategory category = catalog.root().category;
    const CleanupConfiguration& configuration = catalog.configuration();
    const bool temporary = category == CleanupCategory::temporary;
    const bool logs = category == CleanupCategory::logs;
    // Only the CoreSimulator folder in the logs has a known producer here; other entries leave it
    // empty.
    const auto producer =
        logs && name == "CoreSimulator" ? std::optional(CleanupCacheProducer::simulator) : std::nullopt;
    // The minimum age follows the root's category: logs, temporary files, and the cache age for
    // whatever is left.
    const auto age = logs        ? configuration.logMinimumAge()
                     : temporary ? configuration.temporaryMinimumAge()
                                 : configuration.cacheMinimumAge();
    // The child's name doubles as the key for finding the owning application. Temporary entries
    // get the protected fresh policy, and only the caches category gets manual selection for
    // unverified entries; logs and temporary files are handled strictly.
    catalog.add(child, {.kind = Kind::userCache,
                        .producer = producer,
                        .fresh = temporary ? FreshPolicy::protected_ : FreshPolicy::recommended,
                        .owner = catalog.application(name),
                        .age = age,
                        .handlePolicy = category == CleanupCategory::caches
                                            ? HandlePolicy::manualSelectionForUnverified
                                            : HandlePolicy::strict});
}

// The order of the tests matters, because the first match decides and each child goes to one rule
// only.
void dispatch(rules::Catalog& catalog, const URL& child, const std::string& name) {
    const CleanupRecipeRoot& root = catalog.root();
    // Comes before every other rule so that none of them can list or offer media data. The access
    // intent none keeps the entry in the report without its contents being read.
    if (mediaLibraryData(catalog, name)) {
        catalog.protect(child, std::nullopt, texts::mediaLibraryKept, CleanupDecisionReason::sensitiveData,
                        CleanupRecipeTarget::AccessIntent::none);
        return;
    }
    // The last component is tested before the category: the npm, Gradle and Swift package roots
    // are developer roots too and would otherwise be taken for Xcode folders.
    const std::string last = root.url.lastPathComponent();
    if (last == "pnpm") {
        rules::pnpmStore(catalog, child);
    } else if (last == "swift-package-manager") {
        rules::swiftPackageManagerHome(catalog, child, name);
    } else if (last == ".npm") {
        rules::npmFolder(catalog, child, name);
    } else if (last == ".gradle") {
        rules::gradleFolder(catalog, child, name);
    } else if (root.category == CleanupCategory::developer) {
        // Both conditions are needed, since a folder called Devices elsewhere is not a set of
        // simulators.
        if (root.url.path().find("/Developer/CoreSimulator/") != std::string::npos && last == "Devices") {
            rules::simulatorDevice(catalog, child, name);
        } else {
            rules::developerFolder(catalog, child);
        }
    } else if (root.category != CleanupCategory::caches || !rules::knownToolCache(catalog, child, name)) {
        // Logs and temporary roots arrive here without the tool rules being asked. For a caches
        // root knownToolCache runs first, and since it records decisions as it goes, it must not
        // be called merely as a test.
        genericRule(catalog, child, name);
    }
}

// The places a child of `root` must not be listed for. The caches root holds other
// roots on this platform (the Swift Package Manager folder lies in the XDG cache
// folder) and Sorvel's own cache folder: a child that is another root or holds one
// is that root's to list, and one that is, holds or lies in a folder of Sorvel's own
// is never offered. Every other root passes nothing over.
class PassedOver {
public:
    PassedOver(const CleanupRecipeRoot& root, const CleanupConfiguration& configuration) {
        // Leaving early keeps both lists empty, and the call operator then answers false for every
        // child.
        if (root.category != CleanupCategory::caches || !samePath(root.url, configuration.cachesURL())) {
            return;
        }
        for (const CleanupRecipeRoot& other : roots(configuration)) {
            if (!samePath(other.url, root.url)) {
                m_roots.push_back(PathSpelling::lexicalURL(other.url));
            }
        }
        m_own = configuration.ownFolders();
    }

    // The argument order carries the meaning: liesAtOrBelow(a, b) asks whether a is b or lies
    // inside it. For other roots only that direction is tested. With a caches root of ~/.cache,
    // the child swift-package-manager is passed over because it is itself a root. Own folders are
    // tested in both directions, so a child inside one is excluded as well.
    bool operator()(const URL& child) const {
        const URL lexical = PathSpelling::lexicalURL(child);
        return std::ranges::any_of(
                   m_roots,
                   [&](const URL& other) { return CleanupRecipes::liesAtOrBelow(other, lexical); }) ||
               std::ranges::any_of(m_own, [&](const URL& own) {
                   return CleanupRecipes::liesAtOrBelow(own, lexical) ||
                          CleanupRecipes::liesAtOrBelow(lexical, own);
               });
    }

private:
    std::vector<URL> m_roots;
    std::vector<URL> m_own;
};

} // namespace

// Existence is not checked here. The count is two for caches and logs, eight developer folders,
// pnpm, temporary, three home folders, the worktrees and five browser folders, 21 in all. The
// order of the push_back calls is the catalog's fixed order, so a new root belongs where it should
// appear in that order.
std::vector<CleanupRecipeRoot> roots(const CleanupConfiguration& configuration) {
    std::vector<CleanupRecipeRoot> result;
    result.push_back({configuration.cachesURL(), CleanupCategory::caches});
    result.push_back({configuration.logsURL(), CleanupCategory::logs});
    for (const auto path : developerLibraryRoots) {
        result.push_back(
            {configuration.libraryURL().appendingPathComponent(path, true), CleanupCategory::developer});
    }
    result.push_back({configuration.pnpmHomeURL(), CleanupCategory::developer});
    result.push_back({configuration.temporaryURL(), CleanupCategory::temporary});
    for (const auto path : homeRoots) {
        result.push_back(
            {configuration.homeURL().appendingPathComponent(path, true), CleanupCategory::developer});
    }
    result.push_back(
        {CleanupWorktreeArtifactRecipes::worktreeRoot(configuration), CleanupCategory::projectArtifacts});
    for (auto& browser : CleanupBrowserRecipes::roots(configuration)) {
        result.push_back(std::move(browser));
    }
    return result;
}

std::vector<CleanupRecipeTarget> targets(const CleanupRecipeRoot& root,
                                         const CleanupConfiguration& configuration,
                                         const std::vector<ApplicationRecord>& applications,
                                         std::uint64_t boundaryDevice, std::uint64_t boundaryMountID,
                                         CleanupTraversalBudget* budget, std::stop_token stop) {
    // Declared outside the branch because budget may point into it until the function returns.
    std::optional<CleanupTraversalBudget> ownBudget;
    if (budget == nullptr) {
        ownBudget.emplace(configuration.maxEnumerationCount(), std::nullopt, bootClock(),
                          std::string(texts::fileCheckTimedOut), CleanupTraversalBudget::Progress{}, stop);
        budget = &*ownBudget;
    }
    // Runs before the first recipe, so a request already cancelled or out of budget ends before
    // the root is looked at.
    budget->checkpoint();
    // An engaged optional means the recipe owns this root, even if its vector is empty; only an
    // empty optional passes the root on to the next recipe and finally to the listing below.
    if (auto worktree = CleanupWorktreeArtifactRecipes::targets(root, configuration, boundaryDevice,
                                                                boundaryMountID, budget, stop)) {
        return std::move(*worktree);
    }
    if (auto browser = CleanupBrowserRecipes::targets(root, configuration, boundaryDevice, boundaryMountID,
                                                      budget, stop)) {
        return std::move(*browser);
    }
    const auto names =
        rules::reportable(CleanupDescriptor::manualRoot(root.url, configuration, budget, stop));
    rules::Catalog catalog(root, configuration, applications, boundaryDevice, boundaryMountID, *budget, stop);
    // Built once per root rather than per child, as its constructor may assemble the whole list of
    // roots.
    const PassedOver passedOver(root, configuration);
    for (const auto& name : names) {
        catalog.checkpoint();
        const URL child = root.url.appendingPathComponent(name);
        // The overlap check stands first, and its short circuit keeps a child that belongs to
        // another root away from takeRemains. A true answer from takeRemains means the child has
        // been dealt with, so no rule may judge it again.
        if (!passedOver(child) && !catalog.takeRemains(child)) {
            dispatch(catalog, child, name);
        }
    }
    return catalog.takeResult();
}

const std::set<std::string>& mediaLibraryCacheNames() {
    // A function-local static is initialised once, even with several threads, and the returned
    // reference stays valid for later calls. Names keep their original spelling here.
    static const std::set<std::string> table{"com.apple.AMPDevicesAgent",
                                             "com.apple.AMPLibraryAgent",
                                             "com.apple.AppleMediaServices",
                                             "com.apple.MediaCoreUI",
                                             "com.apple.MediaPlayer.RemotePlayerService",
                                             "com.apple.Music",
                                             "com.apple.iTunes",
                                             "com.apple.iTunesCloud",
                                             "com.apple.itunescloudd"};
    return table;
}

// Derived from the table above on first use, so a name is added in one place only. Lookups must
// pass a lower-cased name: "com.apple.AMPLibraryAgent" is stored as "com.apple.amplibraryagent".
const std::set<std::string>& normalizedMediaLibraryCacheNames() {
    static const std::set<std::string> table = [] {
        std::set<std::string> lowered;
        for (const auto& name : mediaLibraryCacheNames()) {
            lowered.insert(unicode::lowercased(name));
        }
        return lowered;
    }();
    return table;
}

} // namespace sorvel::CleanupRecipeCatalog
