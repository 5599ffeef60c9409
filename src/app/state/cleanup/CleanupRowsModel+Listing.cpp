// How the rows model lists a new list in turns: the first entries in the step that
// lays it out, a few more per event-loop turn, then the rest, so that a view makes
// a screenful of delegates over several steps rather than in one.

#include <QTimer>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include <app/state/cleanup/CleanupRowsModel.hpp>

namespace sorvel {

namespace {

// The wait between two turns: a timer, not a zero-time call, which the event loop
// would run in the same pass over its posted events as the turn before.
constexpr std::chrono::milliseconds listingTurn{1};

} // namespace

void CleanupRowsModel::listInTurns(std::optional<JudgedCleanupReport>* next,
                                   std::vector<CleanupListEntry> entries) {
    const std::uint64_t listing = ++m_listing;
    const std::size_t before = m_entries.size();
    // The entries shown go while the old report still answers for them; a view keeps
    // their items for the new ones.
    if (!m_entries.empty()) {
        beginRemoveRows({}, 0, count() - 1);
        m_entries.clear();
        endRemoveRows();
    }
    if (next != nullptr) {
        m_judged = std::move(*next);
    }
    m_shown = {m_filter, m_exactFiles, m_expanded};
    m_sectionFaces = {};
    m_rowFace.reset();
    // Held back before the first are in, so that a view makes them hidden.
    m_heldBack.assign(std::make_move_iterator(entries.begin() + entriesPerTurn),
                      std::make_move_iterator(entries.end()));
    entries.erase(entries.begin() + entriesPerTurn, entries.end());
    emit listedChanged();
    beginInsertRows({}, 0, static_cast<int>(entries.size()) - 1);
    m_entries = std::move(entries);
    endInsertRows();
    if (m_entries.size() != before) {
        emit countChanged();
    }
    emit entriesMoved();
    // Unless what a signal reached has moved the list on meanwhile.
    if (listing == m_listing) {
        listNextTurn(listing, listingTurns - 1);
    }
}

void CleanupRowsModel::listNextTurn(std::uint64_t listing, int turnsBeforeTheRest) {
    QTimer::singleShot(listingTurn, this, [this, listing, turnsBeforeTheRest] {
        if (listing != m_listing || m_heldBack.empty()) {
            return;
        }
        const auto taken = static_cast<std::ptrdiff_t>(
            turnsBeforeTheRest > 0 ? std::min(entriesPerTurn, m_heldBack.size()) : m_heldBack.size());
        const int first = count();
        beginInsertRows({}, first, first + static_cast<int>(taken) - 1);
        m_entries.insert(m_entries.end(), m_heldBack.begin(), m_heldBack.begin() + taken);
        m_heldBack.erase(m_heldBack.begin(), m_heldBack.begin() + taken);
        endInsertRows();
        emit countChanged();
        emit entriesMoved();
        if (listing != m_listing) {
            return;
        }
        if (m_heldBack.empty()) {
            emit listedChanged();
        } else {
            listNextTurn(listing, turnsBeforeTheRest - 1);
        }
    });
}

void CleanupRowsModel::dropListing() {
    ++m_listing;
    m_heldBack.clear();
    if (!m_entries.empty()) {
        beginRemoveRows({}, 0, count() - 1);
        m_entries.clear();
        endRemoveRows();
        emit countChanged();
    }
}

} // namespace sorvel
