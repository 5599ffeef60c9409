#pragma once

// The exclusions sheet as the window holds it: the chooser of files and folders
// (one for the window, starting in `home`), and an editor over the workspace's
// rules made anew for each opening, so that every opening seeds a fresh working
// copy. When the sheet closes, a choice still open ends with nothing added and the
// editor stops following the rules. The editor's wish to close after a good save
// comes out as closeRequested(); the window drops its flag.

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include <app/state/cleanup/ExclusionsEditor.hpp>
#include <app/state/cleanup/PathChoice.hpp>
#include <app/state/cleanup/WorkspaceExclusionRules.hpp>

namespace sorvel {

class WorkspaceState;

class ExclusionsSheetState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspace NOTIFY workspaceChanged)
    // The chooser's first folder; empty: the user's home folder.
    Q_PROPERTY(QString home READ home WRITE setHome NOTIFY homeChanged)
    // The window's flag: the sheet is shown.
    Q_PROPERTY(bool open READ open WRITE setOpen NOTIFY openChanged)
    Q_PROPERTY(sorvel::ExclusionsEditor* editor READ editor NOTIFY editorChanged)
    Q_PROPERTY(sorvel::PathChoice* choice READ choice NOTIFY choiceChanged)

public:
    explicit ExclusionsSheetState(QObject* parent = nullptr);
    ~ExclusionsSheetState() override;

    QObject* workspaceObject() const;
    void setWorkspace(QObject* workspace);
    void setWorkspace(WorkspaceState* workspace);
    const QString& home() const noexcept { return m_home; }
    void setHome(const QString& home);
    bool open() const noexcept { return m_open; }
    void setOpen(bool open);
    ExclusionsEditor* editor() const noexcept { return m_editor.get(); }
    PathChoice* choice() const noexcept { return m_choice.get(); }

signals:
    void workspaceChanged();
    void homeChanged();
    void openChanged();
    void editorChanged();
    void choiceChanged();
    void closeRequested();

private:
    void follow();
    void closeEditor();

    QPointer<WorkspaceState> m_workspace;
    QString m_home;
    bool m_open = false;
    std::unique_ptr<PathChoice> m_choice;
    std::unique_ptr<WorkspaceExclusionRules> m_rules;
    std::unique_ptr<ExclusionsEditor> m_editor;
    // Whether m_editor belongs to the sheet shown now.
    bool m_editorOpen = false;
};

} // namespace sorvel
