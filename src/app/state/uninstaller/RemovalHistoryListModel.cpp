/*
 * Serves removal results and the items of opened entries to views, reading both in place through
 * borrowed pointers. Both container overloads of setHistory() reduce the owner's history to a
 * pointer vector for showHistory(), which rebuilds the id index, repoints or retires the open item
 * models, moves the rows and recomputes the trash flag. Lookups go from a row to its id in m_rows,
 * then through m_indexOfID to the result in m_history. Since nothing is copied, the owner must
 * call setHistory() again after changing its vector, before a view reads a row.
 */
#include <algorithm>

#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/RemovalHistoryListModel.hpp>

namespace sorvel {

namespace {

bool movedToTrash(const RemovalResult& result) {
    return std::ranges::any_of(result.items, [](const RemovalItemResult& item) {
        return item.status.kind == RemovalStatus::Kind::trashed;
    });
}

} // namespace

RemovalEntryItemListModel::RemovalEntryItemListModel(QObject* parent) : QAbstractListModel(parent) {
}

int RemovalEntryItemListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant RemovalEntryItemListModel::data(const QModelIndex& index, int role) const {
    // count() is 0 while no result is set, so this range check also keeps m_result from being
    // dereferenced when null.
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const RemovalItemResult& item = m_result->items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case pathRole:
        return qString(item.originalURL.path());
    case statusTextRole:
        return qString(statusText(item));
    case statusLightRole:
        return statusColor(item.status.kind).light;
    case statusDarkRole:
        return statusColor(item.status.kind).dark;
    case recoveryLineRole:
        return qOptionalString(recoveryLine(item));
    default:
        return {};
    }
}

QHash<int, QByteArray> RemovalEntryItemListModel::roleNames() const {
    return {{pathRole, "path"},
            {statusTextRole, "statusText"},
            {statusLightRole, "statusLight"},
            {statusDarkRole, "statusDark"},
            {recoveryLineRole, "recoveryLine"}};
}

// The old count is read before the pointer changes, so countChanged is emitted only for a real
// difference: replacing 3 items with another 3 resets the rows but leaves the count silent.
void RemovalEntryItemListModel::setResult(const RemovalResult* result) {
    const int before = count();
    beginResetModel();
    m_result = result;
    endResetModel();
    if (count() != before) {
        emit countChanged();
    }
}

RemovalHistoryListModel::RemovalHistoryListModel(std::string_view dateLocale, std::string_view timeZone,
                                                 QObject* parent)
    : KeyedListModel(parent), m_dates(dateLocale, timeZone) {
}

RemovalHistoryListModel::~RemovalHistoryListModel() = default;

QVariant RemovalHistoryListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowTotal()) {
        return {};
    }
    const UUID& id = m_rows[static_cast<std::size_t>(index.row())];
    const RemovalResult* result = resultOf(id);
    // A row whose id has left the index gives an empty value; this can happen while showHistory()
    // has the new index but still the old rows.
    if (!result) {
        return {};
    }
    switch (role) {
    case idRole:
        return qString(id.string());
    case Qt::DisplayRole:
    case dateTextRole:
        return qString(m_dates.format(result->date));
    case summaryRole:
        return qString(deletedSummary(*result));
    case itemCountRole:
        return static_cast<qlonglong>(result->items.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> RemovalHistoryListModel::roleNames() const {
    return {
        {idRole, "id"}, {dateTextRole, "dateText"}, {summaryRole, "summary"}, {itemCountRole, "itemCount"}};
}

void RemovalHistoryListModel::setHistory(const std::vector<RemovalResult>* history) {
    std::vector<const RemovalResult*> results;
    if (history) {
        results.reserve(history->size());
        // Bound by reference on purpose: the address stored is that of the owner's element, where
        // a copy would leave a pointer to a dead loop variable.
        for (const RemovalResult& result : *history) {
            results.push_back(&result);
        }
    }
    showHistory(std::move(results));
}

void RemovalHistoryListModel::setHistory(const std::vector<std::shared_ptr<const RemovalResult>>* history) {
    std::vector<const RemovalResult*> results;
    if (history) {
        results.reserve(history->size());
        for (const std::shared_ptr<const RemovalResult>& result : *history) {
            // No share of ownership is taken; the owner's shared pointers must keep the results
            // alive while they are listed.
            results.push_back(result.get());
        }
    }
    showHistory(std::move(results));
}

void RemovalHistoryListModel::showHistory(std::vector<const RemovalResult*> history) {
    m_history = std::move(history);
    // The index first: while the rows move, a row asked for reads its own result.
    m_indexOfID.clear();
    std::vector<UUID> next;
    m_indexOfID.reserve(m_history.size());
    next.reserve(m_history.size());
    for (std::size_t index = 0; index < m_history.size(); ++index) {
        const UUID& id = m_history[index]->id;
        // The first result with an id wins: ids A, B, A give the rows A, B, with A at index 0. A
        // repeated id would otherwise make two rows with the same key.
        if (m_indexOfID.try_emplace(id, index).second) {
            next.push_back(id);
        }
    }
    // Open item models are settled before the rows move, so none still points into the previous
    // history when views react. An entry whose model has already been destroyed (a null QPointer)
    // is erased here too.
    for (auto entry = m_openEntries.begin(); entry != m_openEntries.end();) {
        RemovalEntryItemListModel* items = entry->second.data();
        const RemovalResult* result = resultOf(entry->first);
        if (items && result) {
            // The pointer is swapped without a reset, so an open list keeps its rows; this relies
            // on a result with the same id having the same items.
            items->relocate(result);
            ++entry;
            continue;
        }
        if (items) {
            // Emptied at once because its result may be gone, but deleted only from the event
            // loop, since a view may still be using the model.
            items->setResult(nullptr);
            items->deleteLater();
        }
        entry = m_openEntries.erase(entry);
    }
    replaceRows(m_rows, std::move(next), [](const UUID& id) -> const UUID& { return id; });
    // Built afresh from the listed rows, so flags of results that left the history are dropped
    // instead of piling up.
    std::unordered_map<UUID, bool> trashed;
    trashed.reserve(m_rows.size());
    m_containsTrash = false;
    for (const UUID& id : m_rows) {
        const auto known = m_trashedByID.find(id);
        // Every id put in the new rows was indexed above, so resultOf() finds a result here. Only
        // an id without a stored flag has its items scanned.
        const bool any = known != m_trashedByID.end() ? known->second : movedToTrash(*resultOf(id));
        trashed.emplace(id, any);
        m_containsTrash = m_containsTrash || any;
    }
    m_trashedByID = std::move(trashed);
    emit contentChanged();
}

const RemovalResult* RemovalHistoryListModel::result(int row) const {
    if (row < 0 || row >= rowTotal()) {
        return nullptr;
    }
    return resultOf(m_rows[static_cast<std::size_t>(row)]);
}

QAbstractItemModel* RemovalHistoryListModel::entryItems(int row) {
    const RemovalResult* shown = result(row);
    if (!shown) {
        return nullptr;
    }
    // operator[] inserts a null QPointer for an entry not opened before, so one test covers both a
    // first opening and a model destroyed since.
    QPointer<RemovalEntryItemListModel>& items = m_openEntries[shown->id];
    if (!items) {
        // The parent keeps ownership on the C++ side: QML may take over and collect a parentless
        // object returned from an invokable method.
        items = new RemovalEntryItemListModel(this);
        items->setResult(shown);
    }
    return items;
}

void RemovalHistoryListModel::closeEntry(int row) {
    const RemovalResult* shown = result(row);
    if (!shown) {
        return;
    }
    const auto found = m_openEntries.find(shown->id);
    if (found != m_openEntries.end()) {
        if (found->second) {
            found->second->deleteLater();
        }
        // Erased now although the model dies later, so reopening the entry at once makes a new
        // model instead of returning the one awaiting deletion.
        m_openEntries.erase(found);
    }
}

const RemovalResult* RemovalHistoryListModel::resultOf(const UUID& id) const {
    const auto found = m_indexOfID.find(id);
    return found == m_indexOfID.end() ? nullptr : m_history[found->second];
}

} // namespace sorvel
