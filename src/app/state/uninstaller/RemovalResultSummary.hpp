#pragma once

// What the removal result banner shows of the latest recorded result: its label
// and one path with its status line per item, as a list built row by row (a
// result may hold 100,000 items), with its first rows apart to measure the list's
// height by. close() drops the result, which ends the banner.

#include <QAbstractListModel>
#include <QObject>
#include <QString>

namespace sorvel {

class AppState;

class RemovalResultListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { pathRole = Qt::UserRole + 1, statusRole };

    // At most `limit` rows, the first of the result.
    explicit RemovalResultListModel(const AppState& state, int limit, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    void reset();

private:
    const AppState& m_state;
    const int m_limit;
    int m_count = 0;
};

class RemovalResultSummary final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString resultID READ resultID NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    Q_PROPERTY(QObject* items READ items CONSTANT)
    // The rows the list's height is measured by (resultListShownRows).
    Q_PROPERTY(QObject* shownItems READ shownItems CONSTANT)

public:
    explicit RemovalResultSummary(AppState& state, QObject* parent = nullptr);

    bool shown() const;
    QString resultID() const;
    QString label() const { return m_label; }
    QObject* items() const { return m_items; }
    QObject* shownItems() const { return m_shownItems; }

    Q_INVOKABLE void close();

signals:
    void changed();

private:
    void update();

    AppState& m_state;
    RemovalResultListModel* m_items;
    RemovalResultListModel* m_shownItems;
    QString m_label;
};

} // namespace sorvel
