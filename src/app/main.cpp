// The desktop application: the window over one composition of every long-lived
// object. The program reads no arguments beyond Qt's own.

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <iostream>

#include <QtQml/qqmlextensionplugin.h>

#include <app/state/Composition.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/CompositionDefaults.hpp>
#include <app/ui/CompositionWindow.hpp>

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

int main(int argc, char** argv) {
    // Without a display Qt aborts in the application's constructor; say why instead.
    if (const int status = sorvel::checkGraphicalSession(); status != 0) {
        return status;
    }
    QGuiApplication application(argc, argv);
    sorvel::prepareApplication(application);

    sorvel::Composition composition(sorvel::CompositionPlace::current(), sorvel::applicationFactories());
    sorvel::ApplicationActivity& activity = composition.activity();
    QObject::connect(
        &application, &QGuiApplication::applicationStateChanged, &activity,
        [&activity](Qt::ApplicationState state) { activity.setActive(state == Qt::ApplicationActive); });

    sorvel::CompositionWindow window(composition);
    QQmlApplicationEngine engine;
    if (window.load(engine) == nullptr) {
        std::cerr << sorvel::windowOpenFailed << '\n';
        return 1;
    }
    return QGuiApplication::exec();
}
