// A chosen folder of the size a real home's Downloads reaches, scanned by an ordinary
// user: 20,000 entries in one folder, or 200 folders of 99, are judged whole, with every
// check kept: no allowance of entries, folders or depth cuts them short. The scan's
// deadline is the test's own clock, which stands still: whether the program judges
// them within its 15 seconds is measured by bench/ManualScanBenchmark, not asserted
// on a machine that other programs share.

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupFakeClock.hpp>
#include <core/CleanupServiceTesting.hpp>
#include <core/CleanupTreeFixtures.hpp>
#include <support/FreeInodes.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_manual_scale_test {
namespace {

using Scope = ExclusionScope;

constexpr off_t largeFile = 104'857'600;
constexpr int entries = 20'000;

// An empty file, or a sparse one of `size` bytes; the reason it could not be made.
std::string makeFile(const std::string& path, off_t size = 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        return "open " + path;
    }
    const bool sized = size == 0 || ::ftruncate(fd, size) == 0;
    ::close(fd);
    return sized ? "" : "truncate " + path;
}

std::string makeFolder(const std::string& path) {
    return ::mkdir(path.c_str(), 0755) == 0 ? "" : "mkdir " + path;
}

// "flat": 20,000 entries, two of them large files and one an installer. "tree": 200
// folders of 99 files, a large file in the first and in the last folder, and an
// installer beside the folders.
std::string buildTrees(const std::string& home) {
    std::string failure = makeFolder(home + "/flat") + makeFolder(home + "/tree");
    failure += makeFile(home + "/flat/big-1.bin", largeFile) + makeFile(home + "/flat/big-2.bin", largeFile) +
               makeFile(home + "/flat/setup.dmg");
    for (int file = 3; file < entries && failure.empty(); ++file) {
        failure += makeFile(home + "/flat/" + std::to_string(file) + ".txt");
    }
    failure += makeFile(home + "/tree/setup.dmg");
    for (int folder = 0; folder < 200 && failure.empty(); ++folder) {
        const std::string path = home + "/tree/f" + std::to_string(folder);
        failure += makeFolder(path);
        for (int file = 0; file < 99 && failure.empty(); ++file) {
            const bool large = file == 0 && (folder == 0 || folder == 199);
            failure += makeFile(path + "/" + std::to_string(file) + (large ? ".bin" : ".txt"),
                                large ? largeFile : 0);
        }
    }
    return failure;
}

// The state of the report's category, and the ids of the items the user may select,
// or why the report is not as `expected` says.
std::string check(const CleanupScanReport& report, const std::set<std::string>& expected,
                  const std::string& name) {
    const CleanupCategoryState& state = report.categoryStates.begin()->second;
    if (state.kind != CleanupCategoryState::Kind::complete) {
        return name + ": not complete: " + state.reason + "\n";
    }
    std::set<std::string> offered;
    for (const CleanupCandidate& item : report.items) {
        if (item.eligibility.canSelect()) {
            offered.insert(item.id);
        }
    }
    if (offered != expected) {
        std::string text = name + ": offered";
        for (const std::string& id : offered) {
            text += " " + id;
        }
        return text + "\n";
    }
    return "";
}

TEST(CleanupServiceManualScale, TwentyThousandEntriesFinishWithinTheScansOwnDeadline) {
    test::FakeCleanupClock clock;
    test::TemporaryFolder folder;
    if (const std::string shortage = test::inodeShortage(folder.path(), 2 * entries + 5); !shortage.empty()) {
        GTEST_SKIP() << shortage;
    }
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    const std::string home = folder / "home";
    test::makeFolder(home);
    if (test::isRoot()) {
        ASSERT_EQ(::chown(home.c_str(), test::nobodyID(), test::nobodyID()), 0);
    }
    const auto body = [&]() -> std::string {
        if (std::string failure = buildTrees(home); !failure.empty()) {
            return failure;
        }
        test::ScriptedRules rules;
        CleanupService service(test::treeConfiguration(home),
                               std::make_shared<test::ScriptedActivityChecker>(), rules.loader(), {},
                               clock.clock(), {}, {});
        const auto scan = [&](const std::string& chosen, Scope scope) {
            return service.scanManual(URL::fileURL(home + "/" + chosen, true), scope, {}, {});
        };
        std::string verdict;
        verdict += check(scan("flat", Scope::disk), {home + "/flat/big-1.bin", home + "/flat/big-2.bin"},
                         "flat, large files");
        verdict += check(scan("flat", Scope::installers), {home + "/flat/setup.dmg"}, "flat, installers");
        verdict += check(scan("tree", Scope::disk), {home + "/tree/f0/0.bin", home + "/tree/f199/0.bin"},
                         "tree, large files");
        verdict += check(scan("tree", Scope::installers), {home + "/tree/setup.dmg"}, "tree, installers");
        return verdict;
    };
    EXPECT_EQ(test::isRoot() ? test::runAsNobody(body) : body(), "");
}

} // namespace
} // namespace sorvel::cleanup_service_manual_scale_test
