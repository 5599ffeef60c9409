// What a deletion stopped after its move leaves (a kill, a crash, a power cut: the
// deletion's own hook stands for it here, at each moment after the move) is the
// cleanup's own: the next scan offers it wherever it meets it, in the caches folder
// and inside the folders of the tool recipes too, and the removal takes it with the
// usual proofs. A folder that only looks like one is judged as any other entry.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <core/service/CleanupServiceScanSupport.hpp>
#include <support/Privileges.hpp>

namespace sorvel::cleanup_service_remains_test {
namespace {

namespace CD = CleanupDescriptor;
using Stage = CD::RemovalBoundary::Stage;
using test::Question;

const std::string remainsNote = "Остаток прерванного удаления";

// A stop of the deletion at one moment: the hook fails there, as a kill ends it.
struct Stop {
    const char* name;
    Stage stage;
    std::string at; // for beforeUnlink: the entry about to go
};

// The bytes of the files below `folder`.
std::uint64_t bytesBelow(const std::string& folder) {
    std::uint64_t total = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            total += entry.file_size();
        }
    }
    return total;
}

// The scan's candidate at `path`, if any.
std::optional<CleanupCandidate> itemAt(const CleanupScanReport& report, const std::string& path) {
    for (const CleanupCandidate& item : report.items) {
        if (item.url.path() == path) {
            return item;
        }
    }
    return std::nullopt;
}

// The report's warnings that tell of an interrupted deletion.
std::vector<std::string> notesOf(const CleanupScanReport& report) {
    std::vector<std::string> notes;
    for (const ScanWarning& warning : report.warnings) {
        if (warning.message.find("удаление было прервано") != std::string::npos ||
            warning.message.find("удаления были прерваны") != std::string::npos) {
            notes.push_back(warning.message);
        }
    }
    return notes;
}

// The items of the three places: a program's folder in the caches folder, pip's
// downloads and npm's cache, each a folder of two files and a subfolder.
const std::vector<std::string> places{".cache/tool", ".cache/pip/http", ".npm/_cacache"};

class CleanupServiceRemains : public ::testing::Test {
protected:
    void buildItem(const std::string& relative) const {
        scan.oldFile(relative + "/a", std::string(4000, 'a'));
        scan.oldFile(relative + "/sub/b", std::string(6000, 'b'));
        scan.age(relative + "/sub");
        scan.age(relative);
    }

    // Deletes the item through the cleanup's own deletion, stopped at `stop`; returns
    // the quarantine it left.
    std::string stopDeletion(const std::string& relative, const Stop& stop) const {
        const std::string item = scan.home / relative;
        const CleanupConfiguration configuration = test::linuxCatalogConfiguration(scan.home.home());
        const CD::Snapshot expected = CD::snapshot(URL::fileURL(item, true), configuration, nullptr,
                                                   CD::ContentPolicy::metadataOnly, nullptr);
        return test::stoppedDeletion(URL::fileURL(item, true), expected, configuration, nullptr, stop.stage,
                                     stop.at);
    }

    test::ScanRig scan{[](const std::string& home) {
        return test::linuxCatalogConfiguration(home);
    }};
};

TEST_F(CleanupServiceRemains, TheNextScanOffersWhatAStoppedDeletionLeftAndTheCleanupRemovesIt) {
    const std::vector<Stop> stops{
        {"right after the move", Stage::afterMove, ""},
        {"before the removal", Stage::beforeRemoval, ""},
        {"before the first unlink", Stage::beforeUnlink, "a"},
        {"half-way", Stage::beforeUnlink, "sub/b"},
        {"before the emptied item went", Stage::beforeUnlink, ""},
    };
    for (const Stop& stop : stops) {
        SCOPED_TRACE(stop.name);
        std::vector<std::string> left;
        for (const std::string& place : places) {
            buildItem(place);
            const std::string quarantine = stopDeletion(place, stop);
            ASSERT_TRUE(test::entryExists(quarantine + "/item")) << place;
            ASSERT_FALSE(test::entryExists(scan.home / place));
            left.push_back(quarantine);
        }

        // As the scan's own activity snapshot answers: it has no manual-use probe, so a
        // remains is judged by the files held open in it alone.
        scan.rig.activity->answer(Question::manual,
                                  CleanupProbeState::unknown(std::string(texts::manualActivityUnavailable)));
        const CleanupScanReport report = scan.scan(CleanupScanMode::files);
        std::set<std::string> offered;
        for (const std::string& quarantine : left) {
            SCOPED_TRACE(quarantine);
            const auto item = itemAt(report, quarantine);
            ASSERT_TRUE(item);
            const std::uint64_t bytes = bytesBelow(quarantine);
            // An emptied item frees nothing, as any empty item: the user's choice.
            EXPECT_EQ(test::eligibilityText(item->eligibility),
                      bytes > 0 ? "recommended" : "requiresSelection(Пустой объект не освобождает место)");
            EXPECT_EQ(item->recreationNote, remainsNote);
            EXPECT_EQ(item->ownerName, std::optional<std::string>("Sorvel"));
            ASSERT_TRUE(item->size);
            EXPECT_EQ(*item->size, bytes) << "counted";
            offered.insert(item->id);
        }
        // Each row names what was being deleted; the report says it once for all three.
        EXPECT_EQ(itemAt(report, left[0])->name, "Остаток прерванного удаления: tool");
        EXPECT_EQ(itemAt(report, left[1])->name, "Остаток прерванного удаления: http");
        EXPECT_EQ(itemAt(report, left[2])->name, "Остаток прерванного удаления: _cacache");
        EXPECT_EQ(notesOf(report), std::vector<std::string>{"Прошлые удаления были прерваны. Следующее "
                                                            "удаление завершит их: tool, http, _cacache"});

        const CleanupRemovalPlan plan = scan.rig.service.prepare(report, offered);
        ASSERT_EQ(plan.items.size(), left.size());
        const RemovalResult result = scan.rig.service.remove(plan.id);
        ASSERT_EQ(result.items.size(), left.size());
        for (const RemovalItemResult& entry : result.items) {
            EXPECT_EQ(entry.status.kind, RemovalStatus::Kind::deleted)
                << entry.originalURL.path() << ": " << entry.status.reason;
        }
        for (const std::string& quarantine : left) {
            EXPECT_FALSE(test::entryExists(quarantine));
        }
        for (const std::string folder : {".cache", ".cache/pip", ".npm"}) {
            EXPECT_TRUE(test::quarantinesIn(scan.home / folder).empty()) << folder << ": nothing stays";
        }
    }
}

// A remains that a program holds a file open in stays, with the open-handle rung's words,
// and is named as a deletion still under way (another Sorvel's): nothing interrupted it.
TEST_F(CleanupServiceRemains, ARemainsWithAFileHeldOpenStays) {
    buildItem(".cache/pip/http");
    const std::string quarantine =
        stopDeletion(".cache/pip/http", {"half-way", Stage::beforeUnlink, "sub/b"});
    ASSERT_TRUE(test::entryExists(quarantine + "/item"));
    scan.rig.activity->answer(Question::manual,
                              CleanupProbeState::unknown(std::string(texts::manualActivityUnavailable)));
    scan.rig.activity->observe(quarantine, CleanupHandleObservation::active());
    const CleanupScanReport report = scan.scan(CleanupScanMode::files);
    const auto item = itemAt(report, quarantine);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->recreationNote, "Удаление ещё идёт");
    EXPECT_EQ(item->name, "Удаление ещё идёт: http");
    EXPECT_EQ(test::eligibilityText(item->eligibility), "protected(Есть открытые файлы)");
    EXPECT_TRUE(notesOf(report).empty()) << "no deletion will finish what stays";
}

// Folders with the name of a quarantine that a deletion of this program would not have
// left are what they were: in the caches folder a program's cache like any other, in
// pip's folder unknown data, kept.
TEST_F(CleanupServiceRemains, ALookAlikeIsJudgedAsAnyOtherEntry) {
    const std::string name = std::string(CD::quarantinePrefix) + "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    struct Case {
        const char* name;
        std::string folderName;
        std::function<std::string(const std::string& folder)> shape; // why the sandbox refused, or ""
    };
    const std::vector<Case> cases{
        {"readable by others", name,
         [](const std::string& folder) {
             ::chmod(folder.c_str(), 0755);
             return std::string();
         }},
        {"another entry beside item", name,
         [](const std::string& folder) {
             test::writeFile(folder + "/other", "other");
             return std::string();
         }},
        {"a lower-case UUID", std::string(CD::quarantinePrefix) + "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d",
         [](const std::string&) {
             return std::string();
         }},
        {"another owner", name,
         [](const std::string& folder) {
             return test::giveToOwner(folder, test::nobodyID(), test::nobodyID());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool refused = false;
        for (const std::string parent : {".cache", ".cache/pip"}) {
            const std::string relative = parent + "/" + c.folderName;
            scan.oldFile(relative + "/item/data", "remains");
            ::chmod((scan.home / relative).c_str(), 0700);
            refused = test::recordSkip(c.shape(scan.home / relative)) || refused;
            scan.age(relative);
        }
        if (!refused) {
            const CleanupScanReport report = scan.scan(CleanupScanMode::files);
            const auto inCaches = itemAt(report, scan.home / (".cache/" + c.folderName));
            ASSERT_TRUE(inCaches);
            EXPECT_NE(inCaches->recreationNote, remainsNote);
            EXPECT_EQ(inCaches->name, c.folderName);
            EXPECT_TRUE(notesOf(report).empty());
            const auto inPip = itemAt(report, scan.home / (".cache/pip/" + c.folderName));
            ASSERT_TRUE(inPip);
            EXPECT_EQ(test::eligibilityText(inPip->eligibility),
                      "protected(Неизвестные данные pip сохраняются)");
            EXPECT_FALSE(inPip->size) << "unknown data is not measured";
        }
        for (const std::string parent : {".cache", ".cache/pip"}) {
            std::filesystem::remove_all(scan.home / (parent + "/" + c.folderName));
        }
    }
}

// A folder with a remains' name that is another file system mounted there (private,
// the user's, holding "item" as a remains would) is no remains: the deletion never
// moves anything across file systems. It is judged as any other entry: in the caches
// folder a crossing to another device, in pip's folder unknown data, both kept.
TEST_F(CleanupServiceRemains, AMountUnderTheRemainsNameIsNoRemains) {
    const std::string name = std::string(CD::quarantinePrefix) + "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    const std::vector<std::pair<std::string, std::string>> parents{
        {".cache", "protected(Переход на другое устройство защищён)"},
        {".cache/pip", "protected(Неизвестные данные pip сохраняются)"}};
    std::vector<std::string> mounted;
    for (const auto& [parent, verdict] : parents) {
        const std::string relative = parent + "/" + name;
        std::filesystem::create_directories(scan.home / parent);
        test::makeFolder(scan.home / relative, 0700);
        SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(scan.home / relative));
        mounted.push_back(scan.home / relative);
        ::chmod((scan.home / relative).c_str(), 0700);
        scan.oldFile(relative + "/item/data", "remains");
        scan.age(relative);
    }
    scan.rig.activity->answer(Question::manual,
                              CleanupProbeState::unknown(std::string(texts::manualActivityUnavailable)));
    const CleanupScanReport report = scan.scan(CleanupScanMode::files);
    for (const auto& [parent, verdict] : parents) {
        SCOPED_TRACE(parent);
        const auto item = itemAt(report, scan.home / (parent + "/" + name));
        ASSERT_TRUE(item);
        EXPECT_NE(item->recreationNote, remainsNote);
        EXPECT_EQ(test::eligibilityText(item->eligibility), verdict);
    }
    for (const std::string& folder : mounted) {
        EXPECT_EQ(test::readFile(folder + "/item/data"), "remains");
        test::unmount(folder);
    }
}

} // namespace
} // namespace sorvel::cleanup_service_remains_test
