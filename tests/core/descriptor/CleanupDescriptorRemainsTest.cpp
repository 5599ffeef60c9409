// The one rule that tells what a stopped deletion left from anything else: a deletion
// stopped at each moment once its quarantine exists (its own hook stands for a kill)
// leaves remains the rule proves and that name what was being deleted; a folder that
// only looks like them, in any one respect, is none.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RemovalTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Remains.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_remains_test {
namespace {

namespace CD = CleanupDescriptor;
using Stage = CD::RemovalBoundary::Stage;

// One moment at which to stop a deletion. The stage alone is not enough for beforeUnlink, which
// comes once per entry, so `at` picks the entry by its path relative to the item; the empty path
// there means the item itself.
struct Stop {
    const char* name;
    Stage stage;
    std::string at; // for beforeUnlink: the entry about to go
    // Whether the deletion had named its quarantine by then.
    bool recorded;
};

// In the order a deletion reaches them. Other tests pick stops by index, [2] for right after the
// move and [5] for half-way, so a new stop put before those shifts what they test. At [5] "a" is
// already gone while "sub/b" is still in place.
const std::vector<Stop> everyStop{
    {"right after the quarantine was made", Stage::quarantineCreated, "", false},
    {"before the move", Stage::beforeMove, "", true},
    {"right after the move", Stage::afterMove, "", true},
    {"before the removal", Stage::beforeRemoval, "", true},
    {"before the first unlink", Stage::beforeUnlink, "a", true},
    {"half-way", Stage::beforeUnlink, "sub/b", true},
    {"before the emptied item went", Stage::beforeUnlink, "", true},
    {"before the quarantine went", Stage::beforeQuarantineRemoval, "", true},
};

class DeletionRemains : public ::testing::Test {
protected:
    // The body runs after the members are initialised, so m_parent already holds its path here.
    DeletionRemains() { test::makeFolder(m_parent, 0700); }

    // The entry names are the ones everyStop refers to: without "a" or "sub/b" those stops would
    // match no entry.
    std::string build(const std::string& name) const {
        const std::string item = m_parent + "/" + name;
        test::makeFolder(item);
        test::writeFile(item + "/a", "first");
        test::makeFolder(item + "/sub");
        test::writeFile(item + "/sub/b", "second");
        return item;
    }

    // Deletes the entry, stopped at `stop`; returns the quarantine it left.
    std::string stopDeletion(const std::string& item, const Stop& stop) const {
        // The deletion is held to this snapshot, so the item must have its final content before
        // this call. The item may itself be a quarantine, as when remains are deleted again.
        const CD::Snapshot expected = CD::snapshot(URL::fileURL(item), m_configuration, nullptr,
                                                   CD::ContentPolicy::metadataOnly, nullptr);
        return test::stoppedDeletion(URL::fileURL(item), expected, m_configuration, nullptr, stop.stage,
                                     stop.at);
    }

    // Every path is given as a folder, even where a test has put a link or a file there, so a
    // refusal comes from what is on disk and not from how the URL was built.
    static std::optional<CD::Remains> remainsAt(const std::string& path) {
        return CD::remainsAt(URL::fileURL(path, true));
    }

    // Declared first because the two members below are built from its path.
    test::TemporaryFolder m_folder;
    const std::string m_parent = m_folder / "parent";
    const CleanupConfiguration m_configuration = test::treeConfiguration(m_folder / "home");
};

TEST_F(DeletionRemains, EveryStopOnceTheQuarantineExistsLeavesRemainsThatSayWhatWasBeingDeleted) {
    for (const Stop& stop : everyStop) {
        SCOPED_TRACE(stop.name);
        const std::string quarantine = stopDeletion(build("node_modules"), stop);
        ASSERT_TRUE(test::entryExists(quarantine));
        // Remains are proven also where the quarantine holds no item: before the move it has not
        // arrived yet, and at the last stop it has already gone.
        const auto remains = remainsAt(quarantine);
        ASSERT_TRUE(remains);
        // A deletion stopped before it recorded the name still leaves proven remains; just the
        // name is lost.
        EXPECT_EQ(remains->deletedName,
                  stop.recorded ? std::optional<std::string>("node_modules") : std::nullopt);
        EXPECT_EQ(remains->shownName(), stop.recorded ? "Остаток прерванного удаления: node_modules"
                                                      : "Остаток прерванного удаления: имя не сохранилось");
        std::filesystem::remove_all(quarantine);
        // A stop before the move leaves the item in its place, and the next round builds under the
        // same name. After the move nothing is there, which remove_all accepts.
        std::filesystem::remove_all(m_parent + "/node_modules");
    }
}

// Remains being deleted, stopped again, pass on what the first deletion recorded.
TEST_F(DeletionRemains, RemainsOfRemainsKeepTheFirstRecord) {
    const std::string first = stopDeletion(build("Tool.dmg"), everyStop[5]);
    ASSERT_TRUE(remainsAt(first));
    // The first quarantine is now the entry being deleted, so it becomes "item" inside the second
    // one and the original tree lies at item/item.
    const std::string second = stopDeletion(first, everyStop[2]);
    ASSERT_NE(second, first);
    ASSERT_TRUE(test::entryExists(second + "/item/item/sub/b"));
    const auto remains = remainsAt(second);
    ASSERT_TRUE(remains);
    // The inner record wins: without passing it on, the name here would be that of the first
    // quarantine.
    EXPECT_EQ(remains->deletedName, std::optional<std::string>("Tool.dmg"));
}

// Each case breaks one proof of remains that were real; each proof refuses its case
// alone, so a rule without it lets that case through.
TEST_F(DeletionRemains, ALookAlikeInAnyOneRespectIsNoRemains) {
    struct Case {
        const char* name;
        // Returns why the sandbox refused the change, or "".
        std::function<std::string(const std::string& quarantine)> change;
        // Set where the change mounts over the quarantine, which must then be unmounted before the
        // clean-up.
        bool mounts = false;
    };
    // Outside m_parent, and shared by the mount and link cases, so both clear it before use.
    const std::string elsewhere = m_folder / "elsewhere";
    const std::vector<Case> cases{
        {"another owner",
         [](const std::string& quarantine) {
             return test::giveToOwner(quarantine, test::nobodyID(), test::nobodyID());
         }},
        {"readable by its group",
         [](const std::string& quarantine) {
             ::chmod(quarantine.c_str(), 0750);
             return std::string();
         }},
        {"sticky",
         [](const std::string& quarantine) {
             ::chmod(quarantine.c_str(), 01700);
             return std::string();
         }},
        {"another entry beside item",
         [](const std::string& quarantine) {
             test::writeFile(quarantine + "/notes.txt", "the user's own");
             return std::string();
         }},
        {"the user's file in place of item",
         [](const std::string& quarantine) {
             // Still exactly one entry, but not under the name "item".
             std::filesystem::rename(quarantine + "/item", quarantine + "/notes");
             return std::string();
         }},
        {"remains of the same shape mounted there",
         [&](const std::string& quarantine) {
             std::filesystem::remove_all(elsewhere);
             test::makeFolder(elsewhere, 0700);
             // Same mode and same single entry as real remains. The missing record does not
             // matter, since a stop before recording is accepted too; the mount is what must be
             // refused.
             test::writeFile(elsewhere + "/item", "mounted");
             return test::bindMount(elsewhere, quarantine);
         },
         true},
        {"a link to remains",
         [&](const std::string& quarantine) {
             std::filesystem::remove_all(elsewhere);
             // The real remains move away whole, so everything behind the link would pass if the
             // link were followed.
             std::filesystem::rename(quarantine, elsewhere);
             test::makeSymlink(elsewhere, quarantine);
             return std::string();
         }},
        {"a file",
         [](const std::string& quarantine) {
             std::filesystem::remove_all(quarantine);
             // The file gets the quarantine's name and its 0700 mode, leaving the type to tell
             // them apart.
             test::writeFile(quarantine, "a file");
             ::chmod(quarantine.c_str(), 0700);
             return std::string();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string quarantine = stopDeletion(build("node_modules"), everyStop[5]);
        // Without this, a rule that refused everything would pass every case below.
        ASSERT_TRUE(remainsAt(quarantine)) << "real remains first";
        // A refused change leaves real remains, so the expectation is skipped, but the clean-up
        // still runs.
        const bool refused = test::recordSkip(c.change(quarantine));
        if (!refused) {
            EXPECT_FALSE(remainsAt(quarantine));
        }
        // Unmounting comes first: remove_all would otherwise empty the mounted folder and then
        // fail on the busy mount point.
        if (c.mounts && !refused) {
            test::unmount(quarantine);
        }
        std::filesystem::remove_all(quarantine);
        std::filesystem::remove_all(m_parent + "/node_modules");
    }
}

// Each folder has the mode and the single entry of real remains, so the name alone decides. The
// hexadecimal digits must be upper case: the same identifier in lower case is refused.
TEST_F(DeletionRemains, OnlyAQuarantinesOwnNameFormIsRemains) {
    const std::string uuid = "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    for (const auto& [name, form] : std::vector<std::pair<std::string, bool>>{
             {".sorvel-recovery-" + uuid, true},
             {".sorvel-recovery-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d", false},
             {".sorvel-recovery-" + uuid + "x", false},
             {".sorvel-recovery-", false},
             {"sorvel-recovery-" + uuid, false},
             {".Zelto-removal-" + uuid, false},
         }) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CD::quarantineNameForm(name), form);
        test::makeFolder(m_parent + "/" + name, 0700);
        test::writeFile(m_parent + "/" + name + "/item", "rest");
        // The full rule must agree with the check of the name alone.
        EXPECT_EQ(remainsAt(m_parent + "/" + name).has_value(), form);
    }
}

// A record that is no name a user can read tells nothing: the row says so.
TEST_F(DeletionRemains, ARecordThatIsNoOneNameTellsNothing) {
    // A path, the two dot names, bytes that are not UTF-8, nothing, 256 bytes where a name may
    // have 255, and a name with a NUL inside; the explicit length 9 keeps the NUL and the four
    // characters after it.
    for (const std::string& record :
         {std::string("a/b"), std::string("."), std::string(".."), std::string("\xff\xfe"), std::string(),
          std::string(256, 'n'), std::string("Tool\0.dmg", 9)}) {
        const std::string quarantine = stopDeletion(build("node_modules"), everyStop[5]);
        // Flags of 0 replace the record the deletion has already written at this stop.
        ASSERT_EQ(::setxattr(quarantine.c_str(), "user.sorvel.deleted-name", record.data(), record.size(), 0),
                  0);
        const auto remains = remainsAt(quarantine);
        // A bad record costs the name, not the proof: the folder still counts as remains.
        ASSERT_TRUE(remains) << record;
        EXPECT_EQ(remains->deletedName, std::nullopt) << record;
        std::filesystem::remove_all(quarantine);
    }
    const std::string quarantine = stopDeletion(build("node_modules"), everyStop[5]);
    // The other side of the limit: 255 bytes are accepted where 256 were refused above.
    const std::string longest(255, 'n');
    ASSERT_EQ(::setxattr(quarantine.c_str(), "user.sorvel.deleted-name", longest.data(), longest.size(), 0),
              0);
    EXPECT_EQ(remainsAt(quarantine)->deletedName, std::optional(longest));
}

// One deletion and several take different sentences. Names come first in the order given, and
// those without a record are counted together at the end.
TEST(DeletionRemainsNote, SaysOnceWhatTheNextDeletionFinishes) {
    const auto note = [](std::vector<std::optional<std::string>> names) {
        return CD::interruptedDeletionNote(names);
    };
    EXPECT_EQ(note({"node_modules"}),
              "Прошлое удаление было прервано. Следующее удаление завершит его: node_modules");
    EXPECT_EQ(note({std::nullopt}),
              "Прошлое удаление было прервано. Следующее удаление завершит его: 1 объект без сохранённого "
              "имени");
    // The two nameless entries stand second and fourth, yet are joined into one count after both
    // names.
    EXPECT_EQ(note({"node_modules", std::nullopt, "Tool.dmg", std::nullopt}),
              "Прошлые удаления были прерваны. Следующее удаление завершит их: node_modules, Tool.dmg, 2 "
              "объекта без сохранённого имени");
    // With 1 and 2 above, 5 covers the third Russian plural form: объект, объекта, объектов.
    EXPECT_EQ(note({std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt}),
              "Прошлые удаления были прерваны. Следующее удаление завершит их: 5 объектов без сохранённого "
              "имени");
}

} // namespace
} // namespace sorvel::cleanup_descriptor_remains_test
