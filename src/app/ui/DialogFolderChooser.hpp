#pragma once

// The view models' folder chooser on screen: the module's FolderChooserDialog
// over a window, opened in the home folder, one at a time (a request while one is
// open is answered with none at once). The answer comes on the GUI thread when the
// user accepts (the chosen folder) or cancels (none); the dialog is then dropped.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include <app/state/FolderChoosing.hpp>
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

    void choose(std::function<void(std::optional<URL>)> done) override;

    // The dialog while it is open (tests drive it).
    QObject* openDialog() const { return m_dialog; }

private slots:
    void chosen(const QUrl& folder);
    void dismissed();

private:
    void answer(std::optional<URL> folder);

    QQmlEngine& m_engine;
    QPointer<QQuickWindow> m_window;
    URL m_home;
    QPointer<QObject> m_dialog;
    std::function<void(std::optional<URL>)> m_done;
};

} // namespace sorvel
