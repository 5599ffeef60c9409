/*
 * Drives the whole application window through WindowHarness over a prepared home folder and checks
 * which items are visible on which screen, and where they are drawn. A test plants its files
 * through the prepareHome hook, clicks items by object name, waits with test::eventually until the
 * state object reports the work done, and then measures or looks up items. The window follows the
 * state with a delay, so waits for an item call settle() inside their condition. Each test ends
 * with expectNoWarnings(), so a Qt warning along the way is meant to count against it too.
 */
#include <QQuickItem>
#include <QTest>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <state/workspace/WorkspaceStateFixture.hpp>

#include <app/state/uninstaller/AppState.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <app/ui/DialogFolderChooser.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <support/BundleFixtures.hpp>

#include "WindowHarness.hpp"

// Where the window shows a deletion's result line and the file-access link: each
// result with the screen that made it, the file-access link beside the smart
// cleanup's report, never over it.
namespace sorvel::result_places_scene_test {
namespace {

using test::HeldChecker;
using test::WindowHarness;
using test::WindowOptions;

// The values build the object names of the rail's items: clean is 2, so the tests click "rail-2".
// The enum is unscoped so that QString::arg can take a value as a number. Moving or inserting an
// entry shifts the later numbers, and the tests would then click a different item.
enum Section { overview, applications, clean, disk, system, maintenance, history };

// Scene coordinates make items with different parents comparable, such as the link and a row
// inside the scrolled list.
QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Thirty old program caches below the home's cache folder: a report taller than the
// window.
void manyCaches(const std::string& home) {
    // The file is written before its folder is dated, because creating an entry gives the folder a
    // fresh modification time. The age is 40 days in seconds: 40 × 86,400 = 3,456,000.
    for (int index = 0; index < 30; ++index) {
        const std::string folder = home + "/.cache/program" + std::to_string(index);
        test::makeFolder(folder, 0700);
        test::writeFile(folder + "/part", "cache data");
        test::dateEntry(folder + "/part", 40 * 86'400);
        test::dateEntry(folder, 40 * 86'400);
    }
}

// The smart cleanup's report scrolled to its middle and to its end: the link to the
// file-access instructions stays clear of every row shown, each row shown only below
// the link.
TEST(ResultPlacesScene, TheFileAccessLinkNeverDrawsOverTheScrolledReport) {
    WindowOptions options;
    options.cleanupActivity = std::make_shared<HeldChecker>();
    options.prepareHome = manyCaches;
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(test::eventually([&] { return workspace.exclusionsReady(); }));
    harness.click(harness.find(QStringLiteral("rail-%1").arg(clean)));
    harness.clickShown("footerStart");
    harness.clickShown("consentStart");
    // Both conditions are needed: the report is opened once the state says completed and the
    // session behind it has stopped running.
    ASSERT_TRUE(test::eventually([&] {
        return workspace.smartCleanupState() == SmartCleanupState::completed &&
               !workspace.smartCleanupSessionRunning();
    }));
    harness.settle();
    harness.clickShown("footerReport");
    QQuickItem* report = harness.findVisible(QStringLiteral("reportPage"));
    ASSERT_TRUE(report);
    QQuickItem* link = harness.findVisible(QStringLiteral("instructionsLink"));
    ASSERT_TRUE(link);
    // A list's content need not begin at zero, so positions are counted from originY. With an
    // origin of 0, content 1500 high and a view 600 high, 900 can be scrolled: part 0.5 sets
    // contentY to 450, and part 1.0 to 900, the very end.
    const double originY = report->property("originY").toDouble();
    const double scrollable = report->property("contentHeight").toDouble() - report->height();
    // Without enough to scroll, both positions would show nearly the same rows and the checks
    // below would pass without testing anything.
    ASSERT_GT(scrollable, 200) << "the report fits the window: nothing scrolls under the link";

    // Measured once before scrolling, so both scroll positions are compared with the same place.
    const QRectF linkRect = sceneRect(link);
    for (const double part : {0.5, 1.0}) {
        report->setProperty("contentY", originY + scrollable * part);
        harness.settle();
        // The image is dropped; the call is made for the frame it renders, so that the rows for
        // the new position are in place before they are measured.
        harness.window().grabWindow();
        const QRectF shown = sceneRect(report);
        EXPECT_GE(shown.top(), linkRect.bottom()) << "the list's area begins under the link";
        int rows = 0;
        // The rows are children of the content item that moves inside the view, not of the view
        // itself.
        QQuickItem* content = report->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(content);
        for (QQuickItem* row : content->childItems()) {
            // The content item can also hold hidden or empty children, which draw nothing and must
            // not count as rows.
            if (!row->isVisible() || row->height() <= 0) {
                continue;
            }
            // A list may keep rows just outside its view. Cutting each row to the view leaves the
            // part that can be seen, so a row scrolled past the top edge is not taken for one
            // under the link.
            const QRectF drawn = sceneRect(row).intersected(shown);
            if (drawn.isEmpty()) {
                continue;
            }
            ++rows;
            EXPECT_FALSE(drawn.intersects(linkRect))
                << "a row drawn at " << drawn.top() << "–" << drawn.bottom() << " under the link at "
                << linkRect.top() << "–" << linkRect.bottom() << ", scrolled " << part;
            // Stricter than the check above, which needs an overlap in both directions: here only
            // height matters, and a gap of 4 is required. With the link's bottom at 100, a row
            // drawn from 102 passes the first check and fails this one.
            EXPECT_GE(drawn.top(), linkRect.bottom() + 4) << "a row touches the link, scrolled " << part;
        }
        // At least four rows must have been measured, or the loop could pass by finding none.
        EXPECT_GT(rows, 3) << "scrolled " << part;
    }
    harness.saveScreenshots("smart-report-scrolled");
    harness.expectNoWarnings();
}

// Settles first, so that a banner shown or hidden by the click just before has reached its final
// state. A missing banner is a normal answer here, since several checks expect false.
bool resultShown(WindowHarness& harness) {
    harness.settle();
    return harness.findVisible(QStringLiteral("resultBanner")) != nullptr;
}

// An uninstall's result line is the applications tab's: the leftovers tab does not
// show it, and the applications tab shows it again on the way back.
TEST(ResultPlacesScene, AnUninstallsResultLineStaysOnTheApplicationsTab) {
    WindowOptions options;
    options.prepareHome = [](const std::string& home) {
        test::makeFolder(home + "/Applications", 0755);
        // With its program named: a process no one may read could otherwise be it.
        const std::string bundle = home + "/Applications/Tool.app";
        test::makeBundle(bundle, test::xmlPlist({{"CFBundleIdentifier", "org.example.placedtool"},
                                                 {"CFBundleName", "Tool"},
                                                 {"CFBundleExecutable", "placedtool"}}));
        test::makeFolder(bundle + "/Contents/MacOS");
        test::writeFile(bundle + "/Contents/MacOS/placedtool", "#!/bin/sh\n");
        // The cache folder bears the bundle identifier from the property list above, so the two
        // names must be changed together.
        test::makeFolder(home + "/.cache/org.example.placedtool", 0700);
        test::writeFile(home + "/.cache/org.example.placedtool/data", "cache");
    };
    WindowHarness harness(std::move(options));
    AppState& state = harness.composition().appState();
    ASSERT_TRUE(test::eventually([&] { return !state.loading(); }));
    harness.click(harness.find(QStringLiteral("rail-%1").arg(applications)));
    // Not loading can also be true before a load has begun, so the wait asks for the one planted
    // application as well.
    ASSERT_TRUE(test::eventually([&] { return !state.loading() && state.apps().size() == 1; }));
    const std::string bundle = harness.home() + "/Applications/Tool.app";
    state.select(bundle);
    // The selection is made on the state, not by a click, so the button appears and becomes
    // enabled some time later. Settling in each try lets the window catch up; the button is looked
    // up anew each time because it may not exist yet.
    ASSERT_TRUE(test::eventually([&] {
        harness.settle();
        QQuickItem* prepare = harness.findVisible(QStringLiteral("prepareRemoval"));
        return prepare && prepare->isEnabled();
    }));
    harness.clickShown("prepareRemoval");
    ASSERT_TRUE(test::eventually([&] {
        harness.settle();
        QQuickItem* confirm = harness.findVisible(QStringLiteral("confirmRemoval"));
        return confirm && confirm->isEnabled();
    })) << state.message().value_or("");
    harness.clickShown("confirmRemoval");
    // A result alone is not enough: the removal must also have ended, or the screens would be
    // checked while it still runs.
    ASSERT_TRUE(test::eventually([&] { return state.latestResult() && !state.removing(); }))
        << state.message().value_or("") << " removing " << state.removing() << " plan "
        << state.plan().has_value() << " result " << (state.latestResult() != nullptr);
    // Checked on disk first, so that the result line examined below belongs to a removal that
    // really took place.
    ASSERT_FALSE(std::filesystem::exists(bundle));

    EXPECT_TRUE(resultShown(harness)) << "on the applications tab";
    harness.clickShown("tab1");
    ASSERT_EQ(harness.composition().workspace().applicationsTab(), ApplicationsTab::leftovers);
    EXPECT_FALSE(resultShown(harness)) << "on the leftovers tab";
    harness.saveScreenshots("result-leftovers-tab");
    harness.click(harness.find(QStringLiteral("rail-%1").arg(clean)));
    EXPECT_FALSE(resultShown(harness)) << "on the clean screen";
    // The screen was left on its leftovers tab, so returning by the rail is followed by a click on
    // "tab0" before the line is expected.
    harness.click(harness.find(QStringLiteral("rail-%1").arg(applications)));
    harness.clickShown("tab0");
    EXPECT_TRUE(resultShown(harness)) << "back on the applications tab";
    harness.saveScreenshots("result-applications-tab");
    harness.expectNoWarnings();
}

// Two projects with old dependencies.
void twoProjects(const std::string& home) {
    for (const char* name : {"app", "site"}) {
        const std::string project = home + "/Projects/" + name;
        test::makeFolders(project + "/node_modules/left-pad");
        test::writeFile(project + "/node_modules/left-pad/index.js", "module.exports = 1;");
        // Dated from the inside out, after the file is written: file, package folder, then
        // node_modules. The package.json written afterwards lies beside node_modules, so it leaves
        // these dates alone.
        test::dateEntry(project + "/node_modules/left-pad/index.js", 40 * 86'400);
        test::dateEntry(project + "/node_modules/left-pad", 40 * 86'400);
        test::dateEntry(project + "/node_modules", 40 * 86'400);
        test::writeFile(project + "/package.json", "{}");
    }
}

// The projects tab with its folder chosen through the window's folder chooser.
void chooseProject(WindowHarness& harness, const std::string& folder) {
    // The dialog is handled as a plain QObject, so its property and its accept method are reached
    // by name. The helper returns void because ASSERT macros require it; a failed one leaves this
    // helper, not the calling test.
    harness.clickShown("chooseRoot");
    QObject* dialog = harness.program().folders().openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->setProperty("selectedFolder", QUrl::fromLocalFile(QString::fromStdString(folder)));
    QMetaObject::invokeMethod(dialog, "accept");
    harness.settle();
}

// Waits for the end of the scan and for a report, since not scanning is also true before the scan
// starts. The summary card must then be visible before callers touch the list.
void scanProject(WindowHarness& harness) {
    WorkspaceState& workspace = harness.composition().workspace();
    harness.clickShown("scanButton");
    ASSERT_TRUE(test::eventually(
        [&] { return !workspace.projectsScanning() && workspace.report(CleanupScanMode::projects); }));
    // The list shows once laid out.
    ASSERT_TRUE(test::eventually([&] {
        harness.settle();
        return harness.findVisible(QStringLiteral("summaryCard")) != nullptr;
    }));
}

// A project's deletion shows its result line and its outcome on the projects tab
// with the list gone; choosing the next project takes both away, and its scan does
// not bring them back.
TEST(ResultPlacesScene, AProjectsResultLineGoesWhenTheNextProjectIsChosen) {
    WindowOptions options;
    options.cleanupActivity = std::make_shared<HeldChecker>();
    options.prepareHome = twoProjects;
    WindowHarness harness(std::move(options));
    WorkspaceState& workspace = harness.composition().workspace();
    ASSERT_TRUE(test::eventually([&] { return workspace.exclusionsReady(); }));
    harness.click(harness.find(QStringLiteral("rail-%1").arg(clean)));
    harness.clickShown("tab2");
    ASSERT_EQ(workspace.cleanTab(), CleanTab::projects);
    chooseProject(harness, harness.home() + "/Projects/app");
    ASSERT_EQ(workspace.projectRoots().size(), 1u);
    scanProject(harness);
    const SharedCleanupReport& report = workspace.report(CleanupScanMode::projects);
    // Empty when the scan did not list the folder. The index is taken now and the report reference
    // is not used again after this line, so nothing here depends on the report outliving the
    // deletion.
    const std::optional<std::size_t> row = report->indexOf(harness.home() + "/Projects/app/node_modules");
    ASSERT_TRUE(row);
    // The call takes a range of rows; this is a range of one, pointing into the optional, which
    // must therefore hold a value.
    workspace.toggleVisibleCleanupRows(std::span(&*row, 1));
    ASSERT_TRUE(test::eventually([&] {
        harness.settle();
        QQuickItem* remove = harness.findVisible(QStringLiteral("footerDelete"));
        return remove && remove->isEnabled();
    }));
    harness.clickShown("footerDelete");
    ASSERT_TRUE(test::eventually([&] {
        harness.settle();
        QQuickItem* confirm = harness.findVisible(QStringLiteral("planDelete"));
        return confirm && confirm->isEnabled();
    })) << workspace.messageText().toStdString();
    harness.clickShown("planDelete");
    // The end of the removal does not show that anything was deleted, so the folder itself is
    // checked next.
    ASSERT_TRUE(test::eventually([&] { return !workspace.cleanupRemoving(); }));
    harness.settle();
    ASSERT_FALSE(std::filesystem::exists(harness.home() + "/Projects/app/node_modules"));
    QQuickItem* label = harness.findVisible(QStringLiteral("resultLabel"));
    ASSERT_TRUE(label);
    // One row was chosen, so the line reads 1 of 1, although node_modules holds a package folder
    // and a file. The comparison is with the Russian text, so the window must run in that
    // language.
    EXPECT_EQ(test::itemText(label).toStdString(), "Удалено навсегда: 1 из 1 объекта");
    EXPECT_TRUE(harness.findVisible(QStringLiteral("messageBanner")));
    EXPECT_TRUE(harness.findVisible(QStringLiteral("noReportNote"))) << "the old list is gone";
    harness.saveScreenshots("result-project-deleted");

    // Checked twice from here: right after the choice, which must clear the result by itself, and
    // again after the scan has filled the tab with a new list.
    chooseProject(harness, harness.home() + "/Projects/site");
    EXPECT_FALSE(resultShown(harness)) << "the first project's result beside the next project";
    EXPECT_FALSE(harness.findVisible(QStringLiteral("messageBanner")));
    scanProject(harness);
    EXPECT_FALSE(resultShown(harness)) << "the first project's result over the next one's list";
    EXPECT_FALSE(harness.findVisible(QStringLiteral("messageBanner")));
    harness.saveScreenshots("result-next-project");
    harness.expectNoWarnings();
}

} // namespace
} // namespace sorvel::result_places_scene_test
