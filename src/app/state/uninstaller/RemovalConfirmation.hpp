#pragma once

// What the permanent-removal confirmation sheet shows of the uninstaller's view
// model, as QML reads it: the header for the pending plan, its notes, the running
// owners, the confirm button, and the plan's files as a list built row by row (a
// plan may hold 100,000 items). The sheet's buttons call cancel() and confirm();
// a dismissal of the sheet by the user calls dismiss(). Nothing here writes the
// plan: the view model alone sets and drops it.

#include <QAbstractListModel>
#include <QObject>
#include <QString>

namespace sorvel {

class AppState;

class RemovalFileListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { nameRole = Qt::UserRole + 1, pathRole, symbolRole };

    explicit RemovalFileListModel(const AppState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }
    // Takes the current plan's items.
    void reset();

signals:
    void countChanged();

private:
    const AppState& m_state;
    int m_count = 0;
};

class RemovalConfirmation final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool open READ open NOTIFY changed)
    Q_PROPERTY(QString planID READ planID NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString iconPath READ iconPath NOTIFY changed)
    Q_PROPERTY(QString fallbackIcon READ fallbackIcon NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(bool administratorNote READ administratorNote NOTIFY changed)
    Q_PROPERTY(bool personalDataNote READ personalDataNote NOTIFY changed)
    Q_PROPERTY(QString runningText READ runningText NOTIFY changed)
    Q_PROPERTY(QString confirmTitle READ confirmTitle NOTIFY changed)
    Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY changed)
    Q_PROPERTY(bool removing READ removing NOTIFY changed)
    // What the removal waits for, beside its progress; empty while it says nothing.
    Q_PROPERTY(QString waitNote READ waitNote NOTIFY changed)
    Q_PROPERTY(QString fileCount READ fileCount NOTIFY changed)
    Q_PROPERTY(QObject* files READ files CONSTANT)

public:
    explicit RemovalConfirmation(AppState& state, QObject* parent = nullptr);

    bool open() const;
    QString planID() const;
    QString title() const { return m_title; }
    QString iconPath() const { return m_iconPath; }
    QString fallbackIcon() const { return m_fallbackIcon; }
    QString summary() const;
    bool administratorNote() const;
    bool personalDataNote() const;
    QString runningText() const;
    QString confirmTitle() const;
    bool confirmEnabled() const;
    bool removing() const;
    QString waitNote() const;
    QString fileCount() const;
    QObject* files() const { return m_files; }

    // "Отмена" and a dismissal of the sheet: the plan is dropped unless a removal runs.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void dismiss() { cancel(); }
    // Asks running owners to quit exactly when some run.
    Q_INVOKABLE void confirm();

signals:
    void changed();

private:
    void update();

    AppState& m_state;
    RemovalFileListModel* m_files;
    QString m_title;
    QString m_iconPath;
    QString m_fallbackIcon;
};

} // namespace sorvel
