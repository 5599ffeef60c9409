/*
 * Checks that a window can be shown at all, then sets the process-wide Qt defaults that screens
 * rely on. The session check reads nothing but environment variables, so it can run before a
 * QGuiApplication exists, while prepareApplication() needs one. The settings functions stand apart
 * from both and work from the places they are given.
 */
#include <QDBusConnection>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QQuickStyle>
#include <QSettings>
#include <QTranslator>
#include <cstdlib>
#include <iostream>

#include <app/presentation/common/SymbolGlyphs.hpp>
#include <app/ui/ApplicationScheme.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/QtText.hpp>
#include <app/ui/StyleKit.hpp>
#include <app/ui/SystemColorScheme.hpp>

namespace sorvel {
namespace {

// An empty variable counts as unset, so DISPLAY="" alone does not pass for a display.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

constexpr const char* symbolFontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

} // namespace

GraphicalSessionEnvironment currentGraphicalSessionEnvironment() {
    return {variable("DISPLAY"), variable("WAYLAND_DISPLAY"), variable("QT_QPA_PLATFORM")};
}

std::optional<std::string> missingGraphicalSession(const GraphicalSessionEnvironment& environment) {
    // One of the three is enough: QT_QPA_PLATFORM=offscreen passes with no display set.
    if (environment.display || environment.waylandDisplay || environment.platform) {
        return std::nullopt;
    }
    return "Sorvel: нет графического сеанса (DISPLAY и WAYLAND_DISPLAY не заданы).";
}

int checkGraphicalSession(const GraphicalSessionEnvironment& environment) {
    if (const auto message = missingGraphicalSession(environment)) {
        std::cerr << *message << '\n';
        return 1;
    }
    return 0;
}

QString settingsFilePath(const SorvelPlaces& places) {
    return qText(places.settingsFolder.appendingPathComponent("Sorvel.ini").path());
}

std::shared_ptr<GuardedSettings> openApplicationSettings(const SorvelPlaces& places,
                                                         const std::optional<URL>& home) {
    return std::make_shared<GuardedSettings>(openGuardedSettings(settingsFilePath(places), home));
}

// Any Russian session keeps its own territory, so ru_KZ stays as it is, while en_US becomes ru_RU.
QLocale applicationLocale(const QLocale& session) {
    if (session.language() == QLocale::Russian) {
        return session;
    }
    return QLocale(QLocale::Russian, QLocale::Russia);
}

QStringList installQtTranslations(QCoreApplication& application, const QString& folder) {
    QStringList missing;
    for (const QString& name : {QStringLiteral("qtbase_ru"), QStringLiteral("qtdeclarative_ru")}) {
        // The application owns each installed translator as its parent; one that fails to load or
        // install is deleted here and its name returned.
        auto* translator = new QTranslator(&application);
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator)) {
            continue;
        }
        delete translator;
        missing.append(name);
    }
    return missing;
}

// Has to run before any QML that uses Qt Quick Controls is loaded, since the style cannot be
// changed after that.
void prepareApplication(QGuiApplication& application) {
    QGuiApplication::setOrganizationName(QStringLiteral("Sorvel"));
    QGuiApplication::setApplicationName(QStringLiteral("Sorvel"));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QLocale::setDefault(applicationLocale(QLocale::system()));
    // Qt's own dialogs and buttons speak the application's language.
    const QStringList missing =
        installQtTranslations(application, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // A missing translation is reported and the start goes on.
    if (!missing.isEmpty()) {
        std::cerr << "Sorvel: не найден перевод Qt (" << missing.join(QStringLiteral(", ")).toStdString()
                  << "); диалоги Qt будут на английском.\n";
    }
    // The plain style draws nothing of its own that the style kit does not replace.
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
    // The font file is added only when no installed family already has the name.
    if (!QFontDatabase::families().contains(qText(symbolFontFamily))) {
        QFontDatabase::addApplicationFont(QString::fromLatin1(symbolFontFile));
    }
    StyleKit::measureFigureFamilyAhead();

    auto* system =
        new SystemColorScheme(QDBusConnection::sessionBus(), SystemColorScheme::defaultTimeout, &application);
    // Followed before start(), so the connection to darkChanged already stands when the scheme
    // begins its work.
    ApplicationScheme::instance().follow(system);
    system->start();
}

} // namespace sorvel
