/*
 * Shows a chosen subset of the view model's entries as list rows and keeps two mirrored tables:
 * the entry index of each row, and the row of each entry or -1. reset() replaces both at once,
 * while update() first measures how far the new rows differ and then either edits in place or
 * falls back to reset(). Every path that alters the rows must bring the second table back in step,
 * because rowOf(), refresh(), move() and the next update() rely on it.
 */
#include <utility>

#include <app/state/common/IndexListModel.hpp>

namespace sorvel {

IndexListModel::IndexListModel(QHash<int, QByteArray> roles, RoleData data, QObject* parent)
    : QAbstractListModel(parent), m_roles(std::move(roles)), m_data(std::move(data)) {
}

int IndexListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant IndexListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    return m_data(m_rows[static_cast<std::size_t>(index.row())], role);
}

QHash<int, QByteArray> IndexListModel::roleNames() const {
    return m_roles;
}

int IndexListModel::rowOf(int index) const noexcept {
    if (index < 0 || static_cast<std::size_t>(index) >= m_rowOfIndex.size()) {
        return -1;
    }
    return m_rowOfIndex[static_cast<std::size_t>(index)];
}

// Each row must lie in 0 to entryCount - 1, since it is used as a position unchecked. An entry
// listed twice would map to its last row.
void IndexListModel::reindex(int entryCount) {
    m_rowOfIndex.assign(static_cast<std::size_t>(entryCount), -1);
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        m_rowOfIndex[static_cast<std::size_t>(m_rows[row])] = static_cast<int>(row);
    }
}

void IndexListModel::reset(std::vector<int> rows, int entryCount) {
    const int before = count();
    beginResetModel();
    m_rows = std::move(rows);
    reindex(entryCount);
    endResetModel();
    if (count() != before) {
        emit countChanged();
    }
}

void IndexListModel::update(std::vector<int> rows, int entryCount) {
    // The old table has one slot per old entry, so inOld() could read past its end with a larger
    // entryCount. The first update() of a model with entries also takes this way, as the table is
    // still empty.
    if (static_cast<std::size_t>(entryCount) != m_rowOfIndex.size()) {
        reset(std::move(rows), entryCount);
        return;
    }
    std::vector<char> inNew(static_cast<std::size_t>(entryCount), 0);
    for (const int index : rows) {
        inNew[static_cast<std::size_t>(index)] = 1;
    }
    const auto inOld = [&](int index) {
        return m_rowOfIndex[static_cast<std::size_t>(index)] >= 0;
    };

    // Runs of removed old rows, and whether the shared rows keep their order.
    std::vector<std::pair<int, int>> removals;
    for (int row = 0; row < count(); ++row) {
        if (inNew[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(row)])]) {
            continue;
        }
        // Neighbouring rows join one run: removed rows 2, 3 and 5 become (2, 3) and (5, 5).
        if (!removals.empty() && removals.back().second == row - 1) {
            removals.back().second = row;
        } else {
            removals.emplace_back(row, row);
        }
    }
    std::size_t insertionRuns = 0;
    bool orderKept = true;
    {
        std::size_t shared = 0;
        bool previousInserted = false;
        for (const int index : rows) {
            if (!inOld(index)) {
                insertionRuns += previousInserted ? 0 : 1;
                previousInserted = true;
                continue;
            }
            previousInserted = false;
            // The shared rows in new order must be the old rows without the removed ones.
            while (shared < m_rows.size() && !inNew[static_cast<std::size_t>(m_rows[shared])]) {
                ++shared;
            }
            // Old rows 3, 5, 7 against new rows 3, 7, 5: the new 7 meets the old 5, which is still
            // wanted, so the order is broken. Leaving early makes insertionRuns incomplete, which
            // is harmless because a broken order resets whatever the count.
            if (shared >= m_rows.size() || m_rows[shared] != index) {
                orderKept = false;
                break;
            }
            ++shared;
        }
    }
    if (!orderKept || removals.size() + insertionRuns > maximumUpdateRuns) {
        reset(std::move(rows), entryCount);
        return;
    }
    // Identical rows emit nothing, so changed values of an entry need refresh() or refreshAll().
    if (removals.empty() && insertionRuns == 0) {
        return;
    }

    const int before = count();
    // Goes from the last run to the first so that the row numbers of the remaining runs stay
    // valid. Removing row 1 first would shift a run (3, 4) to (2, 3).
    for (auto run = removals.rbegin(); run != removals.rend(); ++run) {
        beginRemoveRows({}, run->first, run->second);
        m_rows.erase(m_rows.begin() + run->first, m_rows.begin() + run->second + 1);
        endRemoveRows();
    }
    // The shared rows are now all that is left, in their new order. With old rows 0, 1, 2, 4 and
    // new rows 0, 2, 3, 4, the removal leaves 0, 2, 4; the walk passes 0 and 2, then inserts 3 at
    // position 2.
    std::size_t position = 0;
    for (std::size_t next = 0; next < rows.size();) {
        if (inOld(rows[next])) {
            ++position;
            ++next;
            continue;
        }
        const std::size_t first = next;
        while (next < rows.size() && !inOld(rows[next])) {
            ++next;
        }
        const auto length = static_cast<int>(next - first);
        beginInsertRows({}, static_cast<int>(position), static_cast<int>(position) + length - 1);
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(position),
                      rows.begin() + static_cast<std::ptrdiff_t>(first),
                      rows.begin() + static_cast<std::ptrdiff_t>(next));
        endInsertRows();
        position += static_cast<std::size_t>(length);
    }
    // Has to wait until the insertions are over: inOld() reads this table and must answer for the
    // old rows until then.
    reindex(entryCount);
    if (count() != before) {
        emit countChanged();
    }
}

void IndexListModel::move(int index, int row) {
    const int from = rowOf(index);
    if (from < 0 || row < 0 || row >= count() || row == from) {
        return;
    }
    // Qt names the destination as the row before which the moved row lands.
    beginMoveRows({}, from, from, {}, row > from ? row + 1 : row);
    m_rows.erase(m_rows.begin() + from);
    m_rows.insert(m_rows.begin() + row, index);
    endMoveRows();
    // Only the rows between the two places have shifted, so the rest of the table still holds.
    for (int changed = std::min(from, row); changed <= std::max(from, row); ++changed) {
        m_rowOfIndex[static_cast<std::size_t>(m_rows[static_cast<std::size_t>(changed)])] = changed;
    }
}

void IndexListModel::refresh(int index, const QList<int>& roles) {
    const int row = rowOf(index);
    if (row >= 0) {
        emit dataChanged(this->index(row), this->index(row), roles);
    }
}

void IndexListModel::refreshAll(const QList<int>& roles) {
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1), roles);
    }
}

} // namespace sorvel
