#pragma once

// The files tab's category column as a list model: one row per category, always
// all of them, in the order the column shows them; a category the report did not
// touch is a row that is not shown. The screen makes the column's buttons once
// and a new report, scan or chosen category only repaints the rows whose values
// moved: a new report of 100,000 items never makes the column again.

#include <QAbstractListModel>
#include <QString>
#include <QVariantList>
#include <array>

#include <app/presentation/cleanup/CleanupListLayout.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel {

// What the column shows of one category.
struct CleanupColumnFace {
    // The report touched it.
    bool shown = false;
    // The size of what can be selected in it.
    QString size;
    // It is the category the pane shows.
    bool selected = false;

    bool operator==(const CleanupColumnFace&) const = default;
};

using CleanupColumnFaces = std::array<CleanupColumnFace, cleanupCategoryCount>;

class CleanupColumnRows : public QAbstractListModel {
    Q_OBJECT
    // How many rows are shown.
    Q_PROPERTY(int shownCount READ shownCount NOTIFY shownCountChanged)

public:
    enum Role {
        categoryRole = Qt::UserRole + 1,
        titleRole,
        symbolRole,
        sizeRole,
        selectedRole,
        shownRole,
    };

    explicit CleanupColumnRows(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Takes the faces in the rows' order (the categories' own); repaints the rows
    // that moved. Whether any did.
    bool assign(const CleanupColumnFaces& faces);
    const CleanupColumnFaces& faces() const noexcept { return m_faces; }
    int shownCount() const noexcept { return m_shownCount; }
    // {category, title, symbol, size, selected} of each shown row, in order.
    QVariantList shownFaces() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void shownCountChanged();

private:
    CleanupColumnFaces m_faces{};
    int m_shownCount = 0;
};

} // namespace sorvel
