/*
 * Serves maintenance results as list rows from its own copy, cut to an optional limit. setResults
 * hands a new copy to the keyed base class, which matches rows by result id, and data turns the
 * stored values into text and colours on request. Nothing is sorted here: the caller's order is
 * the row order.
 */
#include <algorithm>

#include <app/presentation/system/MaintenancePresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/MaintenanceResultListModel.hpp>

namespace sorvel {

MaintenanceResultListModel::MaintenanceResultListModel(std::string_view dateLocale, std::string_view timeZone,
                                                       std::optional<std::size_t> limit, QObject* parent)
    : KeyedListModel(parent), m_dates(dateLocale, timeZone), m_limit(limit) {
}

QVariant MaintenanceResultListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowTotal()) {
        return {};
    }
    const MaintenanceResult& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case idRole:
        return qString(row.id.string());
    case Qt::DisplayRole:
    case titleRole:
        return qString(title(row.task));
    case dateTextRole:
        // The date is formatted on each read, so the rows keep the raw value and no text has to be
        // stored.
        return qString(m_dates.format(row.date));
    case statusTextRole:
        return qString(statusText(row.status));
    case statusLightRole:
        return statusColor(row.status.kind).light;
    case statusDarkRole:
        return statusColor(row.status.kind).dark;
    default:
        return {};
    }
}

QHash<int, QByteArray> MaintenanceResultListModel::roleNames() const {
    return {{idRole, "id"},
            {titleRole, "title"},
            {dateTextRole, "dateText"},
            {statusTextRole, "statusText"},
            {statusLightRole, "statusLight"},
            {statusDarkRole, "statusDark"}};
}

void MaintenanceResultListModel::setResults(const std::vector<MaintenanceResult>& results) {
    // The limit counts from the front, so the caller must put the results to keep first. With a
    // limit of 3, five results give min(5, 3) = 3 rows and two give min(2, 3) = 2; without a limit
    // value_or falls back to the full size.
    const std::size_t shown = std::min(results.size(), m_limit.value_or(results.size()));
    std::vector<MaintenanceResult> next(results.begin(),
                                        results.begin() + static_cast<std::ptrdiff_t>(shown));
    replaceRows(m_rows, std::move(next), [](const MaintenanceResult& row) -> const UUID& { return row.id; });
}

} // namespace sorvel
