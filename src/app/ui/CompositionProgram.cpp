#include <QGuiApplication>
#include <QSGRendererInterface>

#include <app/state/smart/FileAccessController.hpp>
#include <app/ui/CompositionProgram.hpp>

namespace sorvel {
namespace {

// With the software renderer every frame is drawn on this thread, and the first costs
// the most: the window's pixel buffer is touched for the first time, every glyph is
// loaded and every item laid out. Drawn once into the window's own buffer (the software
// render loop keeps the buffer it grabs into) before the window is shown, a shown
// window answers from its first frame, which then repaints only what changed. Other
// renderers draw on their own thread and cannot draw a window that was never shown;
// there the window comes up bare and shows its content from the next frame.
void showProgramWindowDrawnAhead(QQuickWindow& window) {
    // The window's own interface: asking QQuickWindow::graphicsApi() would probe OpenGL
    // and name it even where the scene graph then draws in software.
    if (window.rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        window.setProperty("contentShown", true);
        static_cast<void>(window.grabWindow());
    }
    window.show();
}

} // namespace

CompositionProgram::CompositionProgram(CompositionPlace place, CompositionProgramOptions options) {
    // Before any screen makes its controller.
    if (options.desktop) {
        FileAccessController::setApplicationDesktop(std::move(options.desktop));
        m_ownsDesktop = true;
    }
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_folders = std::make_shared<DialogFolderChooser>(*m_engine, place.home);
    m_composition = std::make_unique<Composition>(std::move(place), options.factories(m_folders));
    ApplicationActivity& activity = m_composition->activity();
    QObject::connect(
        qGuiApp, &QGuiApplication::applicationStateChanged, &activity,
        [&activity](Qt::ApplicationState state) { activity.setActive(state == Qt::ApplicationActive); });
    m_objects = std::make_unique<CompositionWindow>(*m_composition);
}

CompositionProgram::~CompositionProgram() {
    m_engine.reset();
    m_objects.reset();
    m_composition.reset();
    if (m_ownsDesktop) {
        FileAccessController::setApplicationDesktop(nullptr);
    }
}

QQuickWindow* CompositionProgram::load() {
    if (m_window == nullptr) {
        m_window = qobject_cast<QQuickWindow*>(m_objects->load(*m_engine));
        m_folders->setWindow(m_window);
        if (m_window != nullptr) {
            showProgramWindowDrawnAhead(*m_window);
        }
    }
    return m_window;
}

} // namespace sorvel
