/*
 * Turns file system entries into cleanup targets, which gather in the Catalog's m_result until
 * takeResult hands them over. A rule gets names from children and passes an entry with its Recipe
 * to add, which checks the Deno protection, then the entry's metadata, and only then builds a full
 * recipe target. Refusals and read failures become protected or unavailable targets, so the user
 * still sees the entry, while an entry that has vanished is dropped quietly. Cancellation and the
 * entry limit are not turned into targets: they leave the listing as exceptions. The budget and
 * the stop token are shared by all steps of one Catalog.
 */
#include <algorithm>
#include <cerrno>

#include <fcntl.h>

#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <core/model/UnicodeScalars.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <core/recipes/CleanupDenoProtection.hpp>
#include <core/recipes/CleanupRecipeCatalog+Rules.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::CleanupRecipeCatalog::rules {

namespace {

using Kind = CleanupRecipeContext::Kind;
using Metadata = CleanupDescriptor::Metadata;

// Splits at "." dropping empty pieces.
std::vector<std::u32string> dottedPieces(const std::u32string& name) {
    // "com..example.app." gives the three pieces com, example and app, so doubled or trailing dots
    // do not raise the count.
    std::vector<std::u32string> pieces;
    std::u32string current;
    for (const char32_t scalar : name) {
        if (scalar == U'.') {
            if (!current.empty()) {
                pieces.push_back(std::move(current));
            }
            // Needed after the move above, which leaves the string in an unspecified state; the
            // next piece must start empty.
            current.clear();
        } else {
            current.push_back(scalar);
        }
    }
    if (!current.empty()) {
        pieces.push_back(std::move(current));
    }
    return pieces;
}

// Letters and digits are judged by Unicode, not ASCII, so accented letters pass while "_" and a
// space fail.
bool bundleCharacter(char32_t scalar) {
    return scalar == U'-' || unicode::isLetter(scalar) || unicode::isDecimalDigit(scalar);
}

// The item's last component when it reads like a bundle identifier (three or more
// dotted pieces of letters, digits and "-"), else empty.
std::string bundleLikeName(const URL& item) {
    const std::string name = item.lastPathComponent();
    const auto decoded = unicode::scalars(name);
    // A name that does not decode cannot be judged piece by piece, so it counts as not
    // bundle-like.
    if (!decoded) {
        return {};
    }
    const auto pieces = dottedPieces(*decoded);
    // "com.example.app" has three pieces and passes, "example.app" has two and fails, and
    // "com.my_app.tool" fails on the underscore. The name is returned as it was spelled, not
    // rebuilt from the pieces.
    const bool bundleLike =
        pieces.size() >= 3 && std::ranges::all_of(pieces, [](const std::u32string& piece) {
            return std::ranges::all_of(piece, bundleCharacter);
        });
    return bundleLike ? name : std::string();
}

} // namespace

// Tests the most specific meaning first: an error that is neither a refused access nor a decision
// falls through to the general file system reason.
CleanupDecisionReason failureReason(const std::exception& error) {
    if (dynamic_cast<const CleanupAccessError*>(&error) != nullptr) {
        return CleanupDecisionReason::accessDenied;
    }
    if (const auto* decision = dynamic_cast<const CleanupDecisionError*>(&error)) {
        return decision->reason();
    }
    return CleanupDecisionReason::unsafeFilesystem;
}

bool missing(const URL& url) {
    try {
        static_cast<void>(platform::statusAt(AT_FDCWD, url.path()));
        return false;
    } catch (const platform::SystemCallError& error) {
        // Only ENOENT proves absence. Any other code, such as EACCES, leaves the question open and
        // gives false, so callers report the entry instead of dropping it.
        return error.code() == ENOENT;
    }
}

std::vector<std::string> reportable(std::vector<std::string> names) {
    std::erase_if(names, [](const std::string& name) { return !unicode::isValidUTF8(name); });
    return names;
}

// The root, configuration, applications and budget are kept as references, so they must outlive
// the Catalog; only the stop token and the two numbers are its own.
Catalog::Catalog(const CleanupRecipeRoot& root, const CleanupConfiguration& configuration,
                 const std::vector<ApplicationRecord>& applications, std::uint64_t boundaryDevice,
                 std::uint64_t boundaryMountID, CleanupTraversalBudget& budget, std::stop_token stop)
    : m_root(root), m_configuration(configuration), m_applications(applications),
      m_boundaryDevice(boundaryDevice), m_boundaryMountID(boundaryMountID), m_budget(budget),
      m_stop(std::move(stop)) {
}

void Catalog::checkpoint() {
    m_budget.checkpoint();
}

std::optional<ApplicationRecord> Catalog::application(std::string_view bundleIdentifier) const {
    const auto found =
        std::ranges::find(m_applications, bundleIdentifier, &ApplicationRecord::bundleIdentifier);
    // Hands back a copy, so a target's owner does not depend on the application list.
    return found != m_applications.end() ? std::optional(*found) : std::nullopt;
}

void Catalog::protect(const URL& item, std::optional<std::string> ownerName, std::string_view text,
                      CleanupDecisionReason reason, CleanupRecipeTarget::AccessIntent intent) {
    // The same text serves as the note and as the reason for protection. The age is the fixed
    // failure age, not the configured cache age.
    m_result.push_back({.url = item,
                        .category = m_root.category,
                        .owner = std::nullopt,
                        .context = std::nullopt,
                        .minimumAge = failureMinimumAge,
                        .ownerName = std::move(ownerName),
                        .recreationNote = std::string(text),
                        .eligibilityOverride = CleanupEligibility::protected_(std::string(text)),
                        .decisionReason = reason,
                        .measurementPolicy = CleanupRecipeTarget::MeasurementPolicy::skip,
                        .accessIntent = intent});
}

void Catalog::unavailable(const URL& item, std::optional<std::string> ownerName,
                          const std::exception& error) {
    // The error's own message becomes the eligibility text and the note stays empty. Unlike a
    // protected target, this one remains a measured candidate.
    m_result.push_back({.url = item,
                        .category = m_root.category,
                        .owner = std::nullopt,
                        .context = std::nullopt,
                        .minimumAge = failureMinimumAge,
                        .ownerName = std::move(ownerName),
                        .recreationNote = {},
                        .eligibilityOverride = CleanupEligibility::unavailable(error.what()),
                        .decisionReason = failureReason(error),
                        .measurementPolicy = CleanupRecipeTarget::MeasurementPolicy::measure,
                        .accessIntent = CleanupRecipeTarget::AccessIntent::candidate});
}

void Catalog::add(const URL& item, const Recipe& recipe) {
    checkpoint();
    const std::size_t before = m_result.size();
    addTarget(item, recipe);
    // addTarget may append nothing, for example for a vanished item. Without the size check the
    // shown name would then land on the previous item's target, or on back() of an empty vector.
    if (recipe.shownName && m_result.size() > before) {
        m_result.back().shownName = recipe.shownName;
    }
}

void Catalog::addTarget(const URL& item, const Recipe& recipe) {
    // Both conditions must hold: a user cache recipe under a root of another category is not
    // generic. The flag decides whether an unconfirmed Deno directory blocks the item, and later
    // whether its context allows cache databases.
    const bool genericCache = recipe.kind == Kind::userCache && m_root.category == CleanupCategory::caches;
    try {
        CleanupDenoProtection::validate(item, std::nullopt, m_configuration, genericCache);
    } catch (const CleanupDecisionError& refusal) {
        // This check runs before any metadata is read. The refusal's message is what makes the
        // target protected, and the target is measured but stays inventoryOnly.
        m_result.push_back({.url = item,
                            .category = m_root.category,
                            .owner = std::nullopt,
                            .context = std::nullopt,
                            .minimumAge = failureMinimumAge,
                            .ownerName = recipe.name,
                            .recreationNote = std::string(texts::denoDataKept),
                            .eligibilityOverride = CleanupEligibility::protected_(refusal.what()),
                            .decisionReason = CleanupDecisionReason::sensitiveData,
                            .measurementPolicy = CleanupRecipeTarget::MeasurementPolicy::measure,
                            .accessIntent = CleanupRecipeTarget::AccessIntent::inventoryOnly});
        return;
    }

    Metadata metadata;
    try {
        metadata = CleanupDescriptor::entryMetadata(item);
    } catch (const CancellationError&) {
        throw;
    } catch (const Error& error) {
        // The item may disappear between its listing and this look; that is no problem to report,
        // so nothing is appended.
        if (!missing(item)) {
            unavailable(item, recipe.name, error);
        }
        return;
    }
    // A user cache may be a single file, and an item with a context root may be a file inside it.
    // Any other item acts as its own root and therefore has to be a folder.
    if (recipe.kind != Kind::userCache && !recipe.contextRoot && !metadata.isDirectory()) {
        protect(item, recipe.name, texts::plainCacheFolderRequired);
        return;
    }
    // Read outside the try above, so a context root that cannot be read fails the call instead of
    // marking the item unavailable.
    const Metadata rootMetadata =
        recipe.contextRoot ? CleanupDescriptor::entryMetadata(*recipe.contextRoot) : metadata;

    // The context's owner is picked in order: the recipe's application, the fixed Codex
    // identifier, then the item's bundle-like name. A folder named "pip" with neither of the first
    // two gets an empty owner.
    const std::string bundleName = bundleLikeName(item);
    std::string contextOwner = bundleName;
    if (recipe.owner) {
        contextOwner = recipe.owner->bundleIdentifier;
    } else if (recipe.kind == Kind::codex) {
        contextOwner = "com.openai.codex";
    }
    CleanupCategory category = m_root.category;
    if (m_root.category == CleanupCategory::caches) {
        // Only the recipe's owner or the bundle-like name counts here, not the Codex identifier
        // set above. Items of roots in other categories keep the root's category.
        const std::string& identifier = recipe.owner ? recipe.owner->bundleIdentifier : bundleName;
        category = CleanupRecipes::browserOwners().contains(identifier) ? CleanupCategory::browsers
                                                                        : CleanupCategory::caches;
    }
    std::optional<std::string> ownerName = recipe.name;
    if (!ownerName && recipe.owner) {
        // The application's name fills in only the target's ownerName; the context's displayName
        // below stays as the recipe gave it, possibly absent.
        ownerName = recipe.owner->name;
    }

    // The root and rootMetadata must describe the same object: both come from the context root
    // when there is one, else both from the item.
    CleanupRecipeContext context{
        .kind = recipe.kind,
        .root = recipe.contextRoot.value_or(item),
        .owner = std::move(contextOwner),
        .allowsFresh = recipe.fresh != CleanupRecipeContext::FreshPolicy::protected_,
        .rootMetadata = rootMetadata,
        .boundaryDevice = m_boundaryDevice,
        .boundaryMountID = m_boundaryMountID,
        .producer = recipe.producer,
        .freshPolicy = recipe.fresh,
        .allowsSymlinkEntries = recipe.links,
        .displayName = recipe.name,
        .recreationNote = std::string(recipe.note.value_or(texts::cacheRecreated)),
        .allowsCacheDatabase = genericCache,
        .requiresBareRepository = recipe.requiresBareRepository,
        .handlePolicy = recipe.handlePolicy,
        .deletionRemains = recipe.deletionRemains,
        .deletedName = recipe.deletedName,
    };
    // No eligibility or reason is fixed here, unlike in the failure targets. An age of zero in the
    // recipe counts as given, so it replaces the configured cache age.
    m_result.push_back({.url = item,
                        .category = category,
                        .owner = recipe.owner,
                        .context = std::move(context),
                        .minimumAge = recipe.age.value_or(m_configuration.cacheMinimumAge()),
                        .ownerName = std::move(ownerName),
                        .recreationNote = std::string(recipe.note.value_or(texts::cacheRecreated)),
                        .eligibilityOverride = std::nullopt,
                        .decisionReason = std::nullopt,
                        .measurementPolicy = CleanupRecipeTarget::MeasurementPolicy::measure,
                        .accessIntent = CleanupRecipeTarget::AccessIntent::candidate});
}

std::optional<std::vector<std::string>> Catalog::listing(const URL& folder) {
    try {
        return reportable(CleanupDescriptor::manualRoot(folder, m_configuration, &m_budget, m_stop));
    } catch (const CancellationError&) {
        throw;
    } catch (const CleanupDecisionError& error) {
        // Reaching the entry limit ends the whole call; turning it into one unavailable folder
        // would let the rules go on as if only that folder had failed.
        if (error.reason() == CleanupDecisionReason::enumerationLimit) {
            throw;
        }
        return reportFailedListing(folder, error);
    } catch (const Error& error) {
        return reportFailedListing(folder, error);
    }
}

std::optional<std::vector<std::string>> Catalog::reportFailedListing(const URL& folder,
                                                                     const std::exception& error) {
    // An empty list means nothing is there, while nullopt means the folder could not be read and
    // has been reported. bare relies on this difference.
    if (missing(folder)) {
        return std::vector<std::string>{};
    }
    unavailable(folder, std::nullopt, error);
    return std::nullopt;
}

std::vector<std::string> Catalog::children(const URL& folder) {
    std::vector<std::string> names = listing(folder).value_or(std::vector<std::string>{});
    // Remains found here are added to the result before the caller handles the names that are
    // left, so no other rule makes a second target of them.
    std::erase_if(names,
                  [&](const std::string& name) { return takeRemains(folder.appendingPathComponent(name)); });
    return names;
}

bool Catalog::takeRemains(const URL& entry) {
    // The name test costs no disk access, so ordinary entries leave before the budget is touched
    // or the entry is inspected.
    if (!CleanupDescriptor::quarantineNameForm(entry.lastPathComponent())) {
        return false;
    }
    checkpoint();
    const std::optional<CleanupDescriptor::Remains> remains = CleanupDescriptor::remainsAt(entry, m_stop);
    if (!remains) {
        // Not provably remains: the rules judge it as any other entry.
        return false;
    }
    // The explicit zero age keeps the configured cache age from applying. The entry still passes
    // through add, so the Deno protection and the folder check can turn it into a protected
    // target.
    add(entry, {.kind = Kind::toolCache,
                .fresh = CleanupRecipeContext::FreshPolicy::recommended,
                .name = "Sorvel",
                .age = CleanupConfiguration::Age(0),
                .handlePolicy = CleanupRecipeContext::HandlePolicy::manualSelectionForUnverified,
                .note = texts::interruptedDeletionRemains,
                .deletionRemains = true,
                .deletedName = remains->deletedName,
                .shownName = remains->shownName()});
    // The entry counts as taken whatever add made of it, even if it vanished meanwhile and no
    // target was appended.
    return true;
}

Catalog::BareTest Catalog::bare(const URL& folder) {
    checkpoint();
    // Failures other than cancellation become nullopt, which the tests below treat as "not bare"
    // without reporting the item.
    const auto metadataOf = [](const URL& url) -> std::optional<Metadata> {
        try {
            return CleanupDescriptor::entryMetadata(url);
        } catch (const CancellationError&) {
            throw;
        } catch (const Error&) {
            return std::nullopt;
        }
    };
    const auto own = metadataOf(folder);
    if (!own || !own->isDirectory()) {
        return BareTest::notBare;
    }
    const auto names = listing(folder);
    if (!names) {
        return BareTest::unlisted;
    }
    // Checked before the markers, because a folder with a ".git" entry may hold a working copy
    // even if it also has every marker.
    if (std::ranges::find(*names, ".git") != names->end()) {
        return BareTest::notBare;
    }
    for (const auto& marker : CleanupRecipes::bareRepositoryMarkerNames()) {
        checkpoint();
        const auto metadata = metadataOf(folder.appendingPathComponent(marker));
        // A linked marker proves nothing about this folder, since its content lies elsewhere.
        if (!metadata || metadata->isSymbolicLink()) {
            return BareTest::notBare;
        }
        const bool folderMarker = marker == "objects" || marker == "refs";
        // "objects" and "refs" must be folders; every other marker must be a regular file with
        // exactly one hard link. A marker file with two links fails, as the same file is also
        // reachable under another name.
        if (folderMarker ? !metadata->isDirectory() : !(metadata->isRegularFile() && metadata->links == 1)) {
            return BareTest::notBare;
        }
    }
    return BareTest::bare;
}

} // namespace sorvel::CleanupRecipeCatalog::rules
