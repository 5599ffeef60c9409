// What a deletion stopped after its move leaves in its private folder, finished by a
// later request for that folder; and the helper's proofs that a folder is one of its
// own remains, each shown by a look-alike that differs in that one respect.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <privileged/DescriptorRemoval.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <core/model/UUID.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/TemporaryFolder.hpp>

#include "StoppedDeletion.hpp"

namespace sorvel::descriptor_removal_remains_test {
namespace {

using Stage = RemovalCheckpoint::Stage;
using test::entryExists;
using test::makeFolder;
using test::writeFile;

constexpr const char* identifier = "org.example.victim";
const std::string unsafeFolder = "Небезопасная временная папка";
const std::string foreignEntries = "Временная папка удаления содержит посторонние объекты";
const std::string mountsExcluded = "Точки подключения исключены из удаления";
const std::string outsideScope = "Пакет не входит в разрешённую область удаления";

class DescriptorRemovalRemainsTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "the helper's private folder is root's";
        }
        makeFolder(root);
        makeFolder(folder / "Outside");
        writeFile(folder / "Outside/sentinel", "sentinel");
        makeBundle();
    }

    void makeBundle() const {
        test::makeBundle(bundle, identifier, "Victim");
        makeFolder(bundle + "/Contents/MacOS");
        writeFile(bundle + "/Contents/MacOS/victim", "program");
        makeFolder(bundle + "/Contents/Resources");
        writeFile(bundle + "/Contents/Resources/a.txt", "a");
        writeFile(bundle + "/Contents/Resources/b.txt", "b");
        test::makeSymlink(folder / "Outside/sentinel", bundle + "/Contents/Resources/outside");
    }

    // The bundle's deletion stopped at `stopHere`; the private folder it left.
    std::string stopped(const std::function<bool(const RemovalCheckpoint&)>& stopHere) const {
        const std::string stop = test::stopDeletion(test::removalRequest(bundle, identifier, 501),
                                                    test::scopeInside(root), stopHere);
        EXPECT_EQ(stop, "");
        const std::vector<std::string> left = test::privateFoldersIn(root);
        EXPECT_EQ(left.size(), 1u);
        return left.empty() ? std::string() : left.front();
    }

    // Validates the remains at `remains` as the request names them and deletes them.
    std::string finish(const std::string& remains, const std::string& owner = "",
                       const std::function<void()>& beforeRemove = {}) const {
        return test::failureOf([&] {
            DescriptorRemoval removal(test::removalRequest(remains, owner, 501), test::scopeInside(root),
                                      true);
            if (beforeRemove) {
                beforeRemove();
            }
            removal.remove();
        });
    }

    test::TemporaryFolder folder;
    const std::string root = folder / "Applications";
    const std::string bundle = root + "/Victim.app";
};

TEST_F(DescriptorRemovalRemainsTest, FinishesWhatADeletionStoppedAfterItsMoveLeft) {
    const struct {
        const char* name;
        Stage stage;
        std::string relative;
        // Whether the information file is still there: it goes last.
        bool informed;
        std::string owner;
    } cases[] = {
        {"right after the move", Stage::afterMove, "", true, ""},
        {"at a file's last check", Stage::beforeFinalCheck, "Contents/Resources/a.txt", true, ""},
        {"before a file's unlink, owner named", Stage::beforeUnlink, "Contents/MacOS/victim", true,
         identifier},
        {"before the information file's unlink", Stage::beforeUnlink, "Contents/Info.plist", true, ""},
        {"with the information file gone", Stage::beforeFinalCheck, "Contents", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(bundle);
        makeBundle();
        const std::string remains = stopped(test::atCheckpoint(c.stage, c.relative));
        ASSERT_FALSE(remains.empty());
        EXPECT_FALSE(entryExists(bundle));
        EXPECT_TRUE(entryExists(remains + "/item/Contents"));
        EXPECT_EQ(entryExists(remains + "/item/Contents/Info.plist"), c.informed);

        EXPECT_EQ(finish(remains, c.owner), "no error");
        EXPECT_EQ(test::treeBelow(root), std::vector<std::string>{});
        EXPECT_EQ(test::treeBelow(folder / "Outside"), std::vector<std::string>{"sentinel"});
        EXPECT_EQ(test::readFile(folder / "Outside/sentinel"), "sentinel");
    }
}

TEST_F(DescriptorRemovalRemainsTest, AnEmptiedPrivateFolderGoesToo) {
    const std::string remains = root + "/.Zelto-removal-" + UUID::random().string();
    makeFolder(remains, 0700);
    EXPECT_EQ(finish(remains), "no error");
    EXPECT_FALSE(entryExists(remains));
    EXPECT_TRUE(entryExists(bundle + "/Contents/Info.plist"));
}

// Each look-alike differs from the helper's remains in one respect and is refused
// with that respect's reason before anything is deleted.
TEST_F(DescriptorRemovalRemainsTest, ItsOwnRemainsOnlyByFormOwnerMountAndContents) {
    const std::string victim = "/item/Contents/MacOS/victim";
    const auto same = [](const std::string& remains) {
        return remains;
    };
    const struct {
        const char* name;
        // Alters the remains at the path; returns the path to request, or "" when the
        // sandbox refused the change (the case is then skipped).
        std::function<std::string(const std::string& remains)> alter;
        std::string owner;
        std::string expected;
        // Below the requested path: what must still be there once the change is undone.
        std::string kept;
        std::function<void(const std::string& requested)> undo;
    } cases[] = {
        {"another owner's folder",
         [](const std::string& remains) {
             EXPECT_EQ(test::giveToOwner(remains, test::nobodyID, test::nobodyID), "");
             return remains;
         },
         "",
         unsafeFolder,
         victim,
         {}},
        {"other permission bits",
         [](const std::string& remains) {
             EXPECT_EQ(::chmod(remains.c_str(), 0750), 0);
             return remains;
         },
         "",
         unsafeFolder,
         victim,
         {}},
        {"another entry beside item",
         [](const std::string& remains) {
             writeFile(remains + "/notes.txt", "mine");
             return remains;
         },
         "",
         foreignEntries,
         "/notes.txt",
         {}},
        {"a file named item",
         [](const std::string& remains) {
             std::filesystem::remove_all(remains + "/item");
             writeFile(remains + "/item", "mine");
             return remains;
         },
         "",
         foreignEntries,
         "/item",
         {}},
        {"a file system mounted on the folder",
         [](const std::string& remains) {
             if (test::recordSkip(test::mountTmpfs(remains))) {
                 return std::string();
             }
             EXPECT_EQ(::chmod(remains.c_str(), 0700), 0);
             return remains;
         },
         "", mountsExcluded, victim,
         [](const std::string& requested) {
             test::unmount(requested);
         }},
        {"a folder bound over item",
         [this](const std::string& remains) {
             makeFolder(folder / "Outside/bound");
             makeFolder(folder / "Outside/bound/Contents");
             writeFile(folder / "Outside/bound/Contents/keep", "keep");
             return test::recordSkip(test::bindMount(folder / "Outside/bound", remains + "/item"))
                        ? std::string()
                        : remains;
         },
         "", mountsExcluded, victim,
         [this](const std::string& requested) {
             test::unmount(requested + "/item");
             EXPECT_EQ(test::readFile(folder / "Outside/bound/Contents/keep"), "keep");
         }},
        {"a name the helper does not write",
         [](const std::string& remains) {
             std::string lower = remains;
             for (std::size_t index = remains.rfind('-') + 1; index < lower.size(); ++index) {
                 lower[index] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[index])));
             }
             std::filesystem::rename(remains, lower);
             return lower;
         },
         "",
         outsideScope,
         victim,
         {}},
        {"another application's identifier asked for",
         same,
         "org.example.other",
         "Владелец пакета изменился",
         victim,
         {}},
        {"a system identifier inside",
         [](const std::string& remains) {
             writeFile(remains + "/item/Contents/Info.plist",
                       test::xmlPlist({{"CFBundleIdentifier", "com.apple.finder"}}));
             return remains;
         },
         "",
         outsideScope,
         victim,
         {}},
        {"a named pipe for the information file",
         [](const std::string& remains) {
             std::filesystem::remove(remains + "/item/Contents/Info.plist");
             EXPECT_EQ(::mkfifo((remains + "/item/Contents/Info.plist").c_str(), 0644), 0);
             return remains;
         },
         "",
         "Непроверенные метаданные приложения",
         victim,
         {}},
        {"an immutable folder",
         [](const std::string& remains) {
             return test::recordSkip(test::setImmutable(remains, true)) ? std::string() : remains;
         },
         "", std::string(DescriptorRemoval::flagsForbidDeletion) + "<path>", victim,
         [](const std::string& requested) {
             EXPECT_EQ(test::setImmutable(requested, false), "");
         }},
        {"remains outside the scope",
         [this](const std::string& remains) {
             const std::string moved =
                 folder / ("Outside/" + std::filesystem::path(remains).filename().string());
             std::filesystem::rename(remains, moved);
             return moved;
         },
         "",
         outsideScope,
         victim,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(bundle);
        makeBundle();
        const std::string remains = stopped(test::atCheckpoint(Stage::afterMove));
        ASSERT_FALSE(remains.empty());
        const std::string requested = c.alter(remains);
        if (requested.empty()) {
            std::filesystem::remove_all(remains);
            continue;
        }
        std::string expected = c.expected;
        if (const auto marker = expected.find("<path>"); marker != std::string::npos) {
            expected.replace(marker, std::string::npos, requested);
        }
        EXPECT_EQ(finish(requested, c.owner), expected);
        if (c.undo) {
            c.undo(requested);
        }
        EXPECT_TRUE(entryExists(requested + c.kept)) << "nothing was deleted";
        EXPECT_EQ(test::readFile(folder / "Outside/sentinel"), "sentinel");
        std::filesystem::remove_all(requested);
    }
}

// What changes between the validation and the deletion stops it before anything of
// the remains is unlinked.
TEST_F(DescriptorRemovalRemainsTest, ChangesAfterTheValidationStopTheFinishing) {
    const struct {
        const char* name;
        std::function<void(const std::string& remains)> change;
        std::string expected;
    } cases[] = {
        {"a file put into item",
         [](const std::string& remains) { writeFile(remains + "/item/Contents/late", "late"); },
         std::string(DescriptorRemoval::contentsChanged)},
        {"an entry put beside item", [](const std::string& remains) { writeFile(remains + "/late", "late"); },
         foreignEntries},
        {"item taken out",
         [this](const std::string& remains) {
             std::filesystem::rename(remains + "/item", folder / "Outside/item");
         },
         std::string(DescriptorRemoval::contentsChanged)},
        {"another owner written into the information file",
         [](const std::string& remains) {
             writeFile(remains + "/item/Contents/Info.plist",
                       test::xmlPlist({{"CFBundleIdentifier", "org.example.other"}}));
         },
         "Владелец пакета изменился"},
        {"the folder opened to others",
         [](const std::string& remains) { EXPECT_EQ(::chmod(remains.c_str(), 0755), 0); }, unsafeFolder},
        {"the folder replaced",
         [this](const std::string& remains) {
             std::filesystem::rename(remains, folder / "Outside/moved");
             makeFolder(remains, 0700);
         },
         "Пакет изменился"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(bundle);
        makeBundle();
        const std::string remains = stopped(test::atCheckpoint(Stage::afterMove));
        ASSERT_FALSE(remains.empty());
        EXPECT_EQ(finish(remains, "", [&] { c.change(remains); }), c.expected);
        const std::string victim = "/Contents/MacOS/victim";
        EXPECT_TRUE(entryExists(remains + "/item" + victim) ||
                    entryExists(folder / "Outside/item" + victim) ||
                    entryExists(folder / "Outside/moved/item" + victim))
            << "nothing was deleted";
        std::filesystem::remove_all(remains);
        std::filesystem::remove_all(folder / "Outside/item");
        std::filesystem::remove_all(folder / "Outside/moved");
    }
}

} // namespace
} // namespace sorvel::descriptor_removal_remains_test
