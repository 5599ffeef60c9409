/*
 * Checks how a list of process records is turned into what the system monitor shows. Records built
 * by a small helper go through processes(), which filters by a query and sorts, and the result is
 * reduced to ids so that one comparison covers order and membership. Separate tests look up a
 * selection in a list by id and start time, and pin the row texts and the list height. The cases
 * share no mutable state, so they can run in any order.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <app/presentation/system/SystemProcessPresentation.hpp>

namespace sorvel {
namespace {

using SystemMonitorPresentation::processes;
using SystemMonitorPresentation::selected;
using Sort = SystemProcessSort;

// NaN compares false with every number, itself included, so a sort that compared it directly would
// have no consistent order. The CPU cases therefore expect it to be set apart together with
// missing values.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// The figures default to absent, so a case spells out just the ones its result depends on. An
// absent CPU value and a NaN one are different inputs, and both are exercised below.
WorkspaceProcessRecord process(std::int32_t id, std::string name, std::optional<double> cpu = std::nullopt,
                               std::optional<std::uint64_t> memory = std::nullopt,
                               std::optional<std::uint64_t> startTime = std::nullopt) {
    return {id, std::move(name), cpu, memory, startTime};
}

// Order and duplicates are kept, so comparing the returned vector also catches a record that was
// dropped, repeated or moved.
std::vector<std::int32_t> ids(const std::vector<WorkspaceProcessRecord>& records) {
    std::vector<std::int32_t> result;
    for (const WorkspaceProcessRecord& record : records) {
        result.push_back(record.id);
    }
    return result;
}

TEST(SystemProcessSort, CasesAndTitles) {
    EXPECT_EQ(EnumCases<Sort>::all, (std::array{Sort::cpu, Sort::memory, Sort::name}));
    EXPECT_EQ(title(Sort::cpu), "CPU");
    EXPECT_EQ(title(Sort::memory), "Память");
    EXPECT_EQ(title(Sort::name), "Имя");
    // A raw value that matches no case gives an empty result instead of falling back to a default
    // sort.
    EXPECT_EQ(fromRawValue<Sort>("memory"), Sort::memory);
    EXPECT_EQ(fromRawValue<Sort>("size"), std::nullopt);
}

TEST(SystemMonitorProcesses, SortOrders) {
    struct Case {
        const char* name;
        std::vector<WorkspaceProcessRecord> records;
        Sort sort;
        std::vector<std::int32_t> expected;
    };
    // In the first case 12.5 and 5.0 put ids 7 and 9 in front, and the two records without a
    // usable figure follow as 2, 3, by id and not by input order. The memory case works alike: 30
    // gives id 2, the tie at 10 gives 3 then 4, and the rest are 1 and 5. For names, "worker2"
    // precedes "Worker10" because 2 is less than 10, although the character '1' sorts before '2'.
    const Case cases[] = {
        {"cpu: valid values largest first, then missing and NaN by id",
         {process(9, "a", 5.0), process(3, "b"), process(7, "c", 12.5), process(2, "d", nan)},
         Sort::cpu,
         {7, 9, 2, 3}},
        {"cpu: infinity counts as invalid, equal values by id",
         {process(8, "a", std::numeric_limits<double>::infinity()), process(6, "b", 1.0),
          process(4, "c", 1.0)},
         Sort::cpu,
         {4, 6, 8}},
        {"memory: without a figure last, by id",
         {process(5, "a"), process(4, "b", std::nullopt, 10), process(1, "c"),
          process(2, "d", std::nullopt, 30), process(3, "e", std::nullopt, 10)},
         Sort::memory,
         {2, 3, 4, 1, 5}},
        {"name: digit runs by value, case ignored",
         {process(1, "Worker10"), process(2, "worker2"), process(3, "Alpha")},
         Sort::name,
         {3, 2, 1}},
        {"name: the same name by id",
         {process(30, "sshd"), process(10, "sshd"), process(20, "bash")},
         Sort::name,
         {20, 10, 30}},
        {"name: names that differ only in case by id",
         {process(2, "Finder"), process(1, "finder")},
         Sort::name,
         {1, 2}},
        {"name: Cyrillic in the alphabet's order",
         {process(1, "яндекс"), process(2, "Браузер"), process(3, "агент")},
         Sort::name,
         {3, 2, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids(processes(c.records, "", c.sort)), c.expected) << c.name;
    }
}

TEST(SystemMonitorProcesses, SearchByNameOrPid) {
    const std::vector<WorkspaceProcessRecord> records = {
        process(41, "launchd"), process(412, "Finder"),          process(1410, "FinderSyncExtension"),
        process(7, "kernel"),   process(99, "Дисковая утилита"), process(4, "41-tool")};
    struct Case {
        const char* name;
        const char* query;
        std::vector<std::int32_t> expected;
    };
    // The query "41" matches any part of the decimal id, so it finds 41, 412 and 1410, and it also
    // finds id 4 through the name "41-tool". Trimming has to cover Unicode spaces such as U+3000,
    // and a query of nothing but whitespace must act like an empty one.
    const Case cases[] = {
        {"empty", "", {4, 7, 41, 99, 412, 1410}},
        {"only spaces", "   \t\n", {4, 7, 41, 99, 412, 1410}},
        {"pid digits anywhere", "41", {4, 41, 412, 1410}},
        {"capital letters find small ones", "FINDER", {412, 1410}},
        {"trimmed first", "  finder\u3000", {412, 1410}},
        {"Cyrillic ignoring case", "ДИСК", {99}},
        {"nothing", "zzz", {}},
    };
    for (const Case& c : cases) {
        // No record here has a memory figure, so sorting by memory falls through to ascending id
        // and the expected lists can be written in that order.
        EXPECT_EQ(ids(processes(records, c.query, Sort::memory)), c.expected) << c.name;
    }
}

TEST(SystemMonitorProcesses, SelectionNamesAProcessByIdAndStartTime) {
    const std::vector<WorkspaceProcessRecord> records = {process(10, "old", 1, 1, 100), process(11, "plain"),
                                                         process(10, "again", 2, 2, 100)};
    EXPECT_EQ(selected(std::nullopt, records), std::nullopt);
    EXPECT_EQ(selected(SystemProcessIdentity{10, 100}, records)->name, "old"); // the first of two
    // An identity without a start time matches a record that has none either. It is no wildcard:
    // once the record for id 11 reports start time 5, the same identity finds nothing.
    EXPECT_EQ(selected(SystemProcessIdentity{11, std::nullopt}, records)->name, "plain");

    // The process exits and another one takes its id with another start time.
    const std::vector<WorkspaceProcessRecord> later = {process(10, "new", 1, 1, 200),
                                                       process(11, "plain", 1, 1, 5)};
    EXPECT_EQ(selected(SystemProcessIdentity{10, 100}, later), std::nullopt);
    EXPECT_EQ(selected(SystemProcessIdentity{11, std::nullopt}, later), std::nullopt);
    EXPECT_EQ(SystemMonitorPresentation::selectedIndex(SystemProcessIdentity{10, 200}, later), 0u);
    EXPECT_EQ(identity(later[1]), (SystemProcessIdentity{11, 5}));
}

TEST(SystemMonitorProcesses, RowTextsAndHeight) {
    // The decimal comma and the no-break space before the unit are part of the expected text.
    // Memory is scaled by powers of ten: 182,400,000 bytes read as 182,4.
    EXPECT_EQ(SystemMonitorPresentation::processFacts(process(412, "Finder", 3.44, 182'400'000)),
              "PID 412  ·  CPU 3,4\u00A0%  ·  RSS 182,4\u00A0МБ");
    EXPECT_EQ(SystemMonitorPresentation::processFacts(process(1, "init", nan)),
              "PID 1  ·  CPU Недоступно  ·  RSS Недоступно");
    EXPECT_EQ(SystemMonitorPresentation::processCPU(process(1, "x", 120.0)), "120,0\u00A0%");
    // Three rows give 97.5, which is 32.5 a row, and eight give 260. Nine also give 260, so the
    // height stops growing at eight rows.
    EXPECT_EQ(SystemMonitorPresentation::processListHeight(0), 0);
    EXPECT_EQ(SystemMonitorPresentation::processListHeight(8), 260);
    EXPECT_EQ(SystemMonitorPresentation::processListHeight(9), 260);
    EXPECT_EQ(SystemMonitorPresentation::processListHeight(3), 97.5);
}

} // namespace
} // namespace sorvel
