#include <QSettings>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <app/state/window/CompositionPlace.hpp>
#include <app/ui/AppearanceController.hpp>
#include <app/ui/ApplicationSetup.hpp>
#include <app/ui/CompositionDefaults.hpp>
#include <app/ui/SettingsDamagedCopy.hpp>
#include <app/ui/SettingsFileGuard.hpp>
#include <app/ui/SettingsUpdateDefaults.hpp>
#include <support/Privileges.hpp>
#include <support/SmallFileSystem.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::test {
namespace {

const std::string storedDark = "[General]\nsorvel.appearanceMode=dark\nupdate.dismissedBuild.x=5\n";

// The settings over a path, opened on another thread: a FIFO opened for reading waits
// for a writer, so a test that reached it would hang instead of failing. After the
// deadline a writer is let in, and the test fails.
GuardedSettings openWithDeadline(const std::string& path) {
    auto opened =
        std::async(std::launch::async, [&] { return openGuardedSettings(QString::fromStdString(path)); });
    if (opened.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        ADD_FAILURE() << "opening the settings waited for a writer";
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    return opened.get();
}

struct Refused {
    const char* name;
    // Puts the entry in place at `path`, in the folder "config" of the test's folder.
    std::function<void(const TemporaryFolder&, const std::string& path)> prepare;
    std::string reason; // "%P" stands for the path
};

std::string withPath(std::string text, const std::string& path) {
    const std::size_t at = text.find("%P");
    return at == std::string::npos ? text : text.replace(at, 2, path);
}

// Each entry that may not be used: the settings start empty, what is set lasts for
// the run, nothing is written over the entry or through it, and the reason is given.
TEST(SettingsFileGuard, AnEntryThatIsNoPlainFileOfTheUserIsNeitherReadNorWritten) {
    const std::string oversized =
        storedDark + "#" + std::string(settingsFileByteLimit - storedDark.size(), 'x');
    std::vector<Refused> cases{
        {"a FIFO",
         [](const TemporaryFolder&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "Файл «%P» является именованным каналом"},
        {"a link to a settings file",
         [](const TemporaryFolder& folder, const std::string& path) {
             writeFile(folder / "elsewhere.ini", storedDark);
             makeSymlink(folder / "elsewhere.ini", path);
         },
         "Файл «%P» является символической ссылкой"},
        {"a dangling link",
         [](const TemporaryFolder& folder, const std::string& path) {
             makeSymlink(folder / "missing.ini", path);
         },
         "Файл «%P» является символической ссылкой"},
        {"one byte over 1 MiB",
         [&](const TemporaryFolder&, const std::string& path) { writeFile(path, oversized); },
         "Файл «%P» больше 1\u00A0МБ"},
        {"a second hard link",
         [](const TemporaryFolder& folder, const std::string& path) {
             writeFile(path, storedDark);
             ASSERT_EQ(::link(path.c_str(), (folder / "second.ini").c_str()), 0);
         },
         "У файла «%P» есть другие жёсткие ссылки"},
        {"a folder", [](const TemporaryFolder&, const std::string& path) { makeFolder(path, 0700); },
         "Файл «%P» является папкой"},
        {"below a file",
         [](const TemporaryFolder& folder, const std::string&) {
             ASSERT_EQ(::rmdir((folder / "config").c_str()), 0);
             writeFile(folder / "config");
         },
         "Файл «%P» не удалось проверить: не является папкой"},
    };
    if (isRoot()) {
        cases.push_back({"another user's file",
                         [](const TemporaryFolder&, const std::string& path) {
                             writeFile(path, storedDark);
                             ASSERT_EQ(::chown(path.c_str(), nobodyID, nobodyID), 0);
                         },
                         "Файл «%P» принадлежит другому пользователю"});
    }
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        makeFolder(folder / "config", 0700);
        const std::string path = folder / "config/Sorvel.ini";
        c.prepare(folder, path);
        struct stat before {};
        ::lstat(path.c_str(), &before);
        const std::string target = folder / "elsewhere.ini";
        const std::string targetBefore = entryExists(target) ? readFile(target) : "";

        GuardedSettings guarded = openWithDeadline(path);
        ASSERT_TRUE(guarded.settings);
        EXPECT_EQ(guarded.refusal, withPath(c.reason, path));

        QStringList applied;
        AppearanceController controller(
            *guarded.settings, [&](auto) { applied << "applied"; }, guarded.refusal);
        EXPECT_EQ(controller.mode(), AppearanceMode::system) << "the stored mode was not read";
        controller.setMode(AppearanceMode::light);
        EXPECT_EQ(controller.mode(), AppearanceMode::light);
        SettingsUpdateDefaults defaults(*guarded.settings, nullptr, guarded.refusal.has_value());
        EXPECT_EQ(defaults.integer("update.dismissedBuild.x"), std::nullopt);
        defaults.setInteger("update.dismissedBuild.x", 7);
        EXPECT_EQ(defaults.integer("update.dismissedBuild.x"), 7) << "kept for the run";
        guarded.settings->sync();
        guarded.settings.reset();

        struct stat after {};
        ::lstat(path.c_str(), &after);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_FALSE(entryExists(folder / "missing.ini")) << "no target made";
        if (!targetBefore.empty()) {
            EXPECT_EQ(readFile(target), targetBefore) << "nothing written through";
        }
        EXPECT_FALSE(entryExists(path + ".lock"));
    }
}

TEST(SettingsFileGuard, AMissingEntryOrAPlainFileUpToTheLimitIsUsed) {
    const TemporaryFolder folder;
    const std::string path = folder / "Sorvel.ini";
    GuardedSettings missing = openGuardedSettings(QString::fromStdString(path));
    EXPECT_EQ(missing.refusal, std::nullopt);
    EXPECT_EQ(missing.settings->fileName().toStdString(), path);
    missing.settings->setValue("sorvel.appearanceMode", "dark");
    missing.settings->sync();
    EXPECT_EQ(readFile(path), "[General]\nsorvel.appearanceMode=dark\n");

    const std::string atLimit =
        storedDark + "#" + std::string(settingsFileByteLimit - storedDark.size() - 1, 'x');
    ASSERT_EQ(atLimit.size(), static_cast<std::size_t>(settingsFileByteLimit));
    writeFile(path, atLimit);
    const GuardedSettings full = openGuardedSettings(QString::fromStdString(path));
    EXPECT_EQ(full.refusal, std::nullopt);
    EXPECT_EQ(full.settings->value("sorvel.appearanceMode").toString(), QStringLiteral("dark"));
}

// A file QSettings reads with a format error ("[Other" has no closing bracket): what
// Qt understood is used, the bytes are kept beside it before the next change rewrites
// it, and the user is told once, at the start that kept them.
TEST(SettingsFileGuard, ADamagedFileIsKeptBesideItBeforeTheNextChangeRewritesIt) {
    const TemporaryFolder folder;
    makeFolder(folder / "config", 0700);
    const std::string path = folder / "config/Sorvel.ini";
    const std::string copy = path + ".damaged";
    const std::string damaged = storedDark + "[Other\nx=1\n";
    writeFile(path, damaged);
    const std::optional<URL> home = URL::fileURL(folder.path(), true);
    const std::string notice = "Файл «~/config/Sorvel.ini» повреждён: его копия сохранена рядом как "
                               "«Sorvel.ini.damaged», а при следующем изменении настроек файл будет "
                               "записан заново.";
    {
        GuardedSettings guarded = openGuardedSettings(QString::fromStdString(path), home);
        EXPECT_EQ(guarded.refusal, std::nullopt);
        EXPECT_EQ(guarded.notice, notice);
        EXPECT_EQ(readFile(copy), damaged);
        EXPECT_EQ(permissionBits(copy), 0600u);
        EXPECT_EQ(readFile(path), damaged) << "nothing is written at start";

        testing::internal::CaptureStderr();
        AppearanceController controller(
            *guarded.settings, [](auto) {}, guarded.refusal);
        controller.tell(*guarded.notice);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sorvel: " + notice + "\n");
        EXPECT_EQ(controller.mode(), AppearanceMode::dark) << "what Qt understood of it";
        EXPECT_EQ(controller.settingsNotice().toStdString(), notice);

        // A second start before any change finds the same bytes kept already. (Within
        // one process Qt reads an unchanged file once, so the keeping is asked itself.)
        EXPECT_EQ(keepDamagedSettings(path, "~/config/Sorvel.ini"), std::nullopt) << "told once";
        EXPECT_FALSE(entryExists(copy + "-2"));

        controller.setMode(AppearanceMode::light);
        EXPECT_TRUE(controller.settingsNotice().isEmpty()) << "the choice tells its own outcome";
    }
    EXPECT_NE(readFile(path), damaged) << "rewritten at the change";
    EXPECT_EQ(readFile(copy), damaged) << "the damaged bytes stay beside it";
    const GuardedSettings rewritten = openGuardedSettings(QString::fromStdString(path), home);
    EXPECT_EQ(rewritten.notice, std::nullopt);
    EXPECT_EQ(rewritten.settings->value("sorvel.appearanceMode").toString(), QStringLiteral("light"));

    // Other bytes under the first name: the copy takes the next.
    writeFile(copy, "older");
    writeFile(path, damaged + "y\n");
    const GuardedSettings second = openGuardedSettings(QString::fromStdString(path), home);
    ASSERT_TRUE(second.notice);
    EXPECT_NE(second.notice->find("«Sorvel.ini.damaged-2»"), std::string::npos) << *second.notice;
    EXPECT_EQ(readFile(copy + "-2"), damaged + "y\n");
    EXPECT_EQ(readFile(copy), "older");
}

// Where the damaged bytes cannot be kept, nothing may rewrite the file: the settings
// start empty for the run, as for a refused file, and say why.
TEST(SettingsFileGuard, ADamagedFileWhoseCopyCannotBeKeptIsNeverRewritten) {
    const std::string damaged = storedDark + "[Other\nx=1\n";
    {
        SCOPED_TRACE("every name of a copy taken");
        const TemporaryFolder folder;
        const std::string path = folder / "Sorvel.ini";
        writeFile(path, damaged);
        makeFolder(path + ".damaged", 0700);
        for (int index = 2; index <= 9; ++index) {
            makeFolder(path + ".damaged-" + std::to_string(index), 0700);
        }
        GuardedSettings guarded = openGuardedSettings(QString::fromStdString(path));
        EXPECT_EQ(guarded.refusal,
                  "Файл «" + path + "» повреждён, а его копию сохранить не удалось: файл уже существует");
        EXPECT_EQ(guarded.notice, std::nullopt);
        AppearanceController controller(
            *guarded.settings, [](auto) {}, guarded.refusal);
        EXPECT_EQ(controller.mode(), AppearanceMode::system);
        controller.setMode(AppearanceMode::light);
        EXPECT_EQ(controller.mode(), AppearanceMode::light) << "in force for the run";
        guarded.settings->sync();
        EXPECT_EQ(readFile(path), damaged);
    }
    {
        SCOPED_TRACE("no inode left");
        const TemporaryFolder folder;
        const std::string mount = folder / "disk";
        makeFolder(mount, 0755);
        SmallFileSystem disk(mount, SmallFileSystem::Kind::tmpfs);
        SORVEL_SKIP_IF_REFUSED(disk.refusal());
        const std::string path = mount + "/Sorvel.ini";
        writeFile(path, damaged);
        SORVEL_SKIP_IF_REFUSED(disk.fill());
        GuardedSettings guarded = openGuardedSettings(QString::fromStdString(path));
        EXPECT_EQ(guarded.refusal,
                  "Файл «" + path +
                      "» повреждён, а его копию сохранить не удалось: недостаточно места на диске");
        EXPECT_EQ(readFile(path), damaged);
        EXPECT_FALSE(entryExists(path + ".damaged"));
    }
}

TEST(SettingsFileGuard, TheControllerReportsTheReasonOnceAndShowsIt) {
    const TemporaryFolder folder;
    QSettings settings(QString::fromStdString(folder / "Sorvel.ini"), QSettings::IniFormat);
    const std::string reason = "Файл «~/.config/Sorvel/Sorvel.ini» является символической ссылкой";
    const std::string notice = "Файл «~/.config/Sorvel/Sorvel.ini» является символической ссылкой. "
                               "Настройки действуют только до закрытия программы.";
    testing::internal::CaptureStderr();
    AppearanceController controller(
        settings, [](auto) {}, reason);
    controller.setMode(AppearanceMode::dark);
    controller.setMode(AppearanceMode::light);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Sorvel: " + notice + "\n");
    EXPECT_EQ(controller.settingsNotice().toStdString(), notice);
    EXPECT_EQ(controller.property("settingsNotice").toString().toStdString(), notice);

    testing::internal::CaptureStderr();
    const AppearanceController usable(settings, [](auto) {});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(usable.settingsNotice().isEmpty());
}

// The store is the application's own file in the place's configuration folder: for
// the logged-in user, the file QSettings itself would pick; no other file is read.
TEST(SettingsFileGuard, TheStoreIsTheApplicationsFileInThePlacesConfigurationFolder) {
    const QString expected = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Sorvel/Sorvel.ini");
    EXPECT_EQ(settingsFilePath(CompositionPlace::current().places()), expected);
    EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Sorvel"),
                        QStringLiteral("Sorvel"))
                  .fileName(),
              expected);

    const TemporaryFolder folder;
    const CompositionPlace place = CompositionPlace::forHome(URL::fileURL(folder / "home", true),
                                                             static_cast<std::uint32_t>(::getuid()));
    const std::shared_ptr<GuardedSettings> store = openApplicationSettings(place.places());
    EXPECT_EQ(store->settings->fileName(), QString::fromStdString(folder / "home/.config/Sorvel/Sorvel.ini"));
    EXPECT_EQ(store->settings->format(), QSettings::IniFormat);
    EXPECT_EQ(store->refusal, std::nullopt);
}

// The application's services keep the settings in the composition's place, never in
// the configuration folder of the process's $HOME, and examine that file first.
TEST(SettingsFileGuard, TheApplicationsAppearanceSettingLiesInThePlaceAndIsExamined) {
    const std::string processFile =
        qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/Sorvel/Sorvel.ini";
    const bool processFileExisted = entryExists(processFile);
    const std::string processContents = processFileExisted ? readFile(processFile) : std::string();
    struct Case {
        const char* name;
        bool linked; // the place's file is a link to a file elsewhere
    };
    for (const Case c : {Case{"no file yet", false}, Case{"a link in its place", true}}) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        const std::string home = folder / "home";
        for (const std::string& made : {home, home + "/.config", home + "/.config/Sorvel"}) {
            makeFolder(made, 0700);
        }
        const std::string file = home + "/.config/Sorvel/Sorvel.ini";
        const std::string target = folder / "elsewhere.ini";
        if (c.linked) {
            writeFile(target, storedDark);
            ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
        }
        const CompositionPlace place =
            CompositionPlace::forHome(URL::fileURL(home, true), static_cast<std::uint32_t>(::getuid()));
        // The file named below the home, as the user finds it.
        const std::string notice = "Файл «~/.config/Sorvel/Sorvel.ini» является символической ссылкой. "
                                   "Настройки действуют только до закрытия программы.";
        {
            const CompositionFactories factories = applicationFactories();
            testing::internal::CaptureStderr();
            const std::unique_ptr<QObject> made = factories.appearance(place);
            const std::string printed = testing::internal::GetCapturedStderr();
            auto& appearance = dynamic_cast<AppearanceController&>(*made);
            EXPECT_EQ(appearance.settingsNotice().toStdString(), c.linked ? notice : std::string());
            EXPECT_EQ(printed, c.linked ? "Sorvel: " + notice + "\n" : std::string());
            // The linked file's "dark" is not read.
            EXPECT_EQ(appearance.mode(), AppearanceMode::system);
            appearance.setMode(AppearanceMode::dark);
            if (c.linked) {
                EXPECT_EQ(readFile(target), storedDark);
                EXPECT_EQ(std::filesystem::read_symlink(file).string(), target);
            } else {
                EXPECT_EQ(readFile(file), "[General]\nsorvel.appearanceMode=dark\n");
            }
            appearance.setMode(AppearanceMode::system);
        }
        EXPECT_EQ(entryExists(processFile), processFileExisted);
        if (processFileExisted) {
            EXPECT_EQ(readFile(processFile), processContents);
        }
    }
}

} // namespace
} // namespace sorvel::test
