/*
 * Checks the folding notice and the section warnings banner, each loaded alone with no application
 * state behind it. The notice is fed plain strings as initial properties. The banner reads a
 * SectionWarningsFake, whose fields the tests write directly and whose refreshCalls shows whether
 * a button asked for a reload. Fields set before the Scene is made need no signal; a later change
 * has to be announced by emitting it.
 */
#include <gtest/gtest.h>

#include "SceneHarness.hpp"
#include "ViewModelFakes.hpp"

namespace sorvel::test {
namespace {

// The details item is found once and stays the same through both clicks: folding only switches its
// visibility.
TEST(SystemSectionNoticeScene, StartsFoldedAndUnfoldsItsSelectableDetails) {
    Scene notice(QStringLiteral("SystemSectionNotice.qml"),
                 {{"summary", "Часть элементов автозапуска не проверена"},
                  {"details", "Папка /Library/LaunchAgents недоступна для чтения."}},
                 {420, 120});
    QQuickItem* details = notice.find(QStringLiteral("noticeDetails"));
    EXPECT_FALSE(details->isVisible());
    EXPECT_TRUE(notice.find(QStringLiteral("noticeSummary"))->isVisible());
    notice.saveScreenshots("notice-folded");
    notice.click(QStringLiteral("noticeDisclosure"));
    EXPECT_TRUE(details->isVisible());
    // Together with readOnly this lets the user select and copy the text but not change it.
    EXPECT_TRUE(details->property("selectByMouse").toBool());
    EXPECT_TRUE(details->property("readOnly").toBool());
    notice.saveScreenshots("notice-open");
    notice.click(QStringLiteral("noticeDisclosure"));
    EXPECT_FALSE(details->isVisible());
}

// A summary longer than the line wraps beside the chevron and the notice grows
// with it.
TEST(SystemSectionNoticeScene, ALongSummaryWrapsBesideTheChevron) {
    Scene notice(QStringLiteral("SystemSectionNotice.qml"),
                 {{"summary", "Часть элементов автозапуска не проверена: папки недоступны для чтения"},
                  {"width", 220}},
                 {220, 160});
    QQuickItem* disclosure = notice.find(QStringLiteral("noticeDisclosure"));
    QQuickItem* summary = notice.find(QStringLiteral("noticeSummary"));
    EXPECT_GT(summary->property("lineCount").toInt(), 1);
    // The space to the left of the summary is the chevron's; the next check has the summary end
    // exactly at the right edge of the disclosure.
    EXPECT_GT(summary->x(), 0);
    EXPECT_EQ(summary->x() + summary->width(), disclosure->width());
    EXPECT_EQ(disclosure->height(), summary->height());
    // The notice adds 20 to the height of its disclosure: a wrapped summary 36 high would make it
    // 56.
    EXPECT_EQ(notice.root()->implicitHeight(), disclosure->height() + 20);
    notice.saveScreenshots("notice-long");
}

// The name labels both the failure trace and the screenshot, so it should differ from case to
// case.
struct WarningsCase {
    const char* name;
    QStringList warnings;
    bool loading;
};

TEST(SystemSectionWarningsScene, BannerLinesButtonsAndDismissal) {
    QStringList tenLong;
    for (int i = 0; i < 10; ++i) {
        tenLong << QStringLiteral(
                       "Не удалось прочитать /Library/LaunchDaemons/com.example.agent%1.plist: нет "
                       "доступа, элемент показан без сведений о владельце.")
                       .arg(i);
    }
    // The "identical" case holds the same text twice and expects two lines, so equal warnings must
    // not be merged.
    const WarningsCase cases[] = {
        {"one", {QStringLiteral("Расширения не загружены.")}, false},
        {"ten-long", tenLong, false},
        {"identical", {QStringLiteral("Повтор"), QStringLiteral("Повтор")}, false},
        {"loading", {QStringLiteral("Идёт проверка.")}, true},
    };
    for (const WarningsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the banner, which holds a pointer to it, so that it is destroyed after
        // the banner.
        SectionWarningsFake model;
        model.sectionWarnings = c.warnings;
        model.loading = c.loading;
        Scene banner(QStringLiteral("SystemSectionWarnings.qml"),
                     {{"viewModel", QVariant::fromValue(static_cast<QObject*>(&model))}}, {520, 200});
        EXPECT_TRUE(banner.root()->isVisible());
        for (int line = 0; line < c.warnings.size(); ++line) {
            EXPECT_EQ(banner.find(QStringLiteral("warningLine%1").arg(line))->property("text").toString(),
                      c.warnings[line]);
        }
        QQuickItem* scroll = banner.find(QStringLiteral("warningsScroll"));
        // The list of lines may grow to 96 and scrolls beyond that; ten long lines reach the limit
        // exactly.
        EXPECT_LE(scroll->height(), 96);
        if (c.warnings.size() == 10) {
            EXPECT_EQ(scroll->height(), 96);
        }
        EXPECT_EQ(banner.find(QStringLiteral("retryButton"))->isEnabled(), !c.loading);
        EXPECT_TRUE(banner.find(QStringLiteral("dismissWarnings"))->isEnabled());
        banner.saveScreenshots(std::string("warnings-") + c.name);

        // While loading, the retry button is disabled, so it isn't clicked and the count below
        // stays 0.
        if (!c.loading) {
            banner.click(QStringLiteral("retryButton"));
            EXPECT_EQ(model.refreshCalls, 1);
        }
        banner.click(QStringLiteral("dismissWarnings"));
        EXPECT_TRUE(model.sectionWarnings.isEmpty());
        EXPECT_EQ(model.refreshCalls, c.loading ? 0 : 1); // dismissing starts no scan
        EXPECT_FALSE(banner.root()->isVisible());
        // A hidden item could still take up room in a layout, so the height has to drop to 0 as
        // well.
        EXPECT_EQ(banner.root()->implicitHeight(), 0);

        // A dismissal clears only the present lines: a new warning brings the banner back. Writing
        // the field tells the scene nothing, hence the signal by hand.
        model.sectionWarnings = {QStringLiteral("Снова")};
        emit model.sectionWarningsChanged();
        banner.settle();
        EXPECT_TRUE(banner.root()->isVisible());
    }
}

// The banner also has to start hidden and without height, not just become so after a dismissal.
TEST(SystemSectionWarningsScene, ShowsNothingWithoutWarnings) {
    SectionWarningsFake model;
    Scene banner(QStringLiteral("SystemSectionWarnings.qml"),
                 {{"viewModel", QVariant::fromValue(static_cast<QObject*>(&model))}}, {520, 100});
    EXPECT_FALSE(banner.root()->isVisible());
    EXPECT_EQ(banner.root()->implicitHeight(), 0);
}

} // namespace
} // namespace sorvel::test
