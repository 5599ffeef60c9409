// What a deletion of a folder scan's item leaves when it is stopped after its move (a
// kill: the deletion's own hook stands for it, at each moment after the move) is found
// by the next scan of that folder, in the Projects, installers and disk scopes alike:
// offered ticked under the name of what was being deleted, its size counted, the
// report saying once what the next deletion finishes, and deleted by it. A folder that
// only looks like such remains is judged as any other entry of the scope.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/CleanupTreeFixtures.hpp>
#include <core/RemovalTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_manual_remains_test {
namespace {

namespace CD = CleanupDescriptor;
using Stage = CD::RemovalBoundary::Stage;
using test::Question;

constexpr std::int64_t oldAge = 40 * test::daySeconds;
constexpr off_t largeFile = 104'857'600;

const std::string remainsNote = "Остаток прерванного удаления";

struct Stop {
    const char* name;
    Stage stage;
    std::string at; // for beforeUnlink: the entry about to go, "" for the item itself
};

// One scope, with the item a scan of its folder offers and how to make it.
struct ScopeCase {
    const char* name;
    ExclusionScope scope;
    std::string folder; // below the home
    std::string item;   // in the folder
    std::vector<Stop> stops;
};

const std::vector<ScopeCase> scopes{
    {"a project's node_modules",
     ExclusionScope::projects,
     "work/app",
     "node_modules",
     {{"right after the move", Stage::afterMove, ""},
      {"before the removal", Stage::beforeRemoval, ""},
      {"before the first unlink", Stage::beforeUnlink, "a.js"},
      {"half-way", Stage::beforeUnlink, "pkg/index.js"},
      {"before the emptied item went", Stage::beforeUnlink, ""},
      {"before the quarantine went", Stage::beforeQuarantineRemoval, ""}}},
    {"a disk image in the downloads",
     ExclusionScope::installers,
     "Downloads",
     "Tool.dmg",
     {{"right after the move", Stage::afterMove, ""},
      {"before the removal", Stage::beforeRemoval, ""},
      {"before the file went", Stage::beforeUnlink, ""},
      {"before the quarantine went", Stage::beforeQuarantineRemoval, ""}}},
    {"a large file deep in the disk",
     ExclusionScope::disk,
     "media/old",
     "ubuntu.iso",
     {{"right after the move", Stage::afterMove, ""},
      {"before the removal", Stage::beforeRemoval, ""},
      {"before the file went", Stage::beforeUnlink, ""},
      {"before the quarantine went", Stage::beforeQuarantineRemoval, ""}}},
};

// The bytes of the files below `folder`, by their sizes.
std::uint64_t bytesBelow(const std::string& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            total += entry.file_size();
        }
    }
    return total;
}

// A home whose cache age is 30 days, every entry built there dated 40 days back: the
// quarantine a deletion makes is fresh, what it holds is not.
class RemainsHome {
public:
    RemainsHome()
        : m_rig(CleanupConfiguration(
              URL::fileURL(m_folder / "home", true), URL::fileURL(m_folder / "home/Library", true),
              URL::fileURL(m_folder / "home/tmp", true), {}, 250'000, 64,
              CleanupConfiguration::Age(30 * test::daySeconds), CleanupConfiguration::Age(0),
              CleanupConfiguration::Age(0), std::nullopt)) {
        ::chmod(m_folder.path().c_str(), 0755);
        test::makeFolder(m_folder / "home", 0700);
        // As the real probes answer for a name that is no artifact's and for a chosen
        // folder's entry they cannot judge: only the open-handle rung may clear remains.
        m_rig.activity->answer(Question::project, CleanupProbeState::unknown("git: неизвестный артефакт"));
        m_rig.activity->answer(Question::manual,
                               CleanupProbeState::unknown("Проверка использования недоступна"));
    }

    std::string at(const std::string& relative) const { return m_folder / ("home/" + relative); }

    // The scope's folder with its item, and what lies beside it there.
    std::string build(const ScopeCase& scope) const {
        std::filesystem::create_directories(at(scope.folder));
        const std::string item = at(scope.folder + "/" + scope.item);
        switch (scope.scope) {
        case ExclusionScope::projects:
            test::writeFile(at(scope.folder + "/package.json"), "{}");
            test::makeFolder(item);
            test::writeFile(item + "/a.js", std::string(3000, 'a'));
            test::makeFolder(item + "/pkg");
            test::writeFile(item + "/pkg/index.js", std::string(5000, 'p'));
            test::makeFolder(item + "/.bin");
            test::makeSymlink("../pkg/index.js", item + "/.bin/pkg");
            break;
        case ExclusionScope::installers:
            test::writeFile(item, std::string(55'000, 'd'));
            test::writeFile(at(scope.folder + "/notes.txt"), "the user's own");
            break;
        default:
            test::writeFile(item, "");
            if (::truncate(item.c_str(), largeFile) != 0) {
                throw std::runtime_error("truncate " + item);
            }
            break;
        }
        ageAll();
        return item;
    }

    void ageAll() const {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder / "home")) {
            test::dateEntry(entry.path().string(), oldAge);
        }
    }

    // Deletes the item as the folder scan's deletion does, stopped at `stop`; returns
    // the quarantine it left.
    std::string stopDeletion(const std::string& item, const Stop& stop) const {
        const bool folder = std::filesystem::is_directory(item);
        CleanupRecipeContext context =
            test::toolCacheContext(std::filesystem::path(item).parent_path().string());
        context.allowsSymlinkEntries = true;
        context.dependencyArtifact = folder;
        const CD::Snapshot expected = CD::snapshot(URL::fileURL(item, folder), m_rig.service.configuration(),
                                                   &context, CD::ContentPolicy::hashContents, nullptr);
        return test::stoppedDeletion(URL::fileURL(item, folder), expected, m_rig.service.configuration(),
                                     &context, stop.stage, stop.at);
    }

    CleanupScanReport scan(const ScopeCase& scope) {
        return m_rig.service.scanManual(URL::fileURL(at(scope.folder), true), scope.scope, {}, {}, {});
    }

    CleanupService& service() { return m_rig.service; }
    test::ServiceRig& rig() { return m_rig; }
    std::string prefix() const { return m_folder / "home/"; }

private:
    test::TemporaryFolder m_folder;
    test::ServiceRig m_rig;
};

const CleanupCandidate* itemAt(const CleanupScanReport& report, const std::string& path) {
    for (const CleanupCandidate& item : report.items) {
        if (item.url.path() == path) {
            return &item;
        }
    }
    return nullptr;
}

std::vector<std::string> messages(const std::vector<ScanWarning>& warnings) {
    std::vector<std::string> texts;
    for (const ScanWarning& warning : warnings) {
        texts.push_back(warning.message);
    }
    return texts;
}

TEST(CleanupServiceManualRemains, TheNextScanOfTheFolderOffersWhatAStoppedDeletionLeftAndDeletesIt) {
    for (const ScopeCase& scope : scopes) {
        for (const Stop& stop : scope.stops) {
            SCOPED_TRACE(std::string(scope.name) + ", stopped " + stop.name);
            RemainsHome home;
            const std::string item = home.build(scope);
            const std::string quarantine = home.stopDeletion(item, stop);
            ASSERT_TRUE(test::entryExists(quarantine));
            ASSERT_FALSE(test::entryExists(item));

            const CleanupScanReport report = home.scan(scope);
            const CleanupCandidate* remains = itemAt(report, quarantine);
            ASSERT_TRUE(remains);
            EXPECT_EQ(remains->name, "Остаток прерванного удаления: " + scope.item);
            EXPECT_EQ(test::verdict(*remains, home.prefix()),
                      "recommended | - | size " + std::to_string(bytesBelow(quarantine)));
            EXPECT_EQ(remains->recreationNote, remainsNote);
            // Offered whole: nothing inside it is an item of its own.
            for (const CleanupCandidate& other : report.items) {
                EXPECT_FALSE(other.url.path().starts_with(quarantine + "/")) << other.url.path();
            }
            EXPECT_EQ(messages(report.warnings),
                      std::vector<std::string>{
                          "Прошлое удаление было прервано. Следующее удаление завершит его: " + scope.item});
            ASSERT_EQ(report.categoryStates.size(), 1u);
            EXPECT_EQ(report.categoryStates.begin()->second.kind, CleanupCategoryState::Kind::complete);

            const CleanupRemovalPlan plan = home.service().prepare(report, {remains->id});
            ASSERT_EQ(plan.items.size(), 1u);
            const RemovalResult result = home.service().remove(plan.id);
            ASSERT_EQ(result.items.size(), 1u);
            EXPECT_EQ(result.items[0].status.kind, RemovalStatus::Kind::deleted)
                << result.items[0].status.reason;
            const std::string folder = home.at(scope.folder);
            EXPECT_TRUE(test::quarantinesIn(folder).empty()) << "nothing stays";
            if (scope.scope == ExclusionScope::projects) {
                EXPECT_EQ(test::readFile(folder + "/package.json"), "{}");
            } else if (scope.scope == ExclusionScope::installers) {
                EXPECT_EQ(test::readFile(folder + "/notes.txt"), "the user's own");
            }
        }
    }
}

// Folders named as remains are that only when every proof holds; each of these breaks
// one, and is judged as the scope judges any entry: a project's sources, no installer,
// a folder the disk scan walks (and whose large file it judges as one).
TEST(CleanupServiceManualRemains, ALookAlikeIsJudgedAsAnyEntryOfTheScope) {
    const std::string sources = "protected: Исходники защищены | sensitiveData | no size";
    const std::string viewOnly =
        "protected: Папка доступна только для просмотра | unsafeFilesystem | no size";
    const std::string foreign = "protected: Чужие и общие данные защищены | unsafeFilesystem | no size";
    const std::string mounted =
        "protected: Переход на другое устройство защищён | unsafeFilesystem | no size";
    struct Case {
        const char* name;
        // Returns why the sandbox refused the change, or "".
        std::function<std::string(RemainsHome& home, const std::string& quarantine)> change;
        // The verdict of the folder per scope: projects, installers ("absent": no
        // item), disk.
        std::array<std::string, 3> verdicts;
        bool mounts = false;
    };
    const std::vector<Case> cases{
        {"another owner",
         [](RemainsHome&, const std::string& quarantine) {
             return test::giveToOwner(quarantine, test::nobodyID(), test::nobodyID());
         },
         {foreign, foreign, foreign}},
        {"readable by its group",
         [](RemainsHome&, const std::string& quarantine) {
             ::chmod(quarantine.c_str(), 0750);
             return std::string();
         },
         {sources, "absent", viewOnly}},
        {"another entry beside item",
         [](RemainsHome&, const std::string& quarantine) {
             test::writeFile(quarantine + "/other", "the user's own");
             return std::string();
         },
         {sources, "absent", viewOnly}},
        {"the user's files under such a name",
         [](RemainsHome&, const std::string& quarantine) {
             std::filesystem::remove_all(quarantine);
             test::makeFolder(quarantine, 0700);
             test::writeFile(quarantine + "/photo.jpg", "a photo");
             return std::string();
         },
         {sources, "absent", viewOnly}},
        {"remains of the same shape mounted there",
         [](RemainsHome& home, const std::string& quarantine) {
             const std::string elsewhere = home.at("elsewhere");
             test::makeFolder(elsewhere, 0700);
             test::writeFile(elsewhere + "/item", "mounted");
             return test::bindMount(elsewhere, quarantine);
         },
         {mounted, mounted, mounted},
         true},
    };
    for (std::size_t index = 0; index < scopes.size(); ++index) {
        const ScopeCase& scope = scopes[index];
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(scope.name) + ", " + c.name);
            RemainsHome home;
            const std::string quarantine = home.stopDeletion(home.build(scope), scope.stops[1]);
            if (test::recordSkip(c.change(home, quarantine))) {
                continue;
            }
            home.ageAll();
            const CleanupScanReport report = home.scan(scope);
            const CleanupCandidate* entry = itemAt(report, quarantine);
            EXPECT_EQ(entry ? test::verdict(*entry, home.prefix()) : "absent", c.verdicts[index]);
            if (entry) {
                EXPECT_EQ(entry->name, std::filesystem::path(quarantine).filename().string());
            }
            EXPECT_TRUE(report.warnings.empty()) << messages(report.warnings).front();
            if (scope.scope == ExclusionScope::disk && c.verdicts[index] == viewOnly &&
                test::entryExists(quarantine + "/item")) {
                // Walked as any folder: the large file it holds is judged as one, by the
                // probe of use that remains never need.
                const CleanupCandidate* inner = itemAt(report, quarantine + "/item");
                ASSERT_TRUE(inner);
                EXPECT_EQ(test::verdict(*inner, home.prefix()),
                          "protected: Проверка использования недоступна | handlesUnknown | no size");
            }
            if (c.mounts) {
                test::unmount(quarantine);
            }
        }
    }
}

// What the rule proved before the waits is proven again on the snapshot the plan
// will expect: a file put beside the item after the rule read the remains and before
// their first snapshot (while that stage waits for the rules) is never taken with them.
TEST(CleanupServiceManualRemains, AnEntryPutBesideTheItemWhileTheScanJudgesKeepsTheRemains) {
    const ScopeCase& scope = scopes[1];
    RemainsHome home;
    const std::string quarantine = home.stopDeletion(home.build(scope), scope.stops[0]);
    // The reads of the rules: the folder's, the entry's classification, its first snapshot.
    home.rig().rules.onRead([&](int read) {
        if (read == 3) {
            test::writeFile(quarantine + "/letter.txt", "the user's own");
        }
    });
    const CleanupScanReport report = home.scan(scope);
    ASSERT_TRUE(test::entryExists(quarantine + "/letter.txt"));
    const CleanupCandidate* remains = itemAt(report, quarantine);
    ASSERT_TRUE(remains);
    EXPECT_EQ(test::verdict(*remains, home.prefix()),
              "protected: Файл изменился | unsafeFilesystem | no size");
    EXPECT_TRUE(report.warnings.empty());
    EXPECT_EQ(test::readFile(quarantine + "/letter.txt"), "the user's own");
}

// The same proof holds for the folder's mode: remains opened to their group or to
// others at that moment (the folder and its item unchanged otherwise) are no longer
// the private folder a deletion leaves, and stay whole.
TEST(CleanupServiceManualRemains, RemainsOpenedToOthersWhileTheScanJudgesStay) {
    const ScopeCase& scope = scopes[1];
    for (const unsigned mode : {0750u, 0705u}) {
        SCOPED_TRACE(mode);
        RemainsHome home;
        const std::string quarantine = home.stopDeletion(home.build(scope), scope.stops[0]);
        // The reads of the rules: the folder's, the entry's classification, its first snapshot.
        home.rig().rules.onRead([&](int read) {
            if (read == 3) {
                ASSERT_EQ(::chmod(quarantine.c_str(), mode), 0);
            }
        });
        const CleanupScanReport report = home.scan(scope);
        ASSERT_EQ(test::permissionBits(quarantine), mode);
        const CleanupCandidate* remains = itemAt(report, quarantine);
        ASSERT_TRUE(remains);
        EXPECT_EQ(test::verdict(*remains, home.prefix()),
                  "protected: Файл изменился | unsafeFilesystem | no size");
        EXPECT_TRUE(report.warnings.empty());
        EXPECT_TRUE(test::entryExists(quarantine + "/item"));
    }
}

// Their use is the open-handle rung's question alone; a file held open keeps them, as
// the remains of a deletion still under way (another Sorvel's), and the report promises
// nothing for them.
TEST(CleanupServiceManualRemains, RemainsWithAFileHeldOpenStay) {
    for (const ScopeCase& scope : scopes) {
        SCOPED_TRACE(scope.name);
        RemainsHome home;
        const std::string quarantine = home.stopDeletion(home.build(scope), scope.stops[0]);
        home.rig().activity->observe(quarantine, CleanupHandleObservation::active());
        const CleanupScanReport report = home.scan(scope);
        const CleanupCandidate* remains = itemAt(report, quarantine);
        ASSERT_TRUE(remains);
        EXPECT_EQ(remains->name, "Удаление ещё идёт: " + scope.item);
        EXPECT_EQ(remains->recreationNote, "Удаление ещё идёт");
        EXPECT_EQ(test::verdict(*remains, home.prefix()),
                  "protected: Есть открытые файлы | openHandles | no size");
        EXPECT_TRUE(report.warnings.empty());
    }
}

// Several remains in one folder, one of them from a deletion that could record nothing:
// one note for all of them, and a plain row for the untold one.
TEST(CleanupServiceManualRemains, OneNoteTellsEveryRemainsTheScanOffers) {
    const ScopeCase& scope = scopes[1];
    RemainsHome home;
    const std::string first = home.stopDeletion(home.build(scope), scope.stops[0]);
    test::writeFile(home.at("Downloads/Other.pkg"), "pkg");
    const std::string second = home.stopDeletion(home.at("Downloads/Other.pkg"), scope.stops[1]);
    const std::string untold = home.at("Downloads/.sorvel-recovery-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    test::makeFolder(untold, 0700);
    test::writeFile(untold + "/item", "rest");
    const CleanupScanReport report = home.scan(scope);
    ASSERT_TRUE(itemAt(report, untold));
    EXPECT_EQ(itemAt(report, untold)->name, "Остаток прерванного удаления: имя не сохранилось");
    std::vector<std::string> offered;
    for (const CleanupCandidate& item : report.items) {
        if (item.eligibility.kind == CleanupEligibility::Kind::recommended) {
            offered.push_back(item.url.path());
        }
    }
    EXPECT_EQ(offered.size(), 3u);
    ASSERT_EQ(report.warnings.size(), 1u);
    const std::string& note = report.warnings[0].message;
    EXPECT_TRUE(
        note == "Прошлые удаления были прерваны. Следующее удаление завершит их: Tool.dmg, Other.pkg, 1 "
                "объект без сохранённого имени" ||
        note == "Прошлые удаления были прерваны. Следующее удаление завершит их: Other.pkg, Tool.dmg, 1 "
                "объект без сохранённого имени")
        << note;
    static_cast<void>(first);
    static_cast<void>(second);
}

} // namespace
} // namespace sorvel::cleanup_service_manual_remains_test
