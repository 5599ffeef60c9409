#pragma once

// The colour scheme in force for the whole application: the appearance the user
// fixed, or the desktop's own scheme while none is fixed. QML reads it through the
// Theme singleton; setting it also sets the application palette, so that plain
// controls and dialogs follow the same scheme.

#include <QObject>
#include <QPointer>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include <app/presentation/window/AppearanceMode.hpp>

class QQmlEngine;
class QJSEngine;

namespace sorvel {

class SystemColorScheme;

class ApplicationScheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)
    // Accessibility inputs of the style kit; this desktop reports neither, so both
    // stay off.
    Q_PROPERTY(bool increasedContrast READ increasedContrast CONSTANT)
    Q_PROPERTY(bool reduceMotion READ reduceMotion CONSTANT)

public:
    // The one instance the application and every QML engine share.
    static ApplicationScheme& instance();
    static ApplicationScheme* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    bool dark() const noexcept { return m_dark; }
    bool increasedContrast() const noexcept { return false; }
    bool reduceMotion() const noexcept { return false; }
    std::optional<Appearance> appearance() const noexcept { return m_appearance; }

    // The desktop's scheme to follow while no appearance is fixed; null for none.
    void follow(SystemColorScheme* system);
    // The appearance applier of the appearance setting: a fixed appearance, or none
    // to follow the desktop again.
    void apply(std::optional<Appearance> appearance);

signals:
    void darkChanged();

private:
    ApplicationScheme() = default;
    void update();

    QPointer<SystemColorScheme> m_system;
    bool m_systemDark = false; // the followed scheme's last value
    std::optional<Appearance> m_appearance;
    bool m_dark = false;
};

} // namespace sorvel
