/*
 * Runs the application's whole window over a temporary home and lets a test find, click and
 * photograph what it shows. The constructor prepares the home, swaps two of the application's
 * factories, loads the window and waits until its content is there. Lookups then walk the live
 * scene, and each click ends in settle(), so the next lookup sees its effect. quit() takes the
 * program down before it asks for warnings a last time, which makes those written during the
 * teardown count too.
 */
#include "WindowHarness.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <filesystem>

#include <gtest/gtest.h>

#include <app/ui/CompositionDefaults.hpp>
#include <core/progress/UserCleanupConfiguration.hpp>
#include <platform/BaseFolders.hpp>
#include <system/PatientActivity.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>

namespace sorvel::test {

// m_homePath is built from m_folder, so the class must go on declaring the folder first.
// m_warnings stands before both and is therefore destroyed after the program.
WindowHarness::WindowHarness(WindowOptions options) : m_homePath(m_folder / "home") {
    makeFolder(m_homePath, 0700);
    // A parent stands before its child: .local comes before .local/share.
    for (const char* folder : {".cache", ".local", ".local/share", ".config"}) {
        makeFolder(m_homePath + "/" + folder, 0700);
    }
    if (options.prepareHome) {
        options.prepareHome(m_homePath);
    }
    // The closures copy options, because the constructor's parameter is gone once the constructor
    // returns.
    const auto factories = [options](std::shared_ptr<FolderChoosing> folders) {
        CompositionFactories made = applicationFactories(folders);
        made.updates = [options](const CompositionPlace&) {
            AppUpdateController::Collaborators collaborators;
            collaborators.currentBuild = options.currentBuild;
            collaborators.fetcher = options.fetcher;
            // The fixtures' policies are valid on their own day.
            collaborators.now = [] {
                return updateTestNow();
            };
            return std::make_shared<AppUpdateController>(std::move(collaborators));
        };
        made.workspace = [options, folders](const CompositionPlace& place, AppState& state,
                                            std::shared_ptr<ApplicationActivity> activity) {
            // The application's own probes, each program with the time a busy machine
            // needs (PatientActivity.hpp), unless the test answers for them; the
            // cleanup's deadlines, which would count that time, count its own work.
            std::shared_ptr<CleanupActivityChecking> cleanupActivity = options.cleanupActivity;
            CleanupClock cleanupClock;
            if (!cleanupActivity) {
                cleanupActivity = patientActivityService(std::make_shared<SystemRunningApplications>(
                    cleanupConfigurationForUser(place.home, place.folders, platform::processEnvironment())
                        .applicationRoots()));
                cleanupClock = workClock();
            }
            return makeApplicationWorkspace(place, state, std::move(activity), folders,
                                            std::move(cleanupActivity), options.accessChecker,
                                            std::move(cleanupClock));
        };
        return made;
    };
    // The home is temporary, but the user id is the test process's real one.
    m_program = std::make_unique<CompositionProgram>(
        CompositionPlace::forHome(URL::fileURL(m_homePath, true), static_cast<std::uint32_t>(::getuid())),
        CompositionProgramOptions{.factories = factories, .desktop = options.desktop});
    if (options.beforeWindow) {
        options.beforeWindow(m_program->composition());
    }
    m_window = m_program->load();
    // gtest's ASSERT macros return from the function and cannot be used in a constructor, hence
    // the exception.
    if (m_window == nullptr) {
        throw std::runtime_error("the window did not load");
    }
    settle();
    // The content follows the window's first frame.
    const QDeadlineTimer deadline(hungBound);
    while (!m_window->property("contentShown").toBool() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    EXPECT_TRUE(m_window->property("contentShown").toBool()) << "the window's content was never shown";
    settle();
}

WindowHarness::~WindowHarness() {
    quit();
}

void WindowHarness::quit() {
    // An empty m_program marks a window already ended, so the destructor does nothing more after a
    // test's own quit().
    if (!m_program) {
        return;
    }
    m_window->close();
    QCoreApplication::processEvents();
    m_program.reset();
    m_window = nullptr;
    expectNoWarnings();
}

namespace {

// Every item of the window's scene, in tree order: a repeater's delegates and a
// popup's content are found where they are shown, whatever their object parents.
void collect(QQuickItem* item, const QString& objectName, QList<QQuickItem*>& found) {
    if (item->objectName() == objectName) {
        found.append(item);
    }
    // The walk goes on below a match, so an item nested in another of the same name is found as
    // well.
    for (QQuickItem* child : item->childItems()) {
        collect(child, objectName, found);
    }
}

} // namespace

QList<QQuickItem*> WindowHarness::findAll(const QString& objectName) const {
    QList<QQuickItem*> found;
    QQuickItem* root = m_window->contentItem();
    // Starts at the topmost ancestor, so that items beside the content item are searched too.
    // Hidden items are in the result.
    while (root->parentItem() != nullptr) {
        root = root->parentItem();
    }
    collect(root, objectName, found);
    return found;
}

// Expects exactly one item, hidden ones counted. None gives a failure and null, several give a
// failure and the first, so callers must still check for null.
QQuickItem* WindowHarness::find(const QString& objectName) const {
    const QList<QQuickItem*> found = findAll(objectName);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " items named " << objectName.toStdString();
        return found.isEmpty() ? nullptr : found.first();
    }
    return found.first();
}

// Follows QObject ownership instead of the visual tree that findAll() walks.
QObject* WindowHarness::findObject(const QString& objectName) const {
    const QList<QObject*> found = m_window->findChildren<QObject*>(objectName);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " objects named " << objectName.toStdString();
        return found.isEmpty() ? nullptr : found.first();
    }
    return found.first();
}

// Gives the first visible match in tree order and records no failure: null is how tests learn that
// something is not shown.
QQuickItem* WindowHarness::findVisible(const QString& objectName) const {
    for (QQuickItem* item : findAll(objectName)) {
        if (item->isVisible()) {
            return item;
        }
    }
    return nullptr;
}

void WindowHarness::settle() {
    // One round's events can post others, hence several rounds. Objects given to deleteLater() are
    // flushed explicitly, since processEvents() outside an event loop can leave them alive.
    for (int round = 0; round < 5; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // A hidden window is never exposed, and waiting for it would run into the bound and fail.
    if (m_window->isVisible()) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window, hungBound));
    }
    // The image is dropped; grabbing it makes the scene lay out and render what changed.
    m_window->grabWindow();
}

void WindowHarness::click(QQuickItem* item) {
    ASSERT_TRUE(item);
    // The middle in scene coordinates: an item of 100 by 40 at (20, 10) is clicked at (70, 30).
    QTest::mouseClick(m_window, Qt::LeftButton, {},
                      item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    settle();
}

void WindowHarness::clickShown(const char* objectName) {
    QQuickItem* item = findVisible(QString::fromUtf8(objectName));
    ASSERT_TRUE(item) << objectName << " is not shown";
    click(item);
}

void WindowHarness::saveScreenshots(const std::string& name) {
    const std::filesystem::path folder(SORVEL_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    // Light first, then dark: the name "a" gives a-light.png and a-dark.png. The scene settles
    // after each switch, so the picture shows the new colours.
    for (const bool dark : {false, true}) {
        const SchemeScope scheme(dark);
        settle();
        const QImage image = m_window->grabWindow();
        const auto file = folder / (name + (dark ? "-dark.png" : "-light.png"));
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
    }
    expectNoWarnings();
}

void WindowHarness::expectNoWarnings() {
    // Each warning is a failure of its own that does not stop the test, so all their texts are
    // reported.
    for (const QString& warning : m_warnings.take()) {
        ADD_FAILURE() << "Qt warning: " << warning.toStdString();
    }
}

} // namespace sorvel::test
