#pragma once

// What the application entry does before its window: check that there is a
// graphical session to show it in, and set the style, the settings, the font and
// the colour scheme every screen draws with.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QCoreApplication;
class QGuiApplication;
class QSettings;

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

// Where the settings live: Sorvel/Sorvel.ini in the user's configuration folder.
QString settingsFilePath();

// The one settings store of the application (INI, the file above alone), shared by
// the appearance setting and the update policy. The file is examined first; one that
// may not be used leaves the store empty for the run and unwritten.
QSettings& sharedSettings();
// Why the file was not used, or none; examined with the first use of the store.
const std::optional<std::string>& sharedSettingsRefusal();

// Installs Qt's own Russian translations (qtbase_ru, qtdeclarative_ru) from
// `folder`, so that Qt's dialogs say "Открыть" and "Отмена"; the names not found.
QStringList installQtTranslations(QCoreApplication& application, const QString& folder);

// Style, names, settings format, Qt's translations, font, symbol font and the
// desktop's colour scheme.
void prepareApplication(QGuiApplication& application);

} // namespace sorvel
