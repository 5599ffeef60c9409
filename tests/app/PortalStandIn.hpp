#pragma once

// Stand-ins for the desktop. The portal's settings interface on a private bus:
// Read answers the colour scheme it holds (wrapped twice like portal 1.16 when
// asked), or never answers; change() sends SettingChanged. And the browser:
// registered as the handler of a scheme, PageRecorder keeps every page it is asked
// to open, so that no test starts a real program.

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

namespace sorvel::test {

class PortalSettings : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    PortalSettings(uint scheme, bool wrappedTwice, bool answers)
        : m_scheme(scheme), m_wrappedTwice(wrappedTwice), m_answers(answers) {}

public slots:
    QDBusVariant Read(const QString& nameSpace, const QString& key) {
        if (!m_answers) {
            setDelayedReply(true); // and never reply
            return {};
        }
        if (nameSpace != QLatin1String("org.freedesktop.appearance") ||
            key != QLatin1String("color-scheme")) {
            sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                           QStringLiteral("not found"));
            return {};
        }
        const QVariant value(m_scheme);
        return m_wrappedTwice ? QDBusVariant(QVariant::fromValue(QDBusVariant(value))) : QDBusVariant(value);
    }

private:
    uint m_scheme;
    bool m_wrappedTwice;
    bool m_answers;
};

class PortalStandIn {
public:
    PortalStandIn(QDBusConnection connection, uint scheme, bool wrappedTwice, bool answers = true)
        : m_connection(std::move(connection)), m_settings(scheme, wrappedTwice, answers) {
        m_registered = m_connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                   &m_settings, QDBusConnection::ExportAllSlots) &&
                       m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    bool registered() const { return m_registered; }

    void change(const QString& nameSpace, const QString& key, uint value) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.freedesktop.portal.Settings"),
                                                         QStringLiteral("SettingChanged"));
        signal << nameSpace << key << QVariant::fromValue(QDBusVariant(QVariant(value)));
        m_connection.send(signal);
    }

private:
    QDBusConnection m_connection;
    PortalSettings m_settings;
    bool m_registered = false;
};

class PageRecorder : public QObject {
    Q_OBJECT

public:
    explicit PageRecorder(const QString& scheme) : m_scheme(scheme) {
        QDesktopServices::setUrlHandler(m_scheme, this, "open");
    }
    ~PageRecorder() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    PageRecorder(const PageRecorder&) = delete;
    PageRecorder& operator=(const PageRecorder&) = delete;

    const QList<QUrl>& pages() const noexcept { return m_pages; }

public slots:
    void open(const QUrl& page) { m_pages.append(page); }

private:
    QString m_scheme;
    QList<QUrl> m_pages;
};

} // namespace sorvel::test
