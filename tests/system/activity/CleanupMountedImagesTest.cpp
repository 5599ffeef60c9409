#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <platform/FileLease.hpp>
#include <platform/UniqueFd.hpp>
#include <support/LoopDeviceTurn.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/HoldingChild.hpp>
#include <system/activity/CleanupMountedImages.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel::cleanup_mounted_images_test {
namespace {

using State = CleanupProbeState;
using nlohmann::json;
using test::handleFields;
using test::listing;

// The machine's open-file listing, which leaves out this test program's own process.
std::vector<std::string> machineListing() {
    return {"+w", "-n", "-P", "-F0pfntDi", "-p", "^" + std::to_string(::getpid())};
}

const State unavailable = State::unknown("Проверка смонтированных образов недоступна");
const State listUnavailable = State::unknown("Список смонтированных образов недоступен");

// The answer for an installer attached to the devices named.
State attachedTo(const std::string& devices, const std::string& command) {
    return State{State::Kind::active, "Установщик подключён как образ: " + devices +
                                          ". Отключить образ может администратор: losetup -d " + command};
}

const State attachedToLoop3 = attachedTo("/dev/loop3", "/dev/loop3");

// The doubt of one device whose backing file an ordinary user's listing could not tell
// apart from the item.
State userDoubt(const std::string& device) {
    return State::unknown("Список образов неполный: " + device +
                          ". Проверить, не этот ли установщик подключён, может только администратор. "
                          "Отключить образ может администратор: losetup -d /dev/loop3");
}

// The same for an entry in root's form whose identity does not read, which names no
// device.
State unnamedDoubt(const std::string& phrase) {
    return State::unknown("Список образов неполный: устройство без имени, " + phrase +
                          ". Отключить образ может администратор (losetup --detach).");
}

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

Identity identityOf(const std::string& path) {
    struct stat record {};
    EXPECT_EQ(::lstat(path.c_str(), &record), 0) << path;
    return {record.st_dev, record.st_ino};
}

// "     254:0  " as losetup pads a device number.
std::string deviceText(std::uint64_t device) {
    return "     " + std::to_string(major(device)) + ":" + std::to_string(minor(device)) + "  ";
}

// One loop device as losetup prints it; without an identity, the nulls an ordinary
// user reads.
json device(const json& backFile, std::optional<Identity> identity) {
    json entry{{"name", "/dev/loop3"}, {"back-file", backFile}};
    if (identity) {
        entry["back-ino"] = identity->inode;
        entry["back-maj:min"] = deviceText(identity->device);
    } else {
        entry["back-ino"] = nullptr;
        entry["back-maj:min"] = nullptr;
    }
    return entry;
}

WorkspaceCommandResult devices(const std::vector<json>& entries) {
    return listing(json{{"loopdevices", entries}}.dump(3) + "\n");
}

class MountedImagesTest : public ::testing::Test {
protected:
    MountedImagesTest() {
        test::writeFile(image, "image");
        test::writeFile(other, "other");
        EXPECT_EQ(::link(image.c_str(), hardLink.c_str()), 0);
        test::writeFile(decoy, "decoy");
        test::writeFile(lossy, "lossy");
    }

    test::TemporaryFolder folder;
    const std::string image = folder / "Setup.dmg";
    const std::string other = folder / "Other.dmg";
    const std::string hardLink = folder / "Linked.dmg";
    // What the kernel names a backing file whose name is gone, made a file of its own.
    const std::string decoy = folder / "Removed.dmg (deleted)";
    // A file under the spelling the runner gives a name with a byte that is not UTF-8.
    const std::string lossy = folder / "Lossy\uFFFD.dmg";
    const URL item = URL::fileURL(image);
};

TEST_F(MountedImagesTest, AnswerTable) {
    const Identity mine = identityOf(image);
    const Identity theirs = identityOf(other);
    const std::string elsewhere = deviceText(mine.device == makedev(7, 9) ? makedev(7, 10) : makedev(7, 9));
    struct Case {
        const char* name;
        WorkspaceCommandResult result;
        State expected;
    };
    const std::vector<Case> cases{
        {"nothing attached", devices({}), State::inactive()},
        {"the item, with its identity", devices({device(image, mine)}), attachedToLoop3},
        {"another spelling", devices({device(folder / "x/../Setup.dmg", std::nullopt)}), attachedToLoop3},
        {"a hard link of the item", devices({device(folder / "Elsewhere.dmg", mine)}), attachedToLoop3},
        {"the item's name, deleted, with identity", devices({device(image + " (deleted)", mine)}),
         attachedToLoop3},
        {"another image", devices({device(other, theirs)}), State::inactive()},
        {"another path, another identity", devices({device(folder / "moved.dmg", theirs)}),
         State::inactive()},
        {"examined hard link without identity", devices({device(hardLink, std::nullopt)}), attachedToLoop3},
        {"examined other file without identity", devices({device(other, std::nullopt)}), State::inactive()},
        {"deleted without identity", devices({device(folder / "gone.dmg (deleted)", std::nullopt)}),
         State::unknown("Список образов неполный: /dev/loop3, файл " + folder / "gone.dmg" +
                        " (удалён) — имя файла удалено. Проверить, не этот ли установщик подключён, может "
                        "только администратор. Отключить образ может администратор: losetup -d /dev/loop3")},
        // Whatever is under that name now is not the deleted backing file.
        {"deleted without identity, another file under the name", devices({device(decoy, std::nullopt)}),
         userDoubt("/dev/loop3, файл " + folder / "Removed.dmg" + " (удалён) — имя файла удалено")},
        {"missing without identity", devices({device(folder / "missing.dmg", std::nullopt)}),
         userDoubt("/dev/loop3, файл " + folder / "missing.dmg" + " — файла по этому пути нет")},
        {"back file not text", devices({device(nullptr, std::nullopt)}),
         userDoubt("/dev/loop3 — путь файла не сообщается")},
        {"relative back file", devices({device("Setup.dmg", std::nullopt)}),
         userDoubt("/dev/loop3, файл Setup.dmg — путь файла не читается")},
        // The runner decodes a byte that is not UTF-8 as U+FFFD: that spelling is not the
        // backing file's name, and a file planted under it proves nothing.
        {"a name decoded with a replacement character", devices({device(lossy, std::nullopt)}),
         userDoubt("/dev/loop3, файл " + lossy + " — путь файла не читается")},
        {"unreadable device number",
         devices({json{{"back-file", other}, {"back-ino", 5}, {"back-maj:min", "x"}}}),
         unnamedDoubt("файл " + other + " — сведения о файле не читаются")},
        {"half an identity",
         devices({json{{"back-file", other}, {"back-ino", 5}, {"back-maj:min", nullptr}}}),
         unnamedDoubt("файл " + other + " — сведения о файле не читаются")},
        // A file lies on one device: a backing file on another is not the item.
        {"another device, no inode",
         devices({json{{"name", "/dev/loop3"},
                       {"back-file", image + " (deleted)"},
                       {"back-ino", nullptr},
                       {"back-maj:min", elsewhere}}}),
         State::inactive()},
        {"the item's device, no inode",
         devices({json{{"name", "/dev/loop3"},
                       {"back-file", image + " (deleted)"},
                       {"back-ino", nullptr},
                       {"back-maj:min", deviceText(mine.device)}}}),
         State::unknown("Список образов неполный: /dev/loop3, файл " + image +
                        " (удалён) — файл лежит в той же файловой системе, что и установщик. Отключить образ "
                        "может администратор: losetup -d /dev/loop3")},
        {"broken before a match", devices({device(nullptr, std::nullopt), device(image, mine)}),
         userDoubt("/dev/loop3 — путь файла не сообщается")},
        {"broken after a match", devices({device(image, mine), device(nullptr, std::nullopt)}),
         attachedToLoop3},
        // Every device backed by the item is named, and let go in one command; one
        // without a name is let go by the administrator all the same.
        {"attached twice, another between",
         devices({device(image, mine), json{{"name", "/dev/loop4"}, {"back-file", other}},
                  json{{"name", "/dev/loop5"}, {"back-file", hardLink}}}),
         attachedTo("/dev/loop3, /dev/loop5", "/dev/loop3 /dev/loop5")},
        {"attached five times",
         devices({json{{"name", "/dev/loop1"}, {"back-file", image}},
                  json{{"name", "/dev/loop2"}, {"back-file", image}},
                  json{{"name", "/dev/loop3"}, {"back-file", image}},
                  json{{"name", "/dev/loop4"}, {"back-file", image}},
                  json{{"name", "/dev/loop5"}, {"back-file", image}}}),
         State{State::Kind::active,
               "Установщик подключён как образ: /dev/loop1, /dev/loop2, /dev/loop3 и ещё 2 "
               "образа. Отключить образ может администратор: losetup -d /dev/loop1 /dev/loop2 "
               "/dev/loop3 /dev/loop4 /dev/loop5"}},
        {"attached to a device without a name", devices({json{{"back-file", image}}}),
         State{State::Kind::active,
               "Установщик подключён как образ. Отключить образ может администратор (losetup --detach)."}},
        {"a device's name that would break the line",
         devices({json{{"name", "/dev/lo\nop3"}, {"back-file", image}}}),
         attachedTo("/dev/lo\uFFFDop3", "/dev/lo\uFFFDop3")},
        {"no JSON", listing("losetup: cannot open /dev/loop-control\n"), unavailable},
        {"JSON then a warning", listing(json{{"loopdevices", json::array()}}.dump() + "\nwarning\n"),
         unavailable},
        {"status 1", listing(json{{"loopdevices", json::array()}}.dump(), 1), listUnavailable},
        {"no array", listing(json{{"devices", json::array()}}.dump()), listUnavailable},
        {"empty object", listing("{}"), listUnavailable},
        {"root an array", listing("[]"), listUnavailable},
        {"an entry not an object", devices({json("x")}), listUnavailable},
        {"an entry not an object after a match", devices({device(image, mine), json(1)}), listUnavailable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupMountedImages::state(c.result, item), c.expected) << c.name;
    }
}

// A device in transition (a backing path without an identity, already gone) leaves
// one listing in doubt; the next listing answers, and only a doubt it keeps stays.
// The item is held open meanwhile, so that no lease proves it free of every device.
TEST_F(MountedImagesTest, AListingInDoubtIsReadOnceMore) {
    const UniqueFd held(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    const json inTransition = device(folder / "Gone.img", std::nullopt);
    struct Case {
        const char* name;
        WorkspaceCommandResult second;
        State expected;
    };
    const std::vector<Case> cases{
        {"the device let go", devices({}), State::inactive()},
        {"the device attached to the item", devices({device(image, identityOf(image))}), attachedToLoop3},
        {"still in doubt", devices({inTransition}),
         userDoubt("/dev/loop3, файл " + folder / "Gone.img" + " — файла по этому пути нет")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScriptedRunner runner{{devices({inTransition}), c.second}};
        EXPECT_EQ(CleanupMountedImages::check(runner, item), c.expected);
        EXPECT_EQ(runner.runs.size(), 2U);
    }
    // A clear first answer asks once.
    test::ScriptedRunner runner{{devices({}), devices({inTransition})}};
    EXPECT_EQ(CleanupMountedImages::check(runner, item), State::inactive());
    EXPECT_EQ(runner.runs.size(), 1U);
}

TEST_F(MountedImagesTest, AnItemThatCannotBeExaminedIsMatchedOnlyBySpelling) {
    const URL missing = URL::fileURL(folder / "Missing.dmg");
    EXPECT_EQ(CleanupMountedImages::state(devices({device(folder / "Missing.dmg", std::nullopt)}), missing),
              State::active());
    EXPECT_EQ(CleanupMountedImages::state(devices({device(other, identityOf(other))}), missing), unavailable);
    EXPECT_EQ(CleanupMountedImages::state(devices({}), missing), State::inactive());
}

// Each device in doubt is named with its file and the cause, the first three in full;
// the command that ends the doubt names every one of them.
TEST_F(MountedImagesTest, EveryDeviceInDoubtIsNamed) {
    const auto named = [](const std::string& name, const json& backFile) {
        json entry = device(backFile, std::nullopt);
        entry["name"] = name;
        return entry;
    };
    const std::string gone = folder / "gone.img";
    EXPECT_EQ(CleanupMountedImages::state(devices({named("/dev/loop1", gone + " (deleted)"),
                                                   named("/dev/loop2", other), named("/dev/loop4", gone)}),
                                          item),
              State::unknown("Список образов неполный: /dev/loop1, файл " + gone +
                             " (удалён) — имя файла удалено; /dev/loop4, файл " + gone +
                             " — файла по этому пути нет. Проверить, не этот ли установщик подключён, может "
                             "только администратор. Отключить образы может администратор: losetup -d "
                             "/dev/loop1 /dev/loop4"))
        << "the other image is not named";

    std::vector<json> five;
    for (int index = 0; index < 5; ++index) {
        five.push_back(named("/dev/loop" + std::to_string(index), gone + " (deleted)"));
    }
    const std::string phrase = ", файл " + gone + " (удалён) — имя файла удалено";
    EXPECT_EQ(CleanupMountedImages::state(devices(five), item),
              State::unknown("Список образов неполный: /dev/loop0" + phrase + "; /dev/loop1" + phrase +
                             "; /dev/loop2" + phrase +
                             "; и ещё 2 образа. Проверить, не этот ли установщик подключён, может только "
                             "администратор. Отключить образы может администратор: losetup -d /dev/loop0 "
                             "/dev/loop1 /dev/loop2 /dev/loop3 /dev/loop4"));

    // A line break or a direction override in a name would rearrange the message.
    EXPECT_EQ(CleanupMountedImages::state(
                  devices({device(folder / "line\nbreak\u202E.dmg (deleted)", std::nullopt)}), item),
              userDoubt("/dev/loop3, файл " + folder / "line\uFFFDbreak\uFFFD.dmg" +
                        " (удалён) — имя файла удалено"));
}

// A doubt ends only where the item is proved held by nothing at all: no device is
// backed by it then. The proof is asked once, of the item itself, and only when some
// device is in doubt; a device that is the item still counts after it.
TEST_F(MountedImagesTest, OnlyAProofThatNothingHoldsTheItemEndsADoubt) {
    const Identity mine = identityOf(image);
    const Identity theirs = identityOf(other);
    std::vector<std::string> asked;
    const auto proof = [&](bool answer) {
        return CleanupMountedImages::UnheldProof(
            [&asked, answer, mine](const std::string& path, std::uint64_t device, std::uint64_t inode) {
                asked.push_back(path);
                EXPECT_EQ(device, mine.device);
                EXPECT_EQ(inode, mine.inode);
                return answer;
            });
    };
    const json gone = device(folder / "gone.dmg (deleted)", std::nullopt);
    const json unreported = device(nullptr, std::nullopt);
    struct Case {
        const char* name;
        WorkspaceCommandResult result;
        bool proved;
        State expected;
        std::size_t asks;
    };
    const std::vector<Case> cases{
        {"proved, two devices in doubt", devices({gone, unreported}), true, State::inactive(), 1},
        {"not proved", devices({gone}), false,
         userDoubt("/dev/loop3, файл " + folder / "gone.dmg" + " (удалён) — имя файла удалено"), 1},
        {"proved, then the item by its identity", devices({gone, device(folder / "x.dmg", mine)}), true,
         attachedToLoop3, 1},
        {"nothing in doubt", devices({device(other, theirs)}), true, State::inactive(), 0},
        {"the item first", devices({device(image, mine), gone}), true, attachedToLoop3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        EXPECT_EQ(CleanupMountedImages::state(c.result, item, proof(c.proved)), c.expected);
        ASSERT_EQ(asked.size(), c.asks);
        if (c.asks > 0) {
            EXPECT_EQ(asked.front(), image);
        }
    }
}

bool leasesCountIn(const std::string& folder) {
    const UniqueFd parent(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return parent && platform::leasesCountEveryOpener(parent.get());
}

// The lease is the kernel's: an item nothing holds ends the doubt of a listing, one
// held open anywhere (here under its other name) is refused a lease and stays in
// doubt, and so does another file under the item's name.
TEST_F(MountedImagesTest, TheLeaseTellsAnUnheldItemFromAHeldOne) {
    if (!leasesCountIn(folder.path())) {
        GTEST_SKIP() << "the temporary folder is on a file system whose leases this check does not trust";
    }
    const json gone = device(folder / "gone.dmg (deleted)", std::nullopt);
    const State inDoubt =
        userDoubt("/dev/loop3, файл " + folder / "gone.dmg" + " (удалён) — имя файла удалено");
    test::ScriptedRunner free{{devices({gone})}};
    EXPECT_EQ(CleanupMountedImages::check(free, item), State::inactive());
    EXPECT_EQ(free.runs.size(), 1U);
    {
        const UniqueFd held(::open(hardLink.c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(held.valid());
        test::ScriptedRunner busy{{devices({gone}), devices({gone})}};
        EXPECT_EQ(CleanupMountedImages::check(busy, item), inDoubt);
    }
    const Identity mine = identityOf(image);
    EXPECT_TRUE(CleanupMountedImages::leaseProvesUnheld(image, mine.device, mine.inode));
    EXPECT_FALSE(CleanupMountedImages::leaseProvesUnheld(image, mine.device, identityOf(other).inode))
        << "another file under the item's name";
}

// On a stacked file system the item can be reached through another inode, whose
// openers a lease on it does not count: the doubt stays.
TEST_F(MountedImagesTest, ALeaseOnAStackedFileSystemEndsNoDoubt) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "an overlay mount needs root";
    }
    for (const char* name : {"lower", "upper", "work", "merged"}) {
        test::makeFolder(folder / name);
    }
    test::writeFile(folder / "lower/Setup.dmg", "image");
    const std::string options =
        "lowerdir=" + folder / "lower" + ",upperdir=" + folder / "upper" + ",workdir=" + folder / "work";
    if (::mount("overlay", (folder / "merged").c_str(), "overlay", 0, options.c_str()) != 0) {
        GTEST_SKIP() << "the sandbox refused an overlay mount: " << std::strerror(errno);
    }
    const json gone = device(folder / "gone.dmg (deleted)", std::nullopt);
    test::ScriptedRunner runner{{devices({gone}), devices({gone})}};
    const State answer = CleanupMountedImages::check(runner, URL::fileURL(folder / "merged/Setup.dmg"));
    test::unmount(folder / "merged");
    EXPECT_EQ(answer, userDoubt("/dev/loop3, файл " + folder / "gone.dmg" + " (удалён) — имя файла удалено"));
}

// A child that holds `path` open under the task name `name`.
std::unique_ptr<test::HoldingChild> holderOf(const std::string& path, const char* name,
                                             std::optional<unsigned> user = std::nullopt) {
    return std::make_unique<test::HoldingChild>([&path, name, user] {
        // A process that changed its user is made inspectable by it again, as a program
        // the user started is.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0 ||
                     ::prctl(PR_SET_DUMPABLE, 1) != 0)) {
            return false;
        }
        return ::prctl(PR_SET_NAME, name) == 0 && ::open(path.c_str(), O_RDONLY) >= 0;
    });
}

// A program of the user's that holds the installer open is what keeps it, and is
// named first, before any loop device is asked about: by its task name (a line break
// in it shown as U+FFFD) and pid, several of them by the first three and "и другими".
// This program's own descriptor of the installer names no one. Once they let go, the
// loop devices answer as before.
TEST_F(MountedImagesTest, AProgramHoldingTheInstallerIsNamedFirst) {
    const json gone = device(folder / "gone.dmg (deleted)", std::nullopt);
    const State inDoubt =
        userDoubt("/dev/loop3, файл " + folder / "gone.dmg" + " (удалён) — имя файла удалено");
    const auto pidText = [](const test::HoldingChild& child) {
        return std::to_string(child.pid());
    };
    std::vector<std::unique_ptr<test::HoldingChild>> holders;
    holders.push_back(holderOf(image, "tail"));
    ASSERT_FALSE(holders.back()->refused());
    {
        test::ScriptedRunner runner{{devices({gone}), devices({gone})}};
        EXPECT_EQ(
            CleanupMountedImages::check(runner, item),
            (State{State::Kind::active, "Установщик открыт программой tail (" + pidText(*holders[0]) + ")"}));
        EXPECT_TRUE(runner.runs.empty()) << "the loop devices are not asked";
        EXPECT_EQ(
            CleanupMountedImages::check(runner, URL::fileURL(hardLink)),
            (State{State::Kind::active, "Установщик открыт программой tail (" + pidText(*holders[0]) + ")"}))
            << "another name of the same file";
    }
    for (const char* name : {"le\nss", "vim", "gzip"}) {
        holders.push_back(holderOf(image, name));
        ASSERT_FALSE(holders.back()->refused()) << name;
    }
    std::vector<std::pair<pid_t, std::string>> named;
    for (std::size_t index = 0; index < holders.size(); ++index) {
        named.emplace_back(holders[index]->pid(),
                           std::vector<std::string>{"tail", "le\uFFFDss", "vim", "gzip"}[index]);
    }
    std::ranges::sort(named);
    const auto phrase = [&](std::size_t count) {
        std::string text;
        for (std::size_t index = 0; index < count; ++index) {
            text += (index == 0 ? " " : ", ") + named[index].second + " (" +
                    std::to_string(named[index].first) + ")";
        }
        return text;
    };
    test::ScriptedRunner none{{}};
    EXPECT_EQ(CleanupMountedImages::check(none, item),
              (State{State::Kind::active, "Установщик открыт программами" + phrase(3) + " и другими"}));
    holders.pop_back();
    std::erase_if(named, [](const auto& entry) { return entry.second == "gzip"; });
    EXPECT_EQ(CleanupMountedImages::check(none, item),
              (State{State::Kind::active, "Установщик открыт программами" + phrase(3)}));
    holders.clear();

    const UniqueFd own(::open(image.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(own.valid());
    test::ScriptedRunner runner{{devices({gone}), devices({gone})}};
    EXPECT_EQ(CleanupMountedImages::check(runner, item), inDoubt) << "held by this program alone";
    EXPECT_EQ(runner.runs.size(), 2U);
}

// An ordinary user sees the programs of its own, not another user's: root's holder is
// not named, and the answer is the loop devices'.
TEST_F(MountedImagesTest, AnOrdinaryUserNamesOnlyItsOwnPrograms) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "another user's process needs root";
    }
    ::chmod(folder.path().c_str(), 0755);
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(image, test::nobodyID(), test::nobodyID()));
    const auto rootsHolder = holderOf(image, "rootd");
    ASSERT_FALSE(rootsHolder->refused());
    const json gone = device(folder / "gone.dmg (deleted)", std::nullopt);
    const auto answerIs = [&](const State& expected) {
        return test::runAsNobody([&]() -> std::string {
            test::ScriptedRunner runner{{devices({gone}), devices({gone})}};
            const State answer = CleanupMountedImages::check(runner, item);
            return answer == expected ? std::string() : "the answer: " + answer.reason;
        });
    };
    EXPECT_EQ(
        answerIs(userDoubt("/dev/loop3, файл " + folder / "gone.dmg" + " (удалён) — имя файла удалено")), "")
        << "root's program is not seen";
    const auto usersHolder = holderOf(image, "tail", test::nobodyID());
    ASSERT_FALSE(usersHolder->refused());
    EXPECT_EQ(answerIs(State{State::Kind::active, "Установщик открыт программой tail (" +
                                                      std::to_string(usersHolder->pid()) + ")"}),
              "");
}

class ManualActivityTest : public ::testing::Test {
protected:
    ManualActivityTest() {
        test::makeFolder(folder / "Project");
        test::makeFolder(folder / "Project/node_modules");
        test::writeFile(folder / "Project/open.txt");
    }

    State ask(const std::string& relative, ExclusionScope scope, std::stop_token stop = {}) {
        MacCleanupActivityService service(test::borrowedRunner(runner), nullptr,
                                          std::make_shared<test::FixedApplications>(),
                                          CleanupHandleCollaborators{nullptr, nullptr, visibility, {}});
        return service.manualActivity(URL::fileURL(folder / relative), scope, std::move(stop));
    }

    test::TemporaryFolder folder;
    test::ScriptedRunner runner{{}};
    std::shared_ptr<test::FixedVisibility> visibility = std::make_shared<test::FixedVisibility>();
};

TEST_F(ManualActivityTest, TheScopeDecidesWhatIsAsked) {
    runner.answer({"-h"}, {listing("lsof\n Anyone can list all files\n")});
    runner.answer(machineListing(),
                  {listing(handleFields({"p10", "f3|tREG|n" + folder / "Project/open.txt"}))});
    EXPECT_EQ(ask("Project/node_modules", ExclusionScope::projects), State::active())
        << "an open file of the project holds its build folder";
    EXPECT_EQ(ask("Project/node_modules", ExclusionScope::disk), State::inactive())
        << "a disk item is held only by files under it";
    EXPECT_EQ(ask("Project/open.txt", ExclusionScope::disk), State::active());
    EXPECT_EQ(ask("Project/missing", ExclusionScope::disk).kind, State::Kind::unknown);

    runner.runs.clear();
    for (const ExclusionScope scope : {ExclusionScope::all, ExclusionScope::clean}) {
        EXPECT_EQ(ask("Project/node_modules", scope), State::unknown("Область проверки не поддерживается"));
    }
    EXPECT_TRUE(runner.runs.empty());
}

TEST_F(ManualActivityTest, AnInstallerIsAskedOfTheImageList) {
    const std::vector<std::string> arguments{"--list", "--json", "-O",
                                             "NAME,BACK-FILE,BACK-INO,BACK-MAJ:MIN"};
    runner.answer(arguments, {devices({device(folder / "Project/open.txt", std::nullopt)}), devices({}),
                              WorkspaceCommandError::timedOut()});
    EXPECT_EQ(ask("Project/open.txt", ExclusionScope::installers), attachedToLoop3);
    ASSERT_EQ(runner.runs.size(), 1U);
    EXPECT_EQ(runner.runs[0].executable, "/usr/sbin/losetup");
    EXPECT_EQ(runner.runs[0].arguments, arguments);
    EXPECT_EQ(runner.runs[0].timeout, 3);
    EXPECT_EQ(runner.runs[0].outputLimit, 1'048'576);
    EXPECT_EQ(ask("Project/open.txt", ExclusionScope::installers), State::inactive());
    EXPECT_EQ(ask("Project/open.txt", ExclusionScope::installers), unavailable) << "the run threw";
    EXPECT_EQ(runner.runs.size(), 3U) << "the list is read again for every item";
}

// A real loop device over an image in the test folder.
class AttachedImage {
public:
    explicit AttachedImage(const std::string& path) {
        WorkspaceCommandRunner runner;
        try {
            const auto result =
                runner.run(CleanupMountedImages::lister(), {"--find", "--show", path}, 10, 4096, {});
            if (result.status == 0 && result.output.starts_with("/dev/loop")) {
                m_device = result.output.substr(0, result.output.find('\n'));
            } else {
                refusal = result.output;
            }
        } catch (const std::exception& error) {
            refusal = error.what();
        }
    }
    AttachedImage(const AttachedImage&) = delete;
    AttachedImage& operator=(const AttachedImage&) = delete;
    ~AttachedImage() {
        if (!m_device.empty()) {
            WorkspaceCommandRunner runner;
            try {
                runner.run(CleanupMountedImages::lister(), {"--detach", m_device}, 10, 4096, {});
            } catch (const std::exception&) {
                // The device stays attached; the kernel frees it with its last user.
            }
        }
    }

    bool attached() const { return !m_device.empty(); }
    const std::string& device() const { return m_device; }
    std::string refusal;

private:
    std::string m_device;
};

TEST_F(MountedImagesTest, ARealLoopDeviceFollowsItsImage) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "attaching a loop device needs root";
    }
    ASSERT_EQ(::truncate(image.c_str(), 1 << 20), 0);
    const test::LoopDeviceTurn turn(test::LoopDeviceTurn::Kind::attaches);
    const AttachedImage attached(image);
    if (!attached.attached()) {
        GTEST_SKIP() << "the sandbox refused a loop device: " << attached.refusal;
    }
    WorkspaceCommandRunner runner;
    const auto ask = [&](const std::string& path) {
        return CleanupMountedImages::check(runner, URL::fileURL(path));
    };
    const State device = attachedTo(attached.device(), attached.device());
    EXPECT_EQ(ask(image), device);
    EXPECT_EQ(ask(folder / "./Setup.dmg"), device);
    EXPECT_EQ(ask(hardLink), device) << "a hard link is the same image";
    EXPECT_EQ(ask(other), State::inactive());

    const std::string moved = folder / "Moved.dmg";
    ASSERT_EQ(::rename(image.c_str(), moved.c_str()), 0);
    EXPECT_EQ(ask(moved), device) << "the moved image";
    ASSERT_EQ(::unlink(moved.c_str()), 0);
    EXPECT_EQ(ask(hardLink), device) << "only a hard link is left";
    EXPECT_EQ(ask(other), State::inactive());
}

// The list as an ordinary user reads it: losetup gives no identity, and an image whose
// name is gone is told from an installer only by the lease. The image's other name is
// held by the device and stays in doubt, with the device and the file named; an
// installer that nothing holds is not the image.
TEST_F(MountedImagesTest, AnOrdinaryUserTellsAnImageWhoseNameIsGoneByTheLease) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "attaching a loop device needs root";
    }
    ::chmod(folder.path().c_str(), 0755);
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    if (!leasesCountIn(folder.path())) {
        GTEST_SKIP() << "the temporary folder is on a file system whose leases this check does not trust";
    }
    ASSERT_EQ(::truncate(image.c_str(), 1 << 20), 0);
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(image, test::nobodyID(), test::nobodyID()));
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(other, test::nobodyID(), test::nobodyID()));
    const test::LoopDeviceTurn turn(test::LoopDeviceTurn::Kind::attaches);
    const AttachedImage attached(image);
    if (!attached.attached()) {
        GTEST_SKIP() << "the sandbox refused a loop device: " << attached.refusal;
    }
    ASSERT_EQ(::unlink(image.c_str()), 0);
    const std::string phrase = attached.device() + ", файл " + image + " (удалён) — имя файла удалено";
    const std::string verdict = test::runAsNobody([&] {
        WorkspaceCommandRunner runner;
        std::string failures;
        const State held = CleanupMountedImages::check(runner, URL::fileURL(hardLink));
        // Other loop devices of the machine may be in doubt too, and listed before this
        // one: the text names the first three with their files and counts the others,
        // and its command names every one. This one is named, or counted after them.
        const std::size_t counted = held.reason.find("; и ещё ");
        const std::size_t named = held.reason.find(phrase);
        const bool namedOrCounted = named != std::string::npos
                                        ? counted == std::string::npos || named < counted
                                        : counted != std::string::npos;
        if (held.kind != State::Kind::unknown || !held.reason.starts_with("Список образов неполный: ") ||
            !namedOrCounted ||
            !held.reason.contains(
                "Проверить, не этот ли установщик подключён, может только администратор.") ||
            !(held.reason + " ").contains(" " + attached.device() + " ")) {
            failures += "the held image: " + held.reason + "; ";
        }
        const State free = CleanupMountedImages::check(runner, URL::fileURL(other));
        if (free != State::inactive()) {
            failures += "another installer: " + free.reason + "; ";
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

} // namespace
} // namespace sorvel::cleanup_mounted_images_test
