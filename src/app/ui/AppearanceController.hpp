#pragma once

// The user's appearance choice: read from the shared settings at start and applied
// at once, then stored and applied again at every assignment, also of the mode in
// force. Nothing is written at start. When the settings file was refused, the
// controller reports why once, on the error stream as it is made, and keeps the
// text for the options to show: the choice then lasts only for the run. A choice
// that could not be written (a full disk) is in force all the same, and the options
// say why it lasts only for the run, until a later choice is written.

#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <string>

#include <QtQml/qqmlregistration.h>

#include <app/presentation/window/AppearanceMode.hpp>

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
    Q_PROPERTY(QString settingsNotice READ settingsNotice NOTIFY settingsNoticeChanged)

public:
    enum Mode { system, light, dark };
    Q_ENUM(Mode)

    using Applier = std::function<void(std::optional<Appearance>)>;
    // Writes one value into the settings; returns why it was not kept, or none.
    using Saver = std::function<std::optional<std::string>(const QString& key, const QVariant& value)>;

    // The default applier sets the application's scheme.
    static Applier applicationAppearance();

    // `settingsRefusal`: why the settings file behind `defaults` was not used, as the
    // settings guard tells it; the application passes its store's refusal
    // (openApplicationSettings). `saver` writes into `defaults` (saveSetting) unless
    // given.
    explicit AppearanceController(QSettings& defaults, Applier applier = applicationAppearance(),
                                  std::optional<std::string> settingsRefusal = std::nullopt, Saver saver = {},
                                  QObject* parent = nullptr);

    AppearanceMode mode() const noexcept { return m_mode; }
    void setMode(AppearanceMode mode);

    Mode qmlMode() const noexcept { return static_cast<Mode>(m_mode); }
    void setQmlMode(Mode mode);
    QString title() const;
    QString shortTitle() const;
    QString optionsDescription() const;
    QStringList modeTitles() const;
    // Empty unless the settings file was refused or the last choice was not written.
    QString settingsNotice() const { return m_refused ? m_settingsNotice : m_saveNotice; }

signals:
    void modeChanged();
    void settingsNoticeChanged();

private:
    QSettings& m_defaults;
    Applier m_applier;
    Saver m_saver;
    AppearanceMode m_mode = AppearanceMode::system;
    // The store writes nowhere when its file was refused: nothing to report per choice.
    bool m_refused = false;
    QString m_settingsNotice;
    QString m_saveNotice;
};

} // namespace sorvel
