#pragma once

// The user's appearance choice: read from the shared settings at start and applied
// at once, then stored and applied again at every assignment, also of the mode in
// force. Nothing is written at start. When the settings file was refused, the
// controller reports why once, on the error stream as it is made, and keeps the
// text for the options to show: the choice then lasts only for the run.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include <QtQml/qqmlregistration.h>

#include <app/presentation/AppearanceMode.hpp>

namespace sorvel {

class AppearanceController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one appearance controller.")
    Q_PROPERTY(Mode mode READ qmlMode WRITE setQmlMode NOTIFY modeChanged)
    Q_PROPERTY(QString title READ title NOTIFY modeChanged)
    Q_PROPERTY(QString shortTitle READ shortTitle NOTIFY modeChanged)
    Q_PROPERTY(QString optionsDescription READ optionsDescription NOTIFY modeChanged)
    Q_PROPERTY(QStringList modeTitles READ modeTitles CONSTANT)
    Q_PROPERTY(QString settingsNotice READ settingsNotice CONSTANT)

public:
    enum Mode { system, light, dark };
    Q_ENUM(Mode)

    using Applier = std::function<void(std::optional<Appearance>)>;

    // The default applier sets the application's scheme.
    static Applier applicationAppearance();

    // `settingsRefusal`: why the settings file behind `defaults` was not used, as the
    // settings guard tells it; the application passes its store's refusal
    // (openApplicationSettings).
    explicit AppearanceController(QSettings& defaults, Applier applier = applicationAppearance(),
                                  std::optional<std::string> settingsRefusal = std::nullopt,
                                  QObject* parent = nullptr);

    AppearanceMode mode() const noexcept { return m_mode; }
    void setMode(AppearanceMode mode);

    Mode qmlMode() const noexcept { return static_cast<Mode>(m_mode); }
    void setQmlMode(Mode mode);
    QString title() const;
    QString shortTitle() const;
    QString optionsDescription() const;
    QStringList modeTitles() const;
    // Empty unless the settings file was refused.
    QString settingsNotice() const { return m_settingsNotice; }

signals:
    void modeChanged();

private:
    QSettings& m_defaults;
    Applier m_applier;
    AppearanceMode m_mode = AppearanceMode::system;
    QString m_settingsNotice;
};

} // namespace sorvel
