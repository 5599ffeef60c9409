// The end of the fixed-target scan: the recommended items checked once more against
// a fresh activity snapshot, the books of a cancelled scan taken back, the summary of
// the incomplete usage checks, the note of what interrupted deletions left, and the
// report filed before it is returned.

#include <algorithm>
#include <array>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/service/CleanupService+RecipeScan.hpp>

namespace sorvel {

namespace {

// Texts of this step only; internal, so that no other file's text of the same name
// can take their place.
constexpr std::string_view scanCancelledMessage = "Проверка отменена";
constexpr std::string_view usageUnverified = "Не удалось полностью проверить использование объектов";
constexpr std::string_view usageUnverifiedWarning =
    "Не удалось полностью проверить использование части файлов.";

using Reason = CleanupDecisionReason;

// Verdicts given because a question of use could not be fully answered.
constexpr std::array usageReasons{Reason::handlesUnknown, Reason::ownerActivityUnknown};

bool isDone(const std::optional<CleanupCategoryState>& state) {
    return !state || state->kind == CleanupCategoryState::Kind::complete;
}

} // namespace

CleanupScanReport CleanupService::RecipeScan::finish() {
    // Protected areas are never offered, so once the roots are done their account is
    // complete whatever a root said of them.
    m_states.insert_or_assign(CleanupCategory::protectedAreas, CleanupCategoryState::complete());
    m_service.streamingDropDeleted(m_books);
    if (auto* snapshotting = dynamic_cast<CleanupScanActivitySnapshotting*>(m_service.m_activity.get());
        snapshotting && !m_stop.stop_requested() && !m_service.streamingStopped()) {
        m_service.finalActivityCheck(m_books, *snapshotting, m_applications, m_rules, m_reporter, m_stop);
    }
    if (m_stop.stop_requested()) {
        applyCancellation();
    }
    if (m_service.streamingStopped()) {
        m_service.streamingMarkStopped(m_states);
    }
    summariseUsage();
    noteRemains();

    const bool partial = std::ranges::any_of(m_states, [](const auto& entry) {
        return entry.second.kind != CleanupCategoryState::Kind::complete;
    });
    m_reporter->finish(m_books.items, partial, m_stop);
    std::vector<URL> roots;
    roots.reserve(m_roots.size());
    for (const CleanupRecipeRoot& root : m_roots) {
        roots.push_back(root.url);
    }
    CleanupScanReport report{UUID::random(),
                             std::chrono::system_clock::now(),
                             m_mode,
                             ExclusionScope::clean,
                             std::move(roots),
                             m_books.items,
                             std::move(m_states),
                             std::move(m_warnings),
                             std::move(m_denied)};
    return m_service.store(std::move(report), std::move(m_books.snapshots), m_applications,
                           std::move(m_books.contexts));
}

void CleanupService::RecipeScan::applyCancellation() {
    // Without snapshots the filed report can yield no plan.
    m_books.snapshots.clear();
    m_books.contexts.clear();
    for (auto& [category, state] : m_states) {
        state = CleanupCategoryState::partial(std::string(scanCancelledMessage));
    }
    for (CleanupCandidate& item : m_books.items) {
        item.eligibility = CleanupEligibility::unavailable(std::string(scanCancelledMessage));
        item.decisionReason = Reason::incompleteScan;
    }
}

void CleanupService::RecipeScan::noteRemains() {
    std::vector<std::optional<std::string>> offered;
    for (const CleanupCandidate& item : m_books.items) {
        const auto context = m_books.contexts.find(item.id);
        if (context != m_books.contexts.end() && context->second.deletionRemains &&
            item.eligibility.canSelect()) {
            offered.push_back(context->second.deletedName);
        }
    }
    if (!offered.empty()) {
        m_warnings.push_back(ScanWarning{std::nullopt, CleanupDescriptor::interruptedDeletionNote(offered)});
    }
}

void CleanupService::RecipeScan::summariseUsage() {
    for (const Reason reason : usageReasons) {
        std::vector<const CleanupCandidate*> matching;
        for (const CleanupCandidate& item : m_books.items) {
            if (item.decisionReason == reason) {
                matching.push_back(&item);
            }
        }
        if (matching.empty()) {
            continue;
        }
        // The first item of a category gives its text; a category already marked
        // incomplete keeps what it says.
        std::vector<CleanupCategory> seen;
        for (const CleanupCandidate* item : matching) {
            if (std::ranges::find(seen, item->category) != seen.end()) {
                continue;
            }
            seen.push_back(item->category);
            const auto found = m_states.find(item->category);
            if (!isDone(found == m_states.end() ? std::nullopt : std::optional(found->second))) {
                continue;
            }
            const bool recommended = item->eligibility.kind == CleanupEligibility::Kind::recommended;
            m_states.insert_or_assign(item->category,
                                      CleanupCategoryState::partial(recommended ? std::string(usageUnverified)
                                                                                : item->eligibility.reason));
        }
        std::string warning(usageUnverifiedWarning);
        const auto refused = std::ranges::find_if(matching, [](const CleanupCandidate* item) {
            return item->eligibility.kind == CleanupEligibility::Kind::protected_ ||
                   item->eligibility.kind == CleanupEligibility::Kind::unavailable;
        });
        if (refused != matching.end()) {
            warning += " " + (*refused)->eligibility.reason;
        }
        m_warnings.push_back(ScanWarning{std::nullopt, std::move(warning)});
    }
}

} // namespace sorvel
