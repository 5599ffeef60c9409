#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <core/descriptor/CleanupDescriptor+Removal.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RemovalTestSupport.hpp>

namespace sorvel::cleanup_descriptor_removal_stress_test {
namespace {

namespace CD = CleanupDescriptor;
using test::TemporaryFolder;

constexpr int deletions = 200;
// The rounds stop at this time, once the swapping has met a deletion: on a machine
// whose every core is busy the swapper may take longer to come in, up to the guard.
constexpr auto timeBound = std::chrono::seconds(3);
constexpr auto swapGuard = std::chrono::seconds(120);

// While deletions run, another thread keeps exchanging a folder inside the item with
// a link to a canary folder outside it. Whatever the interleaving, nothing outside
// the items may ever be unlinked: the canary and the item's neighbour stay whole.
class RemovalStressTest : public test::LeakCheckedTest {
protected:
    void buildItem() const {
        test::makeFolder(m_item, 0755);
        test::writeFile(m_item + "/a", "a");
        test::makeFolder(m_item + "/sub", 0755);
        for (int index = 0; index < 5; ++index) {
            test::writeFile(m_item + "/sub/f" + std::to_string(index), "f");
        }
        test::makeFolder(m_item + "/sub/deeper", 0755);
        test::writeFile(m_item + "/sub/deeper/g", "g");
        test::writeFile(m_item + "/z", "z");
    }

    // Clears what a stopped deletion or a swap left behind. remove_all never follows a
    // link, and everything it meets here is the items' own data.
    void reset() const {
        for (const auto& quarantine : test::quarantinesIn(m_parent)) {
            std::filesystem::remove_all(m_parent + "/" + quarantine);
        }
        std::filesystem::remove_all(m_item);
        std::filesystem::remove_all(m_link);
        test::makeSymlink(m_canary, m_link);
    }

    TemporaryFolder m_folder;
    const std::string m_parent = m_folder / "parent";
    const std::string m_item = m_parent + "/item";
    const std::string m_canary = m_folder / "canary";
    const std::string m_link = m_folder / "outside-link";
    CleanupConfiguration m_configuration = test::treeConfiguration(m_folder / "home");
};

TEST_F(RemovalStressTest, NothingOutsideTheItemsIsEverUnlinked) {
    test::makeFolder(m_parent, 0700);
    test::writeFile(m_parent + "/neighbour", "stays");
    test::makeFolder(m_canary, 0755);
    test::makeFolder(m_canary + "/deeper", 0755);
    for (int index = 0; index < 5; ++index) {
        test::writeFile(m_canary + "/f" + std::to_string(index), "canary");
    }
    test::writeFile(m_canary + "/deeper/g", "canary");
    const auto canaryTree = test::treeBelow(m_canary);

    std::atomic<bool> armed = false;
    std::atomic<bool> idle = true;
    std::atomic<bool> finished = false;
    std::atomic<long> swaps = 0;
    // Written only while the swapper is idle and before it is armed.
    std::string sub;
    std::thread swapper([&] {
        while (!finished.load()) {
            if (!armed.load()) {
                idle.store(true);
                std::this_thread::yield();
                continue;
            }
            idle.store(false);
            if (armed.load() && test::exchange(sub, m_link)) {
                swaps.fetch_add(1);
            }
        }
        idle.store(true);
    });

    std::map<std::string, int> outcomes;
    const auto began = std::chrono::steady_clock::now();
    int run = 0;
    const auto goesOn = [&] {
        const auto spent = std::chrono::steady_clock::now() - began;
        return spent < timeBound || (swaps.load() == 0 && spent < swapGuard);
    };
    for (; run < deletions && goesOn(); ++run) {
        reset();
        buildItem();
        std::optional<CD::Snapshot> expected;
        try {
            expected = CD::snapshot(URL::fileURL(m_item), m_configuration, nullptr,
                                    CD::ContentPolicy::metadataOnly, nullptr);
        } catch (const std::exception& error) {
            FAIL() << "snapshot of an undisturbed item: " << error.what();
        }
        // The swapping starts at a different moment of each deletion, so that every
        // phase meets it: before the proof, before the quarantine, after the move,
        // before the removal, and before the first unlink.
        using Stage = CD::RemovalBoundary::Stage;
        const std::array<std::optional<Stage>, 5> starts{std::nullopt, Stage::beforeQuarantine,
                                                         Stage::afterMove, Stage::beforeRemoval,
                                                         Stage::beforeUnlink};
        const auto start = starts[static_cast<std::size_t>(run) % starts.size()];
        const auto arm = [&](const std::string& item) {
            sub = item + "/sub";
            armed.store(true);
        };
        if (!start) {
            arm(m_item);
        }
        const auto hook = [&](const CD::RemovalBoundary& boundary) {
            if (armed.load() || boundary.stage != start) {
                return;
            }
            const bool moved = boundary.stage != Stage::beforeQuarantine;
            arm(moved ? m_parent + "/" + boundary.quarantineName + "/item" : m_item);
        };
        const auto outcome = test::removalOutcome(
            [&] { return CD::delete_(URL::fileURL(m_item), *expected, m_configuration, nullptr, hook); });
        armed.store(false);
        while (!idle.load()) {
            std::this_thread::yield();
        }
        ++outcomes[outcome.kind + (outcome.message.empty() ? "" : ": " + outcome.message)];
        ASSERT_NE(outcome.kind, "other") << outcome.description;
        ASSERT_EQ(test::treeBelow(m_canary), canaryTree) << "run " << run << ": " << outcome.description;
        ASSERT_EQ(test::readFile(m_parent + "/neighbour"), "stays");
        if (outcome.kind == "recovery") {
            ASSERT_TRUE(
                outcome.description.starts_with("Удаление остановлено; оставшиеся данные сохранены: "));
        }
    }
    finished.store(true);
    swapper.join();
    reset();

    for (const auto& [kind, count] : outcomes) {
        std::cout << "[ stress   ] " << kind << ": " << count << "\n";
    }
    std::cout << "[ stress   ] " << run << " deletions, " << swaps.load() << " swaps\n";
    EXPECT_GT(run, 0);
    EXPECT_GT(swaps.load(), 0);
    for (int index = 0; index < 5; ++index) {
        EXPECT_EQ(test::readFile(m_canary + "/f" + std::to_string(index)), "canary");
    }
}

} // namespace
} // namespace sorvel::cleanup_descriptor_removal_stress_test
