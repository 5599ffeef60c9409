/*
 * Keeps one dark flag and publishes it as the application palette and the darkChanged signal.
 * follow() and apply() each store their own input, the desktop's scheme or the fixed appearance,
 * and both end in update(), which alone works out the flag. QML engines reach the same object
 * through create().
 */
#include <QGuiApplication>
#include <QJSEngine>
#include <QPalette>

#include <app/presentation/common/Theme.hpp>
#include <app/ui/ApplicationScheme.hpp>
#include <app/ui/SystemColorScheme.hpp>

namespace sorvel {
namespace {

QColor qColor(Rgb color) {
    return QColor(color.red, color.green, color.blue);
}

// The first value of each pair belongs to the light scheme: text 0x172C4A on 0xFCFDFF, against
// 0xF3F7FC on 0x192738 in the dark one.
QPalette paletteFor(const Theme& theme) {
    QPalette palette;
    const QColor primary = qColor(theme.color(0x172C4A, 0xF3F7FC));
    const QColor secondary = qColor(theme.color(0x4B607E, 0xBDCBDD));
    const QColor raised = qColor(theme.color(0xFCFDFF, 0x192738));
    const QColor well = qColor(theme.color(0xE8F0FB, 0x0C1725));
    palette.setColor(QPalette::Window, raised);
    palette.setColor(QPalette::WindowText, primary);
    palette.setColor(QPalette::Base, raised);
    palette.setColor(QPalette::AlternateBase, well);
    palette.setColor(QPalette::Text, primary);
    palette.setColor(QPalette::PlaceholderText, secondary);
    palette.setColor(QPalette::Button, qColor(theme.color(0xFFFFFF, 0x3C5775)));
    palette.setColor(QPalette::ButtonText, primary);
    palette.setColor(QPalette::ToolTipBase, raised);
    palette.setColor(QPalette::ToolTipText, primary);
    palette.setColor(QPalette::Highlight, qColor(theme.color(0x2463D4, 0x80CAFF)));
    palette.setColor(QPalette::HighlightedText, qColor(theme.color(0xFFFFFF, 0x0C1725)));
    palette.setColor(QPalette::Link, qColor(theme.color(0x1951AF, 0xA8D2FF)));
    palette.setColor(QPalette::Mid, qColor(theme.color(0xCBD9ED, 0x3C4E61)));
    return palette;
}

} // namespace

ApplicationScheme& ApplicationScheme::instance() {
    static auto* scheme = new ApplicationScheme(); // lives as long as the application
    return *scheme;
}

ApplicationScheme* ApplicationScheme::create(QQmlEngine*, QJSEngine*) {
    ApplicationScheme* scheme = &instance();
    // Without this an engine could delete the shared instance on its own teardown.
    QJSEngine::setObjectOwnership(scheme, QJSEngine::CppOwnership);
    return scheme;
}

void ApplicationScheme::follow(SystemColorScheme* system) {
    if (m_system) {
        disconnect(m_system, nullptr, this, nullptr);
    }
    m_system = system;
    // Read at once, because the signal reports later changes only.
    m_systemDark = system != nullptr && system->dark();
    if (system != nullptr) {
        connect(system, &SystemColorScheme::darkChanged, this, [this, system] {
            m_systemDark = system->dark();
            update();
        });
    }
    update();
}

void ApplicationScheme::apply(std::optional<Appearance> appearance) {
    m_appearance = appearance;
    update();
}

void ApplicationScheme::update() {
    // A fixed appearance wins: light fixed on a dark desktop gives false.
    const bool dark = m_appearance ? *m_appearance == Appearance::dark : m_systemDark;
    // Set even when the flag stays the same, so the first light result still installs its palette.
    if (qGuiApp) {
        QGuiApplication::setPalette(paletteFor(Theme{dark}));
    }
    if (dark != m_dark) {
        m_dark = dark;
        emit darkChanged();
    }
}

} // namespace sorvel
