#pragma once

// The view models' folder chooser on screen: the module's FolderChooserDialog
// over a window, titled with what it picks, one at a time (a request while one is
// open is answered with none at once). It opens in the folder that held the last
// folder picked for the same kind, so the next project sits beside the last one;
// the home folder the first time or when that folder is gone. What it remembers
// lasts as long as the program runs. The answer comes on the GUI thread when the
// user accepts (the chosen folder) or cancels (none); the dialog is then dropped.
// Drawn in the window, the dialog takes the colours of the scheme in force, also
// when the scheme changes while it is open.

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>

#include <app/state/common/FolderChoosing.hpp>
#include <core/model/URL.hpp>

class QQmlEngine;
class QUrl;
class QQuickWindow;

namespace sorvel {

class DialogFolderChooser final : public QObject, public FolderChoosing {
    Q_OBJECT

public:
    DialogFolderChooser(QQmlEngine& engine, QQuickWindow& window, URL home, QObject* parent = nullptr);
    // Before its window exists (the view models are made before the window that
    // shows them): every request is answered with none until setWindow().
    DialogFolderChooser(QQmlEngine& engine, URL home, QObject* parent = nullptr);
    ~DialogFolderChooser() override;

    void setWindow(QQuickWindow* window);

    void choose(FolderKind kind, std::function<void(std::optional<URL>)> done) override;

    // The dialog while it is open (tests drive it).
    QObject* openDialog() const { return m_dialog; }

private slots:
    void chosen(const QUrl& folder);
    void dismissed();

private:
    void answer(std::optional<URL> folder);
    void colourDrawnDialog();
    std::string startFolder(FolderKind kind) const;

    QQmlEngine& m_engine;
    QPointer<QQuickWindow> m_window;
    URL m_home;
    QPointer<QObject> m_dialog;
    // The open dialog as drawn in the window, which takes the scheme's colours.
    QPointer<QObject> m_drawn;
    QMetaObject::Connection m_schemeFollowed;
    std::function<void(std::optional<URL>)> m_done;
    FolderKind m_openKind = FolderKind::project;
    std::map<FolderKind, std::string> m_lastPicked;
};

} // namespace sorvel
