#pragma once

// What the application entry does before its window: check that there is a
// graphical session to show it in, and set the style, the settings, the font and
// the colour scheme every screen draws with.

#include <QLocale>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>

#include <app/ui/SettingsFileGuard.hpp>
#include <core/policy/SorvelPlaces.hpp>

class QCoreApplication;
class QGuiApplication;

namespace sorvel {

struct GraphicalSessionEnvironment {
    std::optional<std::string> display;
    std::optional<std::string> waylandDisplay;
    std::optional<std::string> platform; // QT_QPA_PLATFORM, "offscreen" among others
};

GraphicalSessionEnvironment currentGraphicalSessionEnvironment();

// The Russian message when there is nowhere to show a window; none when a display,
// a Wayland display or an explicit platform is given. Qt itself would abort here.
std::optional<std::string> missingGraphicalSession(const GraphicalSessionEnvironment& environment);

// Writes the message and gives the exit status 1 without a session, else 0.
int checkGraphicalSession(
    const GraphicalSessionEnvironment& environment = currentGraphicalSessionEnvironment());

// Where the settings of the user of `places` live: Sorvel.ini in its settings folder
// (the composition's configuration folder, never one found through $HOME behind its
// back).
QString settingsFilePath(const SorvelPlaces& places);

// The one settings store of a composition (INI, the file above alone), shared by the
// appearance setting and the update policy. The file is examined first; one that may
// not be used leaves the store empty for the run and unwritten, and the refusal says
// why. The organisation-wide and system-wide files QSettings would also read by
// default are no part of these settings. The texts name the file below `home` as
// "~/…".
std::shared_ptr<GuardedSettings> openApplicationSettings(const SorvelPlaces& places,
                                                         const std::optional<URL>& home = std::nullopt);

// Installs Qt's own Russian translations (qtbase_ru, qtdeclarative_ru) from
// `folder`, so that Qt's dialogs say "Открыть" and "Отмена"; the names not found.
QStringList installQtTranslations(QCoreApplication& application, const QString& folder);

// The locale Qt's own texts follow (its dialogs' dates, number separators): the
// session's when it is Russian already, else Russian in Russia, since every text of
// the program is. A session in "C.UTF-8", Debian's default with no locale generated,
// would otherwise show English month names beside Russian titles.
QLocale applicationLocale(const QLocale& session);

// Style, names, settings format, the locale, Qt's translations, font, symbol font
// and the desktop's colour scheme.
void prepareApplication(QGuiApplication& application);

} // namespace sorvel
