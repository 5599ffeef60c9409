#pragma once

// A private session bus for one test (its own dbus-daemon), ended with it, so that
// no test reaches the desktop's real bus. A daemon that a busy machine starts late is
// waited for: a bus taken for missing skips the test.

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <state/common/EventWaits.hpp>

namespace sorvel::test {

class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(hungBound)) {
            return;
        }
        while (m_address.isEmpty() && m_daemon.waitForReadyRead(hungBound)) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        for (const QString& name : m_names) {
            QDBusConnection::disconnectFromBus(name);
        }
        m_daemon.terminate();
        m_daemon.waitForFinished(hungBound);
    }
    bool running() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString& name) {
        m_names << name;
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace sorvel::test
