#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <chrono>

#include <gtest/gtest.h>

#include <app/ui/SystemColorScheme.hpp>

#include "PortalStandIn.hpp"
#include "PrivateBus.hpp"

namespace sorvel::test {
namespace {

bool waitUntilSettled(SystemColorScheme& scheme, int milliseconds) {
    return QTest::qWaitFor([&] { return scheme.settled(); }, milliseconds);
}

// Long enough for a busy machine's bus, and shorter than the bus's own time-out (25 s),
// which a scheme that did not end its wait itself would wait for.
constexpr int beforeTheBusGivesUp = 20'000;

TEST(SystemColorScheme, ReadsDarkFromThePortalAndFollowsItsSignal) {
    for (const bool wrappedTwice : {false, true}) {
        SCOPED_TRACE(wrappedTwice ? "portal 1.16" : "portal");
        PrivateBus bus;
        if (!bus.running()) {
            GTEST_SKIP() << "dbus-daemon could not start a private bus here";
        }
        PortalStandIn portal(bus.connect(QStringLiteral("portal")), 1, wrappedTwice);
        ASSERT_TRUE(portal.registered());

        // Its own time-out as long as the waits: the portal's answer settles it, however
        // late a busy machine lets it come.
        SystemColorScheme scheme(bus.connect(QStringLiteral("client")),
                                 std::chrono::milliseconds(beforeTheBusGivesUp));
        QSignalSpy changed(&scheme, &SystemColorScheme::darkChanged);
        scheme.start();
        ASSERT_TRUE(waitUntilSettled(scheme, beforeTheBusGivesUp));
        EXPECT_TRUE(scheme.dark());

        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 2);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !scheme.dark(); }, beforeTheBusGivesUp));
        // A change of another setting leaves the scheme alone.
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
        portal.change(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return scheme.dark(); }, beforeTheBusGivesUp));
        EXPECT_EQ(changed.count(), 3);
    }
}

TEST(SystemColorScheme, StaysLightWithoutPortalBusOrAnswerInTime) {
    {
        PrivateBus bus;
        if (!bus.running()) {
            GTEST_SKIP() << "dbus-daemon could not start a private bus here";
        }
        SystemColorScheme scheme(bus.connect(QStringLiteral("client")));
        scheme.start();
        EXPECT_TRUE(waitUntilSettled(scheme, beforeTheBusGivesUp)); // no service: an error at once
        EXPECT_FALSE(scheme.dark());
    }
    {
        PrivateBus bus;
        if (!bus.running()) {
            GTEST_SKIP() << "dbus-daemon could not start a private bus here";
        }
        PortalStandIn silent(bus.connect(QStringLiteral("portal")), 1, false, /*answers=*/false);
        ASSERT_TRUE(silent.registered());
        SystemColorScheme scheme(bus.connect(QStringLiteral("client")), std::chrono::milliseconds(200));
        QElapsedTimer timer;
        timer.start();
        scheme.start();
        EXPECT_TRUE(waitUntilSettled(scheme, beforeTheBusGivesUp)); // its own 200 ms
        EXPECT_GE(timer.elapsed(), 150);
        EXPECT_FALSE(scheme.dark());
    }
    {
        SystemColorScheme scheme(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("nowhere")));
        scheme.start();
        EXPECT_TRUE(scheme.settled()); // no bus: settled at once
        EXPECT_FALSE(scheme.dark());
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }
}

TEST(SystemColorScheme, ValuesOtherThanOneAreLight) {
    EXPECT_TRUE(SystemColorScheme::isDarkValue(QVariant(1u)));
    EXPECT_TRUE(SystemColorScheme::isDarkValue(QVariant::fromValue(QDBusVariant(QVariant(1u)))));
    EXPECT_FALSE(SystemColorScheme::isDarkValue(QVariant(0u)));
    EXPECT_FALSE(SystemColorScheme::isDarkValue(QVariant(2u)));
    EXPECT_FALSE(SystemColorScheme::isDarkValue(QVariant(QStringLiteral("dark"))));
    EXPECT_FALSE(SystemColorScheme::isDarkValue(QVariant()));
}

} // namespace
} // namespace sorvel::test
