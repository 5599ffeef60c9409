/*
 * Turns the cleanup enumerations into fixed text and builds the two model types whose constructors
 * do some work. The rawValue() overloads hold the spelling of each enumerator; to_json writes that
 * spelling for scan modes, categories and exclusion scopes, and the fromJson specialisations read
 * text back through readRawCase(), which throws on a value it does not know. A candidate gets its
 * identity from its normalised URL, and the exception for an empty plan takes its message from the
 * plan it carries.
 */
#include <core/model/CleanupModels.hpp>
#include <core/policy/PathSpelling.hpp>

namespace sorvel {

namespace {

// Shared by the three fromJson specialisations below. Text that matches no enumerator ends in a
// DecodingError, with no fallback to a default case, so a caller reading stored data must be ready
// for the throw.
template <class E>
E readRawCase(const Json& json) {
    const auto value = fromRawValue<E>(json::readString(json));
    if (!value) {
        throw DecodingError("Неизвестное значение перечисления");
    }
    return *value;
}

std::string describe(const CleanupRemovalPlan& plan) {
    // The first skipped item speaks for the whole plan, so the order of skippedItems decides what
    // the user reads. The general sentence is used when nothing was skipped.
    if (!plan.skippedItems.empty()) {
        return plan.skippedItems.front().message;
    }
    return "Не осталось файлов, доступных для безопасного удаления";
}

} // namespace

// The views returned here point at string literals, so they stay valid for the whole run. For this
// enumeration the text is also its JSON form: changing a string changes what is written.
std::string_view rawValue(CleanupScanMode mode) {
    switch (mode) {
    case CleanupScanMode::smart:
        return "smart";
    case CleanupScanMode::files:
        return "files";
    case CleanupScanMode::projects:
        return "projects";
    case CleanupScanMode::installers:
        return "installers";
    case CleanupScanMode::disk:
        return "disk";
    }
    // Reached only by a value outside the enumerators, such as a cast integer, and that is
    // undefined behaviour. The switch has no default, so a compiler can warn when a new enumerator
    // lacks its case.
    std::unreachable();
}

std::string_view rawValue(CleanupCategory category) {
    switch (category) {
    case CleanupCategory::caches:
        return "caches";
    case CleanupCategory::logs:
        return "logs";
    case CleanupCategory::temporary:
        return "temporary";
    case CleanupCategory::browsers:
        return "browsers";
    case CleanupCategory::developer:
        return "developer";
    case CleanupCategory::leftovers:
        return "leftovers";
    case CleanupCategory::protectedAreas:
        return "protectedAreas";
    case CleanupCategory::projectArtifacts:
        return "projectArtifacts";
    case CleanupCategory::installers:
        return "installers";
    case CleanupCategory::largeFiles:
        return "largeFiles";
    }
    std::unreachable();
}

std::string_view rawValue(CleanupDecisionReason reason) {
    switch (reason) {
    case CleanupDecisionReason::unknownOwner:
        return "unknownOwner";
    case CleanupDecisionReason::unsupportedRecipe:
        return "unsupportedRecipe";
    case CleanupDecisionReason::sensitiveData:
        return "sensitiveData";
    case CleanupDecisionReason::tooRecent:
        return "tooRecent";
    case CleanupDecisionReason::freshRecreatable:
        return "freshRecreatable";
    case CleanupDecisionReason::unverifiedRecreatable:
        return "unverifiedRecreatable";
    case CleanupDecisionReason::unresolvedVnode:
        return "unresolvedVnode";
    case CleanupDecisionReason::ownerActive:
        return "ownerActive";
    case CleanupDecisionReason::ownerActivityUnknown:
        return "ownerActivityUnknown";
    case CleanupDecisionReason::openHandles:
        return "openHandles";
    case CleanupDecisionReason::handlesUnknown:
        return "handlesUnknown";
    case CleanupDecisionReason::excluded:
        return "excluded";
    case CleanupDecisionReason::accessDenied:
        return "accessDenied";
    case CleanupDecisionReason::unsafeFilesystem:
        return "unsafeFilesystem";
    case CleanupDecisionReason::changed:
        return "changed";
    case CleanupDecisionReason::incompleteScan:
        return "incompleteScan";
    case CleanupDecisionReason::enumerationLimit:
        return "enumerationLimit";
    }
    std::unreachable();
}

std::string_view rawValue(CleanupAccessIssue::Operation operation) {
    using Operation = CleanupAccessIssue::Operation;
    switch (operation) {
    case Operation::metadata:
        return "metadata";
    case Operation::enumerate:
        return "enumerate";
    case Operation::openForMetadata:
        return "openForMetadata";
    }
    std::unreachable();
}

std::string_view rawValue(ExclusionScope scope) {
    switch (scope) {
    case ExclusionScope::all:
        return "all";
    case ExclusionScope::clean:
        return "clean";
    case ExclusionScope::projects:
        return "projects";
    case ExclusionScope::installers:
        return "installers";
    case ExclusionScope::disk:
        return "disk";
    }
    std::unreachable();
}

// `id` is declared before `url` and so initialised before it; it starts empty and is filled in the
// body, once `url` exists. `name` is taken from the argument, not from the normalised member.
CleanupCandidate::CleanupCandidate(const URL& url_, CleanupCategory category_,
                                   std::optional<std::string> ownerBundleIdentifier_,
                                   std::optional<std::string> ownerName_, std::optional<std::uint64_t> size_,
                                   bool sizeIsPartial_, std::optional<Date> modifiedAt_,
                                   std::string recreationNote_, bool containsPersonalData_,
                                   CleanupEligibility eligibility_,
                                   std::optional<CleanupDecisionReason> decisionReason_)
    : id(), url(PathSpelling::lexicalURL(url_)), name(url_.lastPathComponent()), category(category_),
      ownerBundleIdentifier(std::move(ownerBundleIdentifier_)), ownerName(std::move(ownerName_)), size(size_),
      modifiedAt(modifiedAt_), recreationNote(std::move(recreationNote_)),
      containsPersonalData(containsPersonalData_), eligibility(std::move(eligibility_)),
      decisionReason(decisionReason_), sizeIsPartial(sizeIsPartial_) {
    id = url.path();
}

// The base class is initialised before m_plan, so describe() reads the plan while it is still
// whole; the move comes after.
CleanupPreparationUnavailable::CleanupPreparationUnavailable(CleanupRemovalPlan plan)
    : Error(describe(plan)), m_plan(std::move(plan)) {
}

// CleanupScanMode::disk is written as the string "disk", not as its number, so reordering the
// enumerators leaves written data readable.
void to_json(Json& json, CleanupScanMode value) {
    json = std::string(rawValue(value));
}
void to_json(Json& json, CleanupCategory value) {
    json = std::string(rawValue(value));
}
void to_json(Json& json, ExclusionScope value) {
    json = std::string(rawValue(value));
}

template <>
CleanupScanMode fromJson<CleanupScanMode>(const Json& json) {
    return readRawCase<CleanupScanMode>(json);
}
template <>
CleanupCategory fromJson<CleanupCategory>(const Json& json) {
    return readRawCase<CleanupCategory>(json);
}
template <>
ExclusionScope fromJson<ExclusionScope>(const Json& json) {
    return readRawCase<ExclusionScope>(json);
}

} // namespace sorvel
