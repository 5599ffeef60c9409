#pragma once

// The face of the footer under every manual cleanup list, beside the workspace
// view model: the measured size of the active selection with nested and repeated
// paths counted once, its count, and whether "Удалить навсегда" may act (not while
// a plan is prepared or deleted, nor while a maintenance run is in progress). Made
// again whenever one of those changes; every assignment is announced.

#include <QObject>
#include <QString>

#include <app/presentation/cleanup/CleanupListPresentation.hpp>

namespace sorvel {

class WorkspaceState;

class CleanupScreenFooter final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString size READ size NOTIFY faceChanged)
    Q_PROPERTY(QString count READ count NOTIFY faceChanged)
    Q_PROPERTY(QString warning READ warning CONSTANT)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY faceChanged)
    Q_PROPERTY(bool preparing READ preparing NOTIFY faceChanged)
    Q_PROPERTY(QString status READ status NOTIFY faceChanged)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY faceChanged)

public:
    explicit CleanupScreenFooter(WorkspaceState& state, QObject* parent = nullptr);

    const CleanupFooterFace& face() const noexcept { return m_face; }
    QString size() const;
    QString count() const;
    static QString warning();
    bool showsProgress() const noexcept { return m_face.showsProgress; }
    bool preparing() const noexcept { return m_face.preparing; }
    QString status() const;
    bool deleteEnabled() const noexcept { return m_face.deleteEnabled; }

    // "Удалить навсегда": the plan of the active selection; refused by the view model
    // as the button is disabled.
    Q_INVOKABLE void prepare();
    // "Отменить" while the plan is prepared.
    Q_INVOKABLE void cancel();

signals:
    void faceChanged();

private:
    void refresh();

    WorkspaceState& m_state;
    CleanupFooterFace m_face;
};

} // namespace sorvel
