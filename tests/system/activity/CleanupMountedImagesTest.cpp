#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <support/LoopDeviceTurn.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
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
const State incomplete = State::unknown("Список образов неполный");

struct Identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

Identity identityOf(const std::string& path) {
    struct stat record {};
    EXPECT_EQ(::lstat(path.c_str(), &record), 0) << path;
    return {record.st_dev, record.st_ino};
}

// One loop device as losetup prints it; without an identity, the nulls an ordinary
// user reads.
json device(const json& backFile, std::optional<Identity> identity) {
    json entry{{"name", "/dev/loop3"}, {"back-file", backFile}};
    if (identity) {
        entry["back-ino"] = identity->inode;
        entry["back-maj:min"] = "     " + std::to_string(major(identity->device)) + ":" +
                                std::to_string(minor(identity->device)) + "  ";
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
    }

    test::TemporaryFolder folder;
    const std::string image = folder / "Setup.dmg";
    const std::string other = folder / "Other.dmg";
    const std::string hardLink = folder / "Linked.dmg";
    // What the kernel names a backing file whose name is gone, made a file of its own.
    const std::string decoy = folder / "Removed.dmg (deleted)";
    const URL item = URL::fileURL(image);
};

TEST_F(MountedImagesTest, AnswerTable) {
    const Identity mine = identityOf(image);
    const Identity theirs = identityOf(other);
    struct Case {
        const char* name;
        WorkspaceCommandResult result;
        State expected;
    };
    const std::vector<Case> cases{
        {"nothing attached", devices({}), State::inactive()},
        {"the item, with its identity", devices({device(image, mine)}), State::active()},
        {"another spelling", devices({device(folder / "x/../Setup.dmg", std::nullopt)}), State::active()},
        {"a hard link of the item", devices({device(folder / "Elsewhere.dmg", mine)}), State::active()},
        {"the item's name, deleted, with identity", devices({device(image + " (deleted)", mine)}),
         State::active()},
        {"another image", devices({device(other, theirs)}), State::inactive()},
        {"another path, another identity", devices({device(folder / "moved.dmg", theirs)}),
         State::inactive()},
        {"examined hard link without identity", devices({device(hardLink, std::nullopt)}), State::active()},
        {"examined other file without identity", devices({device(other, std::nullopt)}), State::inactive()},
        {"deleted without identity", devices({device(folder / "gone.dmg (deleted)", std::nullopt)}),
         incomplete},
        // Whatever is under that name now is not the deleted backing file.
        {"deleted without identity, another file under the name", devices({device(decoy, std::nullopt)}),
         incomplete},
        {"missing without identity", devices({device(folder / "missing.dmg", std::nullopt)}), incomplete},
        {"back file not text", devices({device(nullptr, std::nullopt)}), incomplete},
        {"relative back file", devices({device("Setup.dmg", std::nullopt)}), incomplete},
        {"unreadable device number",
         devices({json{{"back-file", other}, {"back-ino", 5}, {"back-maj:min", "x"}}}), incomplete},
        {"half an identity",
         devices({json{{"back-file", other}, {"back-ino", 5}, {"back-maj:min", nullptr}}}), incomplete},
        {"broken before a match", devices({device(nullptr, std::nullopt), device(image, mine)}), incomplete},
        {"broken after a match", devices({device(image, mine), device(nullptr, std::nullopt)}),
         State::active()},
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
TEST_F(MountedImagesTest, AListingInDoubtIsReadOnceMore) {
    const json inTransition = device(folder / "Gone.img", std::nullopt);
    struct Case {
        const char* name;
        WorkspaceCommandResult second;
        State expected;
    };
    const std::vector<Case> cases{
        {"the device let go", devices({}), State::inactive()},
        {"the device attached to the item", devices({device(image, identityOf(image))}), State::active()},
        {"still in doubt", devices({inTransition}), incomplete},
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
    EXPECT_EQ(ask("Project/open.txt", ExclusionScope::installers), State::active());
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
    EXPECT_EQ(ask(image), State::active());
    EXPECT_EQ(ask(folder / "./Setup.dmg"), State::active());
    EXPECT_EQ(ask(hardLink), State::active()) << "a hard link is the same image";
    EXPECT_EQ(ask(other), State::inactive());

    const std::string moved = folder / "Moved.dmg";
    ASSERT_EQ(::rename(image.c_str(), moved.c_str()), 0);
    EXPECT_EQ(ask(moved), State::active()) << "the moved image";
    ASSERT_EQ(::unlink(moved.c_str()), 0);
    EXPECT_EQ(ask(hardLink), State::active()) << "only a hard link is left";
    EXPECT_EQ(ask(other), State::inactive());
}

} // namespace
} // namespace sorvel::cleanup_mounted_images_test
