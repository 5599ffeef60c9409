/*
 * Keeps one dark flag in step with the desktop portal. Two paths lead to setDark: the answer to a
 * single asynchronous Read, and each later SettingChanged signal for the same key. The end of that
 * read, whatever its outcome, also leads to settle, which announces it once.
 */
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

#include <app/ui/SystemColorScheme.hpp>

namespace sorvel {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

// Takes off one layer a round: a variant holding a variant holding 1 is plain after two rounds,
// and the third finds nothing to unwrap and stops. An argument that holds something other than a
// variant is returned as it is.
QVariant unwrapped(QVariant value) {
    // A variant inside a variant arrives either as a QDBusVariant or, inside a
    // QDBusArgument, still marshalled; a few levels are enough for every portal.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
            value = qvariant_cast<QDBusVariant>(value).variant();
        } else if (value.userType() == qMetaTypeId<QDBusArgument>()) {
            const auto argument = qvariant_cast<QDBusArgument>(value);
            if (argument.currentType() != QDBusArgument::VariantType) {
                break;
            }
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else {
            break;
        }
    }
    return value;
}

} // namespace

SystemColorScheme::SystemColorScheme(QDBusConnection connection, std::chrono::milliseconds timeout,
                                     QObject* parent)
    : QObject(parent), m_connection(std::move(connection)), m_timeout(timeout) {
}

bool SystemColorScheme::isDarkValue(const QVariant& value) {
    const QVariant plain = unwrapped(value);
    bool converted = false;
    const uint scheme = plain.toUInt(&converted);
    // A value that is no number fails the conversion and counts as light, as do 0 and 2.
    return converted && scheme == 1;
}

void SystemColorScheme::start() {
    // Here settledChanged is emitted before start() returns, so a listener has to be connected
    // before the call.
    if (!m_connection.isConnected()) {
        settle();
        return;
    }
    // QtDBus matches the slot only once the variant type is known to the meta-type system.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing comes before asking, so a change made while the read is under way is not missed.
    m_connection.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(settingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    read << appearanceNamespace << schemeKey;
    const QDBusPendingCall call = m_connection.asyncCall(read, static_cast<int>(m_timeout.count()));
    // The watcher is a child of this object, which is also the context of the connection: if the
    // object goes before the answer, the lambda does not run.
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        const QDBusPendingReply<QVariant> reply = *finished;
        if (!reply.isError()) {
            // Set before settle(), so whoever waits for settledChanged already sees the answer. An
            // error, a timeout included, leaves the flag as it was.
            setDark(isDarkValue(reply.argumentAt(0)));
        }
        finished->deleteLater();
        settle();
    });
}

void SystemColorScheme::settingChanged(const QString& nameSpace, const QString& key,
                                       const QDBusVariant& value) {
    // The signal reports changes of other settings too, so both the namespace and the key must
    // match.
    if (nameSpace == appearanceNamespace && key == schemeKey) {
        setDark(isDarkValue(value.variant()));
    }
}

void SystemColorScheme::setDark(bool dark) {
    if (m_dark != dark) {
        m_dark = dark;
        emit darkChanged();
    }
}

void SystemColorScheme::settle() {
    if (!m_settled) {
        m_settled = true;
        emit settledChanged();
    }
}

} // namespace sorvel
