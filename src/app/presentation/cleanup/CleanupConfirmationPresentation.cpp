/*
 * Decides what the cleanup confirmation sheet shows and which of its buttons act, from a plan, a
 * skip count and the flags of the work in progress. cleanupConfirmationFace fills the whole face
 * in one call, and a missing plan is answered with the preparing subtitle and a disabled deletion.
 * The notes are taken from the inputs when given there, and otherwise made by
 * cleanupConfirmationNotes.
 */
#include <app/presentation/cleanup/CleanupConfirmationPresentation.hpp>
#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>

namespace sorvel {

CleanupConfirmationFace cleanupConfirmationFace(const CleanupConfirmationInputs& inputs) {
    namespace texts = cleanupConfirmationTexts;
    const CleanupRemovalPlan* plan = inputs.plan;
    CleanupConfirmationFace face;
    // An empty plan gets the title and buttons of a missing one, but its subtitle still counts
    // zero objects.
    face.hasItems = plan != nullptr && !plan->items.empty();
    face.title = face.hasItems ? texts::titleWithItems : texts::titleWithoutItems;
    if (plan == nullptr) {
        face.subtitle = texts::preparing;
    } else {
        face.subtitle =
            objectCount(static_cast<long long>(plan->items.size())) + " · " + metricSize(plan->totalSize);
        if (inputs.skippedCount > 0) {
            face.subtitle += " · Пропущено: " + std::to_string(inputs.skippedCount);
        }
    }
    const bool busy = inputs.preparing || inputs.removing;
    face.showsProgress = busy;
    face.cancelText = face.hasItems ? texts::cancel : texts::close;
    // Only a running deletion blocks leaving the sheet; preparation and maintenance do not.
    face.cancelEnabled = !inputs.removing;
    face.dismissible = !inputs.removing;
    // A maintenance run holds the machine's tools too: the deletion waits for it.
    face.deleteEnabled = face.hasItems && !busy && !inputs.maintenanceRunning;
    face.removeEnabled = !busy;
    face.showsWarning = face.hasItems;
    face.showsClosingNote = face.hasItems;
    face.showsSkipped = inputs.skippedCount > 0;
    face.skippedLabel = "Пропущено при подготовке: " + std::to_string(inputs.skippedCount);
    // A given but empty list is an answer too: it means no notes, and nothing is made again.
    if (inputs.notes != nullptr) {
        face.notes = *inputs.notes;
    } else if (plan != nullptr) {
        face.notes = cleanupConfirmationNotes(*plan);
    }
    return face;
}

std::vector<std::string> cleanupConfirmationNotes(const CleanupRemovalPlan& plan) {
    namespace texts = cleanupConfirmationTexts;
    std::vector<std::string> notes;
    if (plan.containsPersonalData) {
        notes.emplace_back(texts::personalData);
    }
    if (auto note =
            CleanupPresentation::unverifiedHandleSelectionNote(plan.items, plan.unverifiedHandleItemIDs)) {
        notes.push_back(std::move(*note));
    }
    if (auto note = CleanupPresentation::freshSelectionNote(plan.items)) {
        notes.push_back(std::move(*note));
    }
    return notes;
}

std::string planItemSize(std::optional<std::uint64_t> size) {
    // Zero is a measured size and goes through sizeText; only a missing value reads as not
    // measured.
    return size ? sizeText(size) : std::string(cleanupConfirmationTexts::sizeNotMeasured);
}

std::string removeFromPlanLabel(std::string_view name) {
    return "Убрать " + std::string(name) + " из плана";
}

} // namespace sorvel
