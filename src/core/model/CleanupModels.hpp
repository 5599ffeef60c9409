/*
 * Defines the data passed between the steps of a cleanup: a scan report holds candidates, and a
 * removal plan holds the candidates to remove beside those skipped, each with a reason. Answers
 * that may need an explanation pair a `kind` with a text and are made through static functions,
 * which leave the text empty where none is needed. Enumerations list their cases a second time in
 * EnumCases, and those lists must be kept in step by hand. Nearly everything here is a plain
 * struct that checks nothing, so whoever fills one must keep its fields consistent.
 */
#pragma once

// The values the cleanup engine speaks in: scan modes, categories, probe answers,
// decision reasons, eligibility, scanned items, reports, plans and refused places.
// Plain values, shared between threads without locking.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <core/model/Date.hpp>
#include <core/model/Json.hpp>
#include <core/model/Models.hpp>
#include <core/model/RawValue.hpp>
#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>
#include <platform/Error.hpp>

namespace sorvel {

enum class CleanupScanMode { smart, files, projects, installers, disk };
template <>
struct EnumCases<CleanupScanMode> {
    // The array's length is deduced from what is listed, so an enumerator left out here still
    // compiles. A new mode needs an entry here and a case in rawValue().
    static constexpr std::array all{CleanupScanMode::smart, CleanupScanMode::files, CleanupScanMode::projects,
                                    CleanupScanMode::installers, CleanupScanMode::disk};
};
std::string_view rawValue(CleanupScanMode mode);

// Declaration order is the order in which the screens list categories.
enum class CleanupCategory {
    caches,
    logs,
    temporary,
    browsers,
    developer,
    leftovers,
    protectedAreas,
    projectArtifacts,
    installers,
    largeFiles
};
template <>
struct EnumCases<CleanupCategory> {
    static constexpr std::array all{CleanupCategory::caches,         CleanupCategory::logs,
                                    CleanupCategory::temporary,      CleanupCategory::browsers,
                                    CleanupCategory::developer,      CleanupCategory::leftovers,
                                    CleanupCategory::protectedAreas, CleanupCategory::projectArtifacts,
                                    CleanupCategory::installers,     CleanupCategory::largeFiles};
};
std::string_view rawValue(CleanupCategory category);

// The answer of one activity probe; `unknown` says in Russian why there is none.
struct CleanupProbeState {
    // The first enumerator is what a value-initialised state holds: CleanupProbeState{} is
    // `unknown` with an empty reason. A plain local declared without braces has an indeterminate
    // `kind`.
    enum class Kind { unknown, inactive, active };

    static CleanupProbeState unknown(std::string reason) { return {Kind::unknown, std::move(reason)}; }
    static CleanupProbeState inactive() { return {Kind::inactive, {}}; }
    static CleanupProbeState active() { return {Kind::active, {}}; }

    // The reason takes part in the comparison, so two `unknown` answers with different texts are
    // unequal. Compare `kind` when only the state matters.
    bool operator==(const CleanupProbeState&) const = default;

    Kind kind;
    std::string reason;
};

// Has two separate ways of giving no answer, unresolvedVnode and unavailable, each with its own
// reason. Code that tests only one of them would take the other for an answer.
struct CleanupHandleObservation {
    enum class Kind { unresolvedVnode, unavailable, inactive, active };

    static CleanupHandleObservation unresolvedVnode(std::string reason) {
        return {Kind::unresolvedVnode, std::move(reason)};
    }
    static CleanupHandleObservation unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason)};
    }
    static CleanupHandleObservation inactive() { return {Kind::inactive, {}}; }
    static CleanupHandleObservation active() { return {Kind::active, {}}; }

    bool operator==(const CleanupHandleObservation&) const = default;

    Kind kind;
    std::string reason;
};

enum class CleanupCacheProducer {
    swiftPackageManager,
    npm,
    pnpm,
    pip,
    homebrew,
    gradle,
    go,
    xcode,
    simulator
};
template <>
struct EnumCases<CleanupCacheProducer> {
    static constexpr std::array all{CleanupCacheProducer::swiftPackageManager,
                                    CleanupCacheProducer::npm,
                                    CleanupCacheProducer::pnpm,
                                    CleanupCacheProducer::pip,
                                    CleanupCacheProducer::homebrew,
                                    CleanupCacheProducer::gradle,
                                    CleanupCacheProducer::go,
                                    CleanupCacheProducer::xcode,
                                    CleanupCacheProducer::simulator};
};

// A new reason has to be added in three places: here, in EnumCases below and in the switch of
// rawValue().
enum class CleanupDecisionReason {
    unknownOwner,
    unsupportedRecipe,
    sensitiveData,
    tooRecent,
    freshRecreatable,
    unverifiedRecreatable,
    unresolvedVnode,
    ownerActive,
    ownerActivityUnknown,
    openHandles,
    handlesUnknown,
    excluded,
    accessDenied,
    unsafeFilesystem,
    changed,
    incompleteScan,
    enumerationLimit
};
template <>
struct EnumCases<CleanupDecisionReason> {
    static constexpr std::array all{CleanupDecisionReason::unknownOwner,
                                    CleanupDecisionReason::unsupportedRecipe,
                                    CleanupDecisionReason::sensitiveData,
                                    CleanupDecisionReason::tooRecent,
                                    CleanupDecisionReason::freshRecreatable,
                                    CleanupDecisionReason::unverifiedRecreatable,
                                    CleanupDecisionReason::unresolvedVnode,
                                    CleanupDecisionReason::ownerActive,
                                    CleanupDecisionReason::ownerActivityUnknown,
                                    CleanupDecisionReason::openHandles,
                                    CleanupDecisionReason::handlesUnknown,
                                    CleanupDecisionReason::excluded,
                                    CleanupDecisionReason::accessDenied,
                                    CleanupDecisionReason::unsafeFilesystem,
                                    CleanupDecisionReason::changed,
                                    CleanupDecisionReason::incompleteScan,
                                    CleanupDecisionReason::enumerationLimit};
};
std::string_view rawValue(CleanupDecisionReason reason);

// Says whether an item may be selected, and why. Three of the four kinds carry a reason;
// `recommended` leaves it empty.
struct CleanupEligibility {
    enum class Kind { requiresSelection, protected_, unavailable, recommended };

    static CleanupEligibility requiresSelection(std::string reason) {
        return {Kind::requiresSelection, std::move(reason)};
    }
    // The trailing underscore is there because `protected` is a C++ keyword.
    static CleanupEligibility protected_(std::string reason) { return {Kind::protected_, std::move(reason)}; }
    static CleanupEligibility unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason)};
    }
    static CleanupEligibility recommended() { return {Kind::recommended, {}}; }

    // Names the kinds that allow selection, so a kind added later cannot be selected until it is
    // listed here.
    bool canSelect() const noexcept { return kind == Kind::requiresSelection || kind == Kind::recommended; }
    bool operator==(const CleanupEligibility&) const = default;

    Kind kind;
    std::string reason;
};

// The outcome for one category of a scan. `complete` alone has no reason to give; a
// value-initialised state is `partial`, not `complete`.
struct CleanupCategoryState {
    enum class Kind { partial, unavailable, failed, complete };

    static CleanupCategoryState partial(std::string reason) { return {Kind::partial, std::move(reason)}; }
    static CleanupCategoryState unavailable(std::string reason) {
        return {Kind::unavailable, std::move(reason)};
    }
    static CleanupCategoryState failed(std::string reason) { return {Kind::failed, std::move(reason)}; }
    static CleanupCategoryState complete() { return {Kind::complete, {}}; }

    bool operator==(const CleanupCategoryState&) const = default;

    Kind kind;
    std::string reason;
};

// Shares projects, installers and disk with CleanupScanMode, but the other names differ: "smart"
// is a mode and no scope, "clean" a scope and no mode.
enum class ExclusionScope { all, clean, projects, installers, disk };
template <>
struct EnumCases<ExclusionScope> {
    static constexpr std::array all{ExclusionScope::all, ExclusionScope::clean, ExclusionScope::projects,
                                    ExclusionScope::installers, ExclusionScope::disk};
};
std::string_view rawValue(ExclusionScope scope);

// One scanned item. Its identity is its lexically normalised path.
struct CleanupCandidate {
    // Note the argument order: `sizeIsPartial` follows `size`; `id` and `name` are
    // derived from `url`.
    CleanupCandidate(const URL& url, CleanupCategory category,
                     std::optional<std::string> ownerBundleIdentifier, std::optional<std::string> ownerName,
                     std::optional<std::uint64_t> size, bool sizeIsPartial, std::optional<Date> modifiedAt,
                     std::string recreationNote, bool containsPersonalData, CleanupEligibility eligibility,
                     std::optional<CleanupDecisionReason> decisionReason);

    // Copied from the path of `url` once, in the constructor. Assigning `url` later leaves this
    // unchanged, so the two must be changed together.
    std::string id;
    URL url;
    // The last component as given, before normalisation; what an interrupted deletion
    // left is named by what was being deleted (texts::interruptedDeletionRemainsOf).
    std::string name;
    CleanupCategory category;
    std::optional<std::string> ownerBundleIdentifier;
    std::optional<std::string> ownerName;
    // Empty means that no size is given, which differs from a size of 0.
    std::optional<std::uint64_t> size;
    std::optional<Date> modifiedAt;
    std::string recreationNote;
    bool containsPersonalData;
    CleanupEligibility eligibility;
    // Stored beside `eligibility` without a check that the two agree; the caller has to pass a
    // matching pair.
    std::optional<CleanupDecisionReason> decisionReason;
    bool sizeIsPartial;
};

struct CleanupScanReport {
    UUID id;
    Date date;
    CleanupScanMode mode;
    ExclusionScope scope;
    std::vector<URL> roots;
    std::vector<CleanupCandidate> items;
    // Iterates in the declaration order of CleanupCategory, caches first and largeFiles last. Look
    // a category up with find() or at(): operator[] would insert a missing one as `partial` with
    // an empty reason.
    std::map<CleanupCategory, CleanupCategoryState> categoryStates;
    std::vector<ScanWarning> warnings;
    std::vector<URL> accessDeniedPaths;
};

// Holds a full copy of the item, so it stays usable without the report it came from. `reason` is a
// field of its own, apart from the item's decisionReason.
struct CleanupPreparationSkip {
    CleanupCandidate item;
    CleanupDecisionReason reason;
    std::string message;

    const std::string& id() const noexcept { return item.id; }
};

// An aggregate without default values for `scope` and `containsPersonalData`, so both must be set
// when a plan is built.
struct CleanupRemovalPlan {
    UUID id;
    std::vector<CleanupCandidate> items;
    std::optional<std::uint64_t> totalSize;
    ExclusionScope scope;
    bool containsPersonalData;
    std::set<std::string> unverifiedHandleItemIDs;
    // Order matters: the message of the first entry becomes the text of
    // CleanupPreparationUnavailable.
    std::vector<CleanupPreparationSkip> skippedItems;
};

// Raised when a plan would hold no item.
class CleanupPreparationUnavailable : public Error {
public:
    explicit CleanupPreparationUnavailable(CleanupRemovalPlan plan);
    // Refers to the exception's own plan, so a handler that needs it for longer must copy it.
    const CleanupRemovalPlan& plan() const noexcept { return m_plan; }

private:
    CleanupRemovalPlan m_plan;
};

struct CleanupAccessIssue {
    enum class Operation { metadata, enumerate, openForMetadata };

    URL url;
    Operation operation;
    std::int32_t code;

    // The same URL and operation with another code counts as a different issue.
    bool operator==(const CleanupAccessIssue&) const = default;
};

// The operation's name as the walk's messages and the tests spell it.
std::string_view rawValue(CleanupAccessIssue::Operation operation);

// Holds exactly one of three outcomes, and the type held is itself the answer, which is why Ready
// has no fields. Blocked comes first in the variant, so a value-initialised preparation is blocked
// with no issues rather than ready.
struct CleanupAccessPreparation {
    struct Blocked {
        std::vector<CleanupAccessIssue> issues;
    };
    struct Incomplete {
        std::string reason;
    };
    struct Ready {};

    static CleanupAccessPreparation blocked(std::vector<CleanupAccessIssue> issues) {
        return {Blocked{std::move(issues)}};
    }
    static CleanupAccessPreparation incomplete(std::string reason) { return {Incomplete{std::move(reason)}}; }
    static CleanupAccessPreparation ready() { return {Ready{}}; }

    std::variant<Blocked, Incomplete, Ready> value;
};

void to_json(Json& json, CleanupScanMode value);
void to_json(Json& json, CleanupCategory value);
void to_json(Json& json, ExclusionScope value);
// These specialisations must be declared before their first use; otherwise the general template
// could be instantiated for the type instead, which makes the program ill-formed.
template <>
CleanupScanMode fromJson<CleanupScanMode>(const Json& json);
template <>
CleanupCategory fromJson<CleanupCategory>(const Json& json);
template <>
ExclusionScope fromJson<ExclusionScope>(const Json& json);

} // namespace sorvel
