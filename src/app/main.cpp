// The desktop application: the window over one composition of every long-lived
// object. The program reads no arguments beyond Qt's own.

#include <QGuiApplication>
#include <iostream>

#include <QtQml/qqmlextensionplugin.h>

#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/CompositionDefaults.hpp>
#include <app/ui/CompositionProgram.hpp>
#include <app/ui/DesktopFileManagerOpener.hpp>

Q_IMPORT_QML_PLUGIN(SorvelPlugin)

int main(int argc, char** argv) {
    // Without a display Qt aborts in the application's constructor; say why instead.
    if (const int status = sorvel::checkGraphicalSession(); status != 0) {
        return status;
    }
    QGuiApplication application(argc, argv);
    sorvel::prepareApplication(application);

    sorvel::CompositionProgram program(sorvel::CompositionPlace::current(),
                                       {.factories =
                                            [](std::shared_ptr<sorvel::FolderChoosing> folders) {
                                                return sorvel::applicationFactories(std::move(folders));
                                            },
                                        .desktop = std::make_shared<sorvel::DesktopFileManagerOpener>()});
    if (program.load() == nullptr) {
        std::cerr << sorvel::windowOpenFailed << '\n';
        return 1;
    }
    return QGuiApplication::exec();
}
