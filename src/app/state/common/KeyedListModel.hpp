#pragma once

// A list model whose rows carry keys, moved to a new list of rows in place: the
// rows whose keys are gone are removed, the new ones inserted, and when the kept
// rows change their order (a list sorted by a figure that changes every sample)
// they are reordered as one layout change with the vertical sort hint. A view
// keeps its delegates, its scroll position and its persistent indexes (a
// selection made by index follows its row) through all three; only a change
// scattered over more than maximumRuns runs of rows, or a list whose keys repeat,
// resets the model instead.
//
// Subclasses keep their rows in a std::vector, name the key of a row with a
// callable, and call replaceRows() with the new rows; data() then reads the
// vector by row.

#include <QAbstractListModel>
#include <QList>
#include <QModelIndex>
#include <QPersistentModelIndex>
#include <cstddef>
#include <functional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sorvel {

class KeyedListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ rowTotal NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const final { return parent.isValid() ? 0 : rowTotal(); }

    static constexpr std::size_t maximumRuns = 64;

signals:
    void countChanged();

protected:
    virtual int rowTotal() const = 0;

    // What replaceRows() did, for tests and for callers that repaint.
    enum class Update { inPlace, reordered, reset };

    template <class Row, class KeyOf,
              class Hash = std::hash<std::decay_t<std::invoke_result_t<KeyOf, const Row&>>>>
    Update replaceRows(std::vector<Row>& rows, std::vector<Row> next, KeyOf keyOf, Hash hash = {}) {
        using Key = std::decay_t<std::invoke_result_t<KeyOf, const Row&>>;
        const int before = static_cast<int>(rows.size());
        std::unordered_map<Key, std::size_t, Hash> nextRow(next.size(), hash);
        for (std::size_t index = 0; index < next.size(); ++index) {
            if (!nextRow.try_emplace(keyOf(next[index]), index).second) {
                return resetRows(rows, std::move(next));
            }
        }
        std::unordered_map<Key, std::size_t, Hash> oldRow(rows.size(), hash);
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (!oldRow.try_emplace(keyOf(rows[index]), index).second) {
                return resetRows(rows, std::move(next));
            }
        }
        const auto kept = [&](const Row& row) {
            return nextRow.contains(keyOf(row));
        };
        const auto known = [&](const Row& row) {
            return oldRow.contains(keyOf(row));
        };

        std::vector<std::pair<int, int>> removals;
        for (std::size_t index = 0; index < rows.size(); ++index) {
            if (kept(rows[index])) {
                continue;
            }
            const int row = static_cast<int>(index);
            if (!removals.empty() && removals.back().second == row - 1) {
                removals.back().second = row;
            } else {
                removals.emplace_back(row, row);
            }
        }
        std::size_t insertionRuns = 0;
        std::size_t insertions = 0;
        bool orderKept = true;
        {
            std::size_t shared = 0;
            bool previousInserted = false;
            for (const Row& row : next) {
                if (!known(row)) {
                    insertionRuns += previousInserted ? 0 : 1;
                    ++insertions;
                    previousInserted = true;
                    continue;
                }
                previousInserted = false;
                while (shared < rows.size() && !kept(rows[shared])) {
                    ++shared;
                }
                if (orderKept && (shared >= rows.size() || keyOf(rows[shared]) != keyOf(row))) {
                    orderKept = false;
                }
                ++shared;
            }
        }
        const std::size_t runs = removals.size() + (orderKept ? insertionRuns : 1);
        if (runs > maximumRuns) {
            return resetRows(rows, std::move(next));
        }

        for (auto run = removals.rbegin(); run != removals.rend(); ++run) {
            beginRemoveRows({}, run->first, run->second);
            rows.erase(rows.begin() + run->first, rows.begin() + run->second + 1);
            endRemoveRows();
        }
        Update update = Update::inPlace;
        if (orderKept) {
            std::size_t position = 0;
            for (std::size_t first = 0; first < next.size();) {
                if (known(next[first])) {
                    ++position;
                    ++first;
                    continue;
                }
                std::size_t end = first;
                while (end < next.size() && !known(next[end])) {
                    ++end;
                }
                const auto length = static_cast<int>(end - first);
                beginInsertRows({}, static_cast<int>(position), static_cast<int>(position) + length - 1);
                rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(position),
                            next.begin() + static_cast<std::ptrdiff_t>(first),
                            next.begin() + static_cast<std::ptrdiff_t>(end));
                endInsertRows();
                position += static_cast<std::size_t>(length);
                first = end;
            }
            rows = std::move(next);
            if (!rows.empty()) {
                emit dataChanged(index(0), index(static_cast<int>(rows.size()) - 1));
            }
        } else {
            if (insertions > 0) {
                const auto first = static_cast<int>(rows.size());
                beginInsertRows({}, first, first + static_cast<int>(insertions) - 1);
                for (const Row& row : next) {
                    if (!known(row)) {
                        rows.push_back(row);
                    }
                }
                endInsertRows();
            }
            const QList<QPersistentModelIndex> none;
            emit layoutAboutToBeChanged(none, QAbstractItemModel::VerticalSortHint);
            const QModelIndexList from = persistentIndexList();
            QModelIndexList to;
            to.reserve(from.size());
            for (const QModelIndex& index : from) {
                const auto found = nextRow.find(keyOf(rows[static_cast<std::size_t>(index.row())]));
                to.append(found == nextRow.end()
                              ? QModelIndex()
                              : this->index(static_cast<int>(found->second), index.column()));
            }
            changePersistentIndexList(from, to);
            rows = std::move(next);
            emit layoutChanged(none, QAbstractItemModel::VerticalSortHint);
            update = Update::reordered;
        }
        if (static_cast<int>(rows.size()) != before) {
            emit countChanged();
        }
        return update;
    }

    template <class Row>
    Update resetRows(std::vector<Row>& rows, std::vector<Row> next) {
        const std::size_t before = rows.size();
        beginResetModel();
        rows = std::move(next);
        endResetModel();
        if (rows.size() != before) {
            emit countChanged();
        }
        return Update::reset;
    }
};

} // namespace sorvel
