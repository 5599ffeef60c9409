/*
 * Feeds the result banner from the latest result held by AppState. Each latestResultChanged runs
 * update(), which resets both lists, rebuilds the label and then emits changed. The lists store
 * only a row count and read paths and statuses from the state when asked.
 */
#include <algorithm>
#include <limits>

#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/presentation/uninstaller/RemovalPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/uninstaller/RemovalResultSummary.hpp>

namespace sorvel {

RemovalResultListModel::RemovalResultListModel(const AppState& state, int limit, QObject* parent)
    : QAbstractListModel(parent), m_state(state), m_limit(limit) {
}

int RemovalResultListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

QVariant RemovalResultListModel::data(const QModelIndex& index, int role) const {
    const auto& result = m_state.latestResult();
    // The bound is the live result, not m_count, so a view asking between a change of the result
    // and the following reset() gets an empty value instead of reading past the items.
    if (!result || !index.isValid() || index.row() >= static_cast<int>(result->items.size())) {
        return {};
    }
    const RemovalItemResult& item = result->items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case pathRole:
        return qString(item.originalURL.path());
    case statusRole:
        return qString(statusText(item));
    default:
        return {};
    }
}

QHash<int, QByteArray> RemovalResultListModel::roleNames() const {
    return {{pathRole, "path"}, {statusRole, "status"}};
}

void RemovalResultListModel::reset() {
    beginResetModel();
    const std::size_t items = m_state.latestResult() ? m_state.latestResult()->items.size() : 0;
    // The smaller value is taken before narrowing to int, so a huge item count cannot overflow: 10
    // items with a limit of 3 give 3 rows. The limit must not be negative, as the cast would turn
    // it into a huge one.
    m_count = static_cast<int>(std::min(items, static_cast<std::size_t>(m_limit)));
    endResetModel();
}

RemovalResultSummary::RemovalResultSummary(AppState& state, QObject* parent)
    : QObject(parent), m_state(state),
      m_items(new RemovalResultListModel(state, std::numeric_limits<int>::max(), this)),
      m_shownItems(new RemovalResultListModel(state, resultListShownRows, this)) {
    connect(&state, &AppState::latestResultChanged, this, &RemovalResultSummary::update);
    // The connection reports later changes only; this call picks up a result that is already
    // there.
    update();
}

void RemovalResultSummary::update() {
    m_items->reset();
    m_shownItems->reset();
    m_label = m_state.latestResult() ? qString(resultLabel(*m_state.latestResult())) : QString();
    // Emitted last, so whoever reacts finds the rows and the label already matching the new
    // result.
    emit changed();
}

bool RemovalResultSummary::shown() const {
    return m_state.latestResult() != nullptr;
}

QString RemovalResultSummary::resultID() const {
    return m_state.latestResult() ? qString(m_state.latestResult()->id.string()) : QString();
}

void RemovalResultSummary::close() {
    m_state.clearLatestResult();
}

} // namespace sorvel
