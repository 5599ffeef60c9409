#include <QSettings>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <random>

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
#include <app/ui/SettingsFileText.hpp>
#include <app/ui/SettingsSave.hpp>
#include <app/ui/SettingsUpdateDefaults.hpp>
#include <core/stores/StoreError.hpp>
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
                             ASSERT_EQ(::chown(path.c_str(), nobodyID(), nobodyID()), 0);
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
        storedDark + ";" + std::string(settingsFileByteLimit - storedDark.size() - 1, 'x');
    ASSERT_EQ(atLimit.size(), static_cast<std::size_t>(settingsFileByteLimit));
    writeFile(path, atLimit);
    const GuardedSettings full = openGuardedSettings(QString::fromStdString(path));
    EXPECT_EQ(full.refusal, std::nullopt);
    EXPECT_EQ(full.settings->value("sorvel.appearanceMode").toString(), QStringLiteral("dark"));
}

// 400 bytes of a fixed pseudo-random draw, as a settings file overwritten by junk.
std::string randomBytes() {
    std::mt19937 draw(20261218);
    std::string bytes(400, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(draw() & 0xFF);
    }
    return bytes;
}

// How QSettings itself judges a text once it has read every key: a fresh file of
// its own, so that no earlier reading of the same name in this process answers.
bool qtReadsWhole(const TemporaryFolder& folder, const std::string& text) {
    static int made = 0;
    const std::string path = folder / ("qt-" + std::to_string(++made) + ".ini");
    writeFile(path, text);
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    static_cast<void>(settings.allKeys());
    return settings.status() == QSettings::NoError;
}

struct TextForm {
    const char* name;
    std::string text;
    bool whole;
    // Whether QSettings, asked for every key, says the same; where it does not, the
    // reason stands beside the case.
    bool asQt = true;
};

const std::vector<TextForm>& textForms() {
    static const std::vector<TextForm> forms{
        {"an empty file", "", true},
        {"blank lines", " \n\r\n\t\n", true},
        {"a valid file", storedDark, true},
        {"keys before any section", "sorvel.appearanceMode=dark\n", true},
        {"a comment", "; written by hand\n[General]\nsorvel.appearanceMode=dark\n", true},
        {"a quoted value over two lines", "[General]\nnote=\"a\nb\"\n", true},
        {"a line continued after \\", "[General]\nnote=a\\\nb\n", true},
        {"no line break at the end", "[General]\nsorvel.appearanceMode=dark", true},
        {"words after a section's ]", "[General] of Sorvel\nsorvel.appearanceMode=dark\n", true},
        // Qt 6.4 reads every key of it, and then reports a format error for the mark
        // it passed over; later Qt versions do not.
        {"a byte order mark", "\xEF\xBB\xBF" + storedDark, true, false},
        {"random bytes", randomBytes(), false},
        {"a key line cut short", "[General]\nsorvel.appearanceMode=dark\nupdate.dismi", false},
        {"[General and junk", "[General\nsorvel.appearanceMode=dark\njunk\n", false},
        {"a later section without its ]", storedDark + "[Other\nx=1\n", false},
        {"a line of \"#\"", "[General]\n# note\nsorvel.appearanceMode=dark\n", false},
        {"a key cut by \";\"", "[General]\nnote;=x\n", false},
        {"zero bytes", std::string(32, '\0'), false},
        // Qt reads it, with a replacement character for the byte, and its next write
        // loses the byte.
        {"a value that is no UTF-8", "[General]\nnote=caf\xE9\n", false, false},
    };
    return forms;
}

// The whole text is judged before QSettings opens the file, as QSettings divides it
// into lines: what it reads whole is whole, and nothing else.
TEST(SettingsFileText, TheWholeTextIsJudgedAsQSettingsReadsEveryKey) {
    const TemporaryFolder folder;
    for (const TextForm& form : textForms()) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(isWholeSettingsText(form.text), form.whole);
        if (form.asQt) {
            EXPECT_EQ(qtReadsWhole(folder, form.text), form.whole) << "as QSettings judges it";
        } else {
            EXPECT_NE(qtReadsWhole(folder, form.text), form.whole);
        }
    }
}

// Short texts drawn from INI's own characters: every one is judged as QSettings
// judges it once it has read every key.
TEST(SettingsFileText, DrawnTextsAreJudgedAsQSettingsJudgesThem) {
    const TemporaryFolder folder;
    const std::string alphabet = "ab [];=\"\\#\n\r\t";
    std::mt19937 draw(7);
    int whole = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text(draw() % 16, ' ');
        for (char& c : text) {
            c = alphabet[draw() % alphabet.size()];
        }
        const bool judged = isWholeSettingsText(text);
        whole += judged ? 1 : 0;
        ASSERT_EQ(judged, qtReadsWhole(folder, text)) << "«" << text << "»";
    }
    // Both verdicts were drawn often.
    EXPECT_GT(whole, 300);
    EXPECT_LT(whole, 2700);
}

// A settings file in each damaged form is moved aside whole before QSettings opens
// its place: the settings start anew, nothing is written at start, the user is told
// once, and the next change writes a clean file that carries none of the damaged
// text. A whole text stays where it is and is read.
TEST(SettingsFileGuard, ADamagedFileIsSetAsideWholeAndTheNextChangeWritesACleanFile) {
    for (const TextForm& form : textForms()) {
        SCOPED_TRACE(form.name);
        const TemporaryFolder folder;
        makeFolder(folder / "config", 0700);
        const std::string path = folder / "config/Sorvel.ini";
        const std::string aside = path + ".damaged";
        writeFile(path, form.text);
        ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const std::optional<URL> home = URL::fileURL(folder.path(), true);
        const std::string notice = "Файл «~/config/Sorvel.ini» повреждён: он сохранён рядом как "
                                   "«Sorvel.ini.damaged», а настройки сброшены.";
        {
            GuardedSettings guarded = openGuardedSettings(QString::fromStdString(path), home);
            EXPECT_EQ(guarded.refusal, std::nullopt);
            EXPECT_EQ(guarded.notice, form.whole ? std::nullopt : std::optional(notice));
            EXPECT_EQ(windowNotice(guarded), guarded.notice);
            AppearanceController controller(
                *guarded.settings, [](auto) {}, guarded.refusal);
            if (form.whole) {
                EXPECT_FALSE(entryExists(aside));
                EXPECT_EQ(readFile(path), form.text) << "a whole text stays as it is";
                continue;
            }
            EXPECT_EQ(controller.mode(), AppearanceMode::system) << "nothing of the damaged text is used";
            EXPECT_FALSE(entryExists(path)) << "nothing is written at start";
            EXPECT_EQ(readFile(aside), form.text);
            struct stat moved {};
            ASSERT_EQ(::lstat(aside.c_str(), &moved), 0);
            EXPECT_EQ(moved.st_ino, before.st_ino) << "the file itself, its dates and mode kept";
            EXPECT_EQ(permissionBits(aside), 0640u);

            const GuardedSettings again = openGuardedSettings(QString::fromStdString(path), home);
            EXPECT_EQ(again.notice, std::nullopt) << "told once";
            EXPECT_EQ(again.refusal, std::nullopt);
            controller.setMode(AppearanceMode::dark);
        }
        if (!form.whole) {
            EXPECT_EQ(readFile(path), "[General]\nsorvel.appearanceMode=dark\n") << "a clean file";
            EXPECT_EQ(readFile(aside), form.text) << "the damaged text stays beside it";
            EXPECT_FALSE(entryExists(aside + "-2"));
        }
    }
}

// The first name free of any entry takes the file: an earlier copy, a folder or a
// link under a name stays as it is.
TEST(SettingsFileGuard, ADamagedFileNeverTakesTheNameOfAnEarlierEntry) {
    const TemporaryFolder folder;
    const std::string path = folder / "Sorvel.ini";
    const std::string damaged = storedDark + "[Other\nx=1\n";
    writeFile(path + ".damaged", "older");
    makeFolder(path + ".damaged-2", 0700);
    makeSymlink(folder / "missing", path + ".damaged-3");
    writeFile(path, damaged);
    const GuardedSettings guarded = openGuardedSettings(QString::fromStdString(path));
    EXPECT_EQ(guarded.notice, damagedSettingsNotice(path, "Sorvel.ini.damaged-4"));
    EXPECT_EQ(readFile(path + ".damaged-4"), damaged);
    EXPECT_EQ(readFile(path + ".damaged"), "older");
    EXPECT_TRUE(std::filesystem::is_directory(path + ".damaged-2"));
    EXPECT_TRUE(std::filesystem::is_symlink(path + ".damaged-3"));
    EXPECT_FALSE(entryExists(folder / "missing"));
    EXPECT_FALSE(entryExists(path));
}

// Where the damaged file cannot be moved aside, nothing may rewrite it: the settings
// start empty for the run, as for a refused file, and say why, in the window too.
TEST(SettingsFileGuard, ADamagedFileThatCannotBeSetAsideIsNeverRewritten) {
    const std::string damaged = storedDark + "[Other\nx=1\n";
    const auto expectKeptForTheRun = [&](GuardedSettings& guarded, const std::string& path,
                                         const std::string& reason) {
        EXPECT_EQ(guarded.refusal, reason);
        EXPECT_EQ(guarded.notice, std::nullopt);
        EXPECT_EQ(windowNotice(guarded), settingsNotice(reason));
        AppearanceController controller(
            *guarded.settings, [](auto) {}, guarded.refusal);
        EXPECT_EQ(controller.mode(), AppearanceMode::system);
        controller.setMode(AppearanceMode::light);
        EXPECT_EQ(controller.mode(), AppearanceMode::light) << "in force for the run";
        EXPECT_EQ(
            saveSetting(*guarded.settings, QStringLiteral("sorvel.appearanceMode"), QStringLiteral("dark")),
            reason)
            << "a save says why the file is not used, not what the place written instead refuses";
        guarded.settings->sync();
        EXPECT_EQ(readFile(path), damaged);
    };
    {
        SCOPED_TRACE("every name of a copy taken");
        const TemporaryFolder folder;
        const std::string path = folder / "Sorvel.ini";
        writeFile(path, damaged);
        // Earlier copies, and a folder of the user's under one of the names.
        writeFile(path + ".damaged", "[first");
        for (int index = 2; index <= 8; ++index) {
            writeFile(path + ".damaged-" + std::to_string(index), "[copy " + std::to_string(index));
        }
        makeFolder(path + ".damaged-9", 0700);
        GuardedSettings guarded = openGuardedSettings(QString::fromStdString(path));
        expectKeptForTheRun(
            guarded, path,
            "Файл «" + path +
                "» повреждён, а его копию сохранить не удалось: имена от «Sorvel.ini.damaged» "
                "до «Sorvel.ini.damaged-9» уже заняты");
        EXPECT_EQ(readFile(path + ".damaged"), "[first");
        for (int index = 2; index <= 8; ++index) {
            EXPECT_EQ(readFile(path + ".damaged-" + std::to_string(index)), "[copy " + std::to_string(index));
        }
        EXPECT_TRUE(std::filesystem::is_directory(path + ".damaged-9"));
        EXPECT_FALSE(entryExists(path + ".damaged-10"));
    }
    {
        SCOPED_TRACE("a read-only file system");
        const TemporaryFolder folder;
        const std::string mount = folder / "disk";
        makeFolder(mount, 0755);
        SORVEL_SKIP_IF_REFUSED(mountTmpfs(mount));
        const std::string path = mount + "/Sorvel.ini";
        writeFile(path, damaged);
        const std::string refusal = remountReadOnly(mount);
        if (!refusal.empty()) {
            unmount(mount);
            GTEST_SKIP() << "the sandbox refused: " << refusal;
        }
        GuardedSettings guarded = openGuardedSettings(QString::fromStdString(path));
        expectKeptForTheRun(
            guarded, path,
            "Файл «" + path +
                "» повреждён, а его копию сохранить не удалось: файловая система только для чтения");
        EXPECT_FALSE(entryExists(path + ".damaged"));
        guarded.settings.reset();
        unmount(mount);
    }
}

// What the guard examined may be replaced before it is read: the reading proves
// again, through its own descriptor, that it holds a regular file of the user within
// the bound, and neither waits on a FIFO nor follows a link. What else it finds is
// left where it is, neither moved aside nor rewritten, and the settings last only for
// the run.
TEST(SettingsFileGuard, WhatReplacedTheExaminedFileIsLeftAsItIs) {
    std::vector<Refused> cases{
        {"a FIFO",
         [](const TemporaryFolder&, const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         ""},
        {"a link to a damaged file",
         [](const TemporaryFolder& folder, const std::string& path) {
             writeFile(folder / "elsewhere.ini", "[General\n");
             makeSymlink(folder / "elsewhere.ini", path);
         },
         ""},
        {"a folder", [](const TemporaryFolder&, const std::string& path) { makeFolder(path, 0700); }, ""},
        {"a damaged file over 1 MiB",
         [](const TemporaryFolder&, const std::string& path) {
             writeFile(path, "[General\n" + std::string(settingsFileByteLimit, 'x'));
         },
         ""},
    };
    if (isRoot()) {
        // Root reads it as well as its own, so only the owner shows it is not the user's.
        cases.push_back({"another user's damaged file",
                         [](const TemporaryFolder&, const std::string& path) {
                             writeFile(path, "[General\n");
                             ASSERT_EQ(::chown(path.c_str(), nobodyID(), nobodyID()), 0);
                         },
                         ""});
    }
    for (const Refused& c : cases) {
        SCOPED_TRACE(c.name);
        const TemporaryFolder folder;
        const std::string path = folder / "Sorvel.ini";
        c.prepare(folder, path);
        struct stat before {};
        ASSERT_EQ(::lstat(path.c_str(), &before), 0);
        const std::string bytesBefore = S_ISREG(before.st_mode) ? readFile(path) : "";
        auto moved = std::async(std::launch::async, [&] {
            try {
                return "moved as «" + setDamagedSettingsAside(path, "~/Sorvel.ini").value_or("") + "»";
            } catch (const StoreError& error) {
                return error.description();
            }
        });
        ASSERT_EQ(moved.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "waited on it";
        EXPECT_EQ(moved.get(), "Файл «~/Sorvel.ini» изменился во время проверки");
        EXPECT_TRUE(entryExists(path));
        EXPECT_FALSE(entryExists(path + ".damaged"));
        struct stat after {};
        ASSERT_EQ(::lstat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        if (S_ISREG(after.st_mode)) {
            EXPECT_EQ(readFile(path), bytesBefore);
        }
        if (entryExists(folder / "elsewhere.ini")) {
            EXPECT_EQ(readFile(folder / "elsewhere.ini"), "[General\n");
        }
    }
}

// A file the user may not read is not used, and nothing is written over it.
TEST(SettingsFileGuard, AFileThatCannotBeReadIsNotUsed) {
    const TemporaryFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0711), 0);
    const std::string path = folder / "Sorvel.ini";
    writeFile(path, storedDark);
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    SORVEL_SKIP_IF_REFUSED(giveToUnprivileged(path));
    const std::string verdict = runUnprivileged([&]() -> std::string {
        const GuardedSettings guarded = openGuardedSettings(QString::fromStdString(path));
        const std::string expected = "Файл «" + path + "» не прочитан: отказано в доступе";
        if (guarded.refusal != expected) {
            return "refusal «" + guarded.refusal.value_or("") + "»";
        }
        return guarded.settings->fileName().toStdString() == path ? "the file is used" : "";
    });
    EXPECT_EQ(verdict, "");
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
