#include <QGuiApplication>

#include <app/state/FileAccessController.hpp>
#include <app/ui/CompositionProgram.hpp>

namespace sorvel {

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
    }
    return m_window;
}

} // namespace sorvel
