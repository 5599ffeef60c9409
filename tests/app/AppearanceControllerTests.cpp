/*
 * Makes AppearanceController on INI files in temporary folders and follows a choice along its two
 * ways out: into the settings file and to the applier, a callback that most of these tests replace
 * with one that records words. Start-up may read and apply but not write; an assignment does both,
 * even when the mode stays the same. Where the file cannot be written, the choice must still be
 * applied and a notice must give the cause. The last test turns to the setup functions: where the
 * settings file lies, and whether there is a graphical session.
 */
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QSettings>
#include <QSignalSpy>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include <app/ui/AppearanceController.hpp>
#include <app/ui/ApplicationScheme.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/SettingsFileGuard.hpp>
#include <support/Privileges.hpp>
#include <support/SmallFileSystem.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::test {
namespace {

// Turns the applier's argument into a word for the call lists. No appearance means that none is
// forced, as in the system mode, and is tested before the value is read.
QString applied(std::optional<Appearance> appearance) {
    return !appearance ? "none" : *appearance == Appearance::dark ? "dark" : "light";
}

// One settings file and what a controller made on it must report: its mode, its short title and
// the single call its applier gets.
struct StoredCase {
    const char* name;
    const char* fileContents; // nullptr: no file at all
    AppearanceMode expected;
    const char* shortTitle;
    const char* appliedAtStart;
};

TEST(AppearanceController, ReadsTheStoredModeAndAppliesItWithoutWriting) {
    // The stored word must match exactly: "Dark" and "night" fall back to the system mode just as
    // a missing value does. An unquoted comma makes QSettings read "dark, light" as a list of two
    // strings, so that row covers a value that is not one text.
    const StoredCase cases[] = {
        {"no file", nullptr, AppearanceMode::system, "Авто", "none"},
        {"no value", "[General]\nother=1\n", AppearanceMode::system, "Авто", "none"},
        {"dark", "[General]\nsorvel.appearanceMode=dark\n", AppearanceMode::dark, "Тёмная", "dark"},
        {"light", "[General]\nsorvel.appearanceMode=light\n", AppearanceMode::light, "Светлая", "light"},
        {"system", "[General]\nsorvel.appearanceMode=system\n", AppearanceMode::system, "Авто", "none"},
        {"capitalised", "[General]\nsorvel.appearanceMode=Dark\n", AppearanceMode::system, "Авто", "none"},
        {"other word", "[General]\nsorvel.appearanceMode=night\n", AppearanceMode::system, "Авто", "none"},
        {"not a text", "[General]\nsorvel.appearanceMode=dark, light\n", AppearanceMode::system, "Авто",
         "none"},
    };
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row, so that no row finds the file of the one before.
        const TemporaryFolder folder;
        const std::string path = folder / "Sorvel.ini";
        if (c.fileContents) {
            writeFile(path, c.fileContents);
        }
        QStringList calls;
        {
            // The block ends the life of the settings before the file is looked at. The QSettings
            // destructor writes out pending changes, so a value set at start would be in the file
            // by then.
            QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
            const AppearanceController controller(settings,
                                                  [&](std::optional<Appearance> a) { calls << applied(a); });
            EXPECT_EQ(controller.mode(), c.expected);
            EXPECT_EQ(controller.shortTitle().toStdString(), c.shortTitle);
            // One call even when nothing is stored: the system mode is applied too, as "none".
            EXPECT_EQ(calls, QStringList{c.appliedAtStart});
        }
        // Nothing is written at start.
        if (c.fileContents) {
            EXPECT_EQ(readFile(path), c.fileContents);
        } else {
            EXPECT_FALSE(entryExists(path));
        }
    }
}

// Follows the modes through light, system, system again and dark, looking at the stored word after
// the first three and at the whole list of applied values at the end.
TEST(AppearanceController, EveryAssignmentStoresAndApplies) {
    const TemporaryFolder folder;
    const QString path = QString::fromStdString(folder / "Sorvel.ini");
    QStringList calls;
    QSettings settings(path, QSettings::IniFormat);
    AppearanceController controller(settings, [&](std::optional<Appearance> a) { calls << applied(a); });
    // Reads through a new QSettings on the same path, so the answer does not come from the
    // controller's own idea of its mode.
    const auto stored = [&] {
        return QSettings(path, QSettings::IniFormat).value("sorvel.appearanceMode");
    };

    controller.setMode(AppearanceMode::light);
    EXPECT_EQ(stored().toString(), QStringLiteral("light"));
    controller.setMode(AppearanceMode::system);
    EXPECT_EQ(stored().toString(), QStringLiteral("system"));
    EXPECT_EQ(controller.optionsDescription(), QStringLiteral("Меняется вместе с системой"));
    // The same mode again: written and applied again.
    QFile::remove(path);
    // The value must come back after the removal, which a setter that returned early on an
    // unchanged mode would not manage.
    controller.setMode(AppearanceMode::system);
    EXPECT_EQ(stored().toString(), QStringLiteral("system"));
    // This setter takes the controller's own enumerator and must arrive at the matching
    // AppearanceMode.
    controller.setQmlMode(AppearanceController::dark);
    EXPECT_EQ(controller.mode(), AppearanceMode::dark);
    // Five calls: "none" from the construction, then one for each of the four assignments, the
    // repeated system mode included.
    EXPECT_EQ(calls, (QStringList{"none", "light", "none", "none", "dark"}));
    EXPECT_EQ(controller.modeTitles(), (QStringList{"Как в системе", "Светлая", "Тёмная"}));
}

// With no callback given, the controller works on the one ApplicationScheme of the process. The
// test ends in the system mode, so the tests after it find the scheme light again.
TEST(AppearanceController, TheDefaultApplierSetsTheApplicationScheme) {
    const TemporaryFolder folder;
    QSettings settings(QString::fromStdString(folder / "Sorvel.ini"), QSettings::IniFormat);
    AppearanceController controller(settings);
    ApplicationScheme& scheme = ApplicationScheme::instance();
    EXPECT_FALSE(scheme.dark()); // no desktop scheme in the tests: light
    controller.setMode(AppearanceMode::dark);
    EXPECT_TRUE(scheme.dark());
    // The application's palette has to follow the scheme: the dark window colour here, the light
    // one after the return to the system mode.
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(0x19, 0x27, 0x38));
    controller.setMode(AppearanceMode::system);
    EXPECT_FALSE(scheme.dark());
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window), QColor(0xFC, 0xFD, 0xFF));
}

// On a file system with no inode left the settings file cannot be rewritten: the
// choice is in force all the same, the file keeps what it held, and the options say
// why the choice lasts only for the run, until a choice is written again.
TEST(AppearanceController, AChoiceAFullDiskCannotKeepIsInForceAndSaysSo) {
    // Declared before the disk and the settings, so it is destroyed after both.
    const TemporaryFolder folder;
    const std::string mount = folder / "disk";
    makeFolder(mount, 0755);
    SmallFileSystem disk(mount, SmallFileSystem::Kind::tmpfs);
    SORVEL_SKIP_IF_REFUSED(disk.refusal());
    const std::string path = mount + "/Sorvel.ini";
    // Written while the disk still has an inode to give; after fill() the file could not be
    // created.
    writeFile(path, "[General]\nsorvel.appearanceMode=light\n");
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    QStringList calls;
    AppearanceController controller(settings, [&](std::optional<Appearance> a) { calls << applied(a); });
    QSignalSpy notices(&controller, &AppearanceController::settingsNoticeChanged);
    // Filled after the controller has read "light", so that the one thing to fail is the write of
    // the new choice.
    SORVEL_SKIP_IF_REFUSED(disk.fill());

    controller.setMode(AppearanceMode::dark);
    EXPECT_EQ(controller.mode(), AppearanceMode::dark);
    EXPECT_EQ(calls, (QStringList{"light", "dark"})) << "in force for the run";
    // The notice names the file by its full path, as these settings carry no shown path; the next
    // test sets one.
    EXPECT_EQ(controller.settingsNotice().toStdString(),
              "Файл «" + path +
                  "» не записан: недостаточно места на диске. Настройки действуют только до "
                  "закрытия программы.");
    EXPECT_EQ(notices.count(), 1);
    // Read from the file directly: the failed write must leave the old text whole, neither emptied
    // nor cut short.
    EXPECT_EQ(readFile(path), "[General]\nsorvel.appearanceMode=light\n");

    // The settings' lock file and the new file take an inode each.
    disk.release();
    disk.release();
    // Dark is already the mode in force. Choosing it again is what retries the write, so an
    // assignment must not be skipped as unchanged.
    controller.setMode(AppearanceMode::dark);
    EXPECT_TRUE(controller.settingsNotice().isEmpty());
    // One signal when the notice appeared and one when it was cleared.
    EXPECT_EQ(notices.count(), 2);
    EXPECT_EQ(QSettings(QString::fromStdString(path), QSettings::IniFormat).value("sorvel.appearanceMode"),
              QStringLiteral("dark"));
}

// A place that takes no write says why, in the words of the other stores: a
// read-only file system, a folder or the file made immutable (root is refused there
// too). The choice is in force for the run, and the file keeps what it held.
TEST(AppearanceController, AChoiceAPlaceThatTakesNoWriteCannotKeepSaysWhy) {
    // One way of making the settings unwritable, how to undo it, and the cause the notice must
    // then give.
    struct Case {
        const char* name;
        // Makes the folder take no write; returns why the sandbox refused.
        std::function<std::string(const std::string& folder)> seal;
        // Undoes `seal`, so that the temporary folder can be removed afterwards. For the read-only
        // row this is the unmount of its tmpfs.
        std::function<void(const std::string& folder)> unseal;
        const char* cause;
        // The folder is a tmpfs of the test's own, so that it can be made read-only.
        bool ownMount = false;
    };
    const std::vector<Case> cases{
        {"a read-only file system", remountReadOnly, unmount, "файловая система только для чтения", true},
        {"an immutable folder", [](const std::string& folder) { return setImmutable(folder, true); },
         [](const std::string& folder) { setImmutable(folder, false); }, "операция не разрешена"},
        // The folder takes writes; the file itself refuses them.
        {"an immutable file in a folder that takes writes",
         [](const std::string& folder) { return setImmutable(folder + "/Sorvel.ini", true); },
         [](const std::string& folder) { setImmutable(folder + "/Sorvel.ini", false); },
         "операция не разрешена"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        const std::string place = folder / "config";
        makeFolder(place, 0700);
        // The mount is tried for the row that asks for one. A refusal is recorded and skips this
        // row, while the other rows still run.
        if (c.ownMount && recordSkip(mountTmpfs(place))) {
            continue;
        }
        const std::string path = place + "/Sorvel.ini";
        writeFile(path, "[General]\nsorvel.appearanceMode=light\n");
        QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
        // The notice must show this path in place of the real one, which lies in the temporary
        // folder.
        settings.setProperty(shownSettingsPathProperty, QStringLiteral("~/config/Sorvel.ini"));
        AppearanceController controller(settings, [](std::optional<Appearance>) {});
        // Sealed after the file is written and the controller made, since both need the place as
        // it was.
        if (recordSkip(c.seal(place))) {
            continue;
        }
        controller.setMode(AppearanceMode::dark);
        // The notice and the file are read before unseal(), because unmounting a tmpfs takes its
        // files away. The checks wait until after it, and nothing between sealing and unsealing
        // leaves the loop.
        const std::string notice = controller.settingsNotice().toStdString();
        const std::string kept = readFile(path);
        c.unseal(place);
        EXPECT_EQ(controller.mode(), AppearanceMode::dark);
        EXPECT_EQ(notice, std::string("Файл «~/config/Sorvel.ini» не записан: ") + c.cause +
                              ". Настройки действуют только до закрытия программы.");
        EXPECT_EQ(kept, "[General]\nsorvel.appearanceMode=light\n");
    }
}

// The places are given outright, so the expected settings path follows from the config folder:
// <config>/Sorvel/Sorvel.ini.
TEST(ApplicationSetup, SettingsOfThePlaceAndTheGraphicalSessionCheck) {
    const TemporaryFolder folder;
    const SorvelPlaces places =
        sorvelPlaces(URL::fileURL(folder / "home", true), {.cache = folder / "cache",
                                                           .data = folder / "data",
                                                           .config = folder / "config",
                                                           .state = folder / "state"});
    const std::shared_ptr<GuardedSettings> store = openApplicationSettings(places);
    EXPECT_EQ(store->settings->format(), QSettings::IniFormat);
    EXPECT_EQ(store->settings->fileName(), settingsFilePath(places));
    // The place's own configuration folder, whatever $HOME says.
    EXPECT_EQ(settingsFilePath(places).toStdString(), folder / "config/Sorvel/Sorvel.ini");

    const std::string message = "Sorvel: нет графического сеанса (DISPLAY и WAYLAND_DISPLAY не заданы).";
    // The three values are DISPLAY, WAYLAND_DISPLAY and a platform name such as "offscreen". Any
    // one of them is enough; with none set there is a message, and checkGraphicalSession returns 1
    // in place of 0.
    EXPECT_EQ(missingGraphicalSession({}), message);
    EXPECT_EQ(checkGraphicalSession({}), 1);
    EXPECT_EQ(missingGraphicalSession({":0", std::nullopt, std::nullopt}), std::nullopt);
    EXPECT_EQ(missingGraphicalSession({std::nullopt, "wayland-0", std::nullopt}), std::nullopt);
    EXPECT_EQ(missingGraphicalSession({std::nullopt, std::nullopt, "offscreen"}), std::nullopt);
    EXPECT_EQ(checkGraphicalSession({std::nullopt, std::nullopt, "offscreen"}), 0);
}

} // namespace
} // namespace sorvel::test
