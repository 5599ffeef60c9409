#pragma once

// A list the user scrolls, as rows that name entries of the view model's own
// vector by index; the role values are read from the view model when a delegate
// asks, so a list of 10,000 entries costs one integer per row.
//
// update() moves to new rows in place (removals, then insertions) when the rows the
// two lists share keep their order, which is what a new search text does: the
// scroll position and the delegates of unchanged rows survive. A change scattered
// over more than a few dozen runs, or one that reorders shared rows, resets the
// model instead: beyond that the removals and insertions cost more than the reset.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QVariant>
#include <functional>
#include <vector>

namespace sorvel {

class IndexListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    // The value of `role` for the entry at `index`.
    using RoleData = std::function<QVariant(int index, int role)>;

    IndexListModel(QHash<int, QByteArray> roles, RoleData data, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const noexcept { return static_cast<int>(m_rows.size()); }
    const std::vector<int>& rows() const noexcept { return m_rows; }
    // The row showing the entry, or -1.
    int rowOf(int index) const noexcept;

    // `entryCount` is the size of the view model's vector; every row is below it.
    void reset(std::vector<int> rows, int entryCount);
    void update(std::vector<int> rows, int entryCount);
    // The entry's row (when shown) moves to `row` of the rows that result.
    void move(int index, int row);
    // The row of the entry repaints.
    void refresh(int index, const QList<int>& roles = {});
    // Every row repaints.
    void refreshAll(const QList<int>& roles = {});

    static constexpr int maximumUpdateRuns = 64;

signals:
    void countChanged();

private:
    void reindex(int entryCount);

    QHash<int, QByteArray> m_roles;
    RoleData m_data;
    std::vector<int> m_rows;
    std::vector<int> m_rowOfIndex;
};

} // namespace sorvel
