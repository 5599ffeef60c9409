#pragma once

// What the application entry does before its window: check that there is a
// graphical session to show it in, and set the style, the settings, the font and
// the colour scheme every screen draws with.

#include <optional>
#include <string>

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

// The one settings store of the application (INI, "Sorvel"/"Sorvel"), shared by
// the appearance setting and the update policy.
QSettings& sharedSettings();

// Style, names, settings format, font, symbol font and the desktop's colour scheme.
void prepareApplication(QGuiApplication& application);

} // namespace sorvel
