#pragma once

// The program's objects in the order they need one another: the QML engine, the one
// folder chooser over it, the composition, the window's view models, the window;
// the application's activity follows the GUI application's state, the file-access
// views open the desktop through `desktop`, and the chooser gets its window once it
// exists. They go in the opposite order: the window (and every binding to a view
// model) first, the view models before the services they stop. The program entry,
// the window's end-to-end tests and the start benchmark all start this way.

#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <functional>
#include <memory>

#include <app/state/common/FolderChoosing.hpp>
#include <app/state/window/Composition.hpp>
#include <app/ui/CompositionWindow.hpp>
#include <app/ui/DialogFolderChooser.hpp>
#include <system/applications/DesktopOpening.hpp>

namespace sorvel {

struct CompositionProgramOptions {
    // The composition's services, given the folder chooser (applicationFactories).
    std::function<CompositionFactories(std::shared_ptr<FolderChoosing>)> factories;
    // The file manager of the file-access views; none: they say it cannot be opened.
    std::shared_ptr<DesktopOpening> desktop;
};

class CompositionProgram {
public:
    // Needs the QGuiApplication.
    CompositionProgram(CompositionPlace place, CompositionProgramOptions options);
    ~CompositionProgram();
    CompositionProgram(const CompositionProgram&) = delete;
    CompositionProgram& operator=(const CompositionProgram&) = delete;

    // Loads the window once and shows it, its first frame drawn ahead where the
    // renderer allows; none when it could not be made.
    QQuickWindow* load();

    Composition& composition() noexcept { return *m_composition; }
    QQmlApplicationEngine& engine() noexcept { return *m_engine; }
    DialogFolderChooser& folders() noexcept { return *m_folders; }

private:
    bool m_ownsDesktop = false;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    std::shared_ptr<DialogFolderChooser> m_folders;
    std::unique_ptr<Composition> m_composition;
    std::unique_ptr<CompositionWindow> m_objects;
    QQuickWindow* m_window = nullptr;
};

} // namespace sorvel
