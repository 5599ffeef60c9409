#pragma once

// The desktop's own colour scheme, read from the desktop portal over the session
// bus: "org.freedesktop.appearance" "color-scheme", 1 meaning dark and anything
// else light, followed through the portal's SettingChanged signal. Without a bus,
// a portal or an answer within the time limit the scheme stays light, so the
// window never waits on the desktop.

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <chrono>

namespace sorvel {

class SystemColorScheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    static constexpr std::chrono::milliseconds defaultTimeout{500};

    explicit SystemColorScheme(QDBusConnection connection = QDBusConnection::sessionBus(),
                               std::chrono::milliseconds timeout = defaultTimeout, QObject* parent = nullptr);

    bool dark() const noexcept { return m_dark; }
    // True once the first read has ended, answered or not.
    bool settled() const noexcept { return m_settled; }

    // Asks the portal once and subscribes to its changes; returns at once.
    void start();

    // What a color-scheme value means, however deeply the variant is wrapped
    // (portal 1.16 wraps the answer of Read twice).
    static bool isDarkValue(const QVariant& value);

signals:
    void darkChanged();
    void settledChanged();

private slots:
    void settingChanged(const QString& nameSpace, const QString& key, const QDBusVariant& value);

private:
    void setDark(bool dark);
    void settle();

    QDBusConnection m_connection;
    std::chrono::milliseconds m_timeout;
    bool m_dark = false;
    bool m_settled = false;
};

} // namespace sorvel
