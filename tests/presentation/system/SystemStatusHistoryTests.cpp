/*
 * Checks that a history point copies its date and measurements out of a status report without
 * altering them. One helper builds a report with every compared field filled in, and the test
 * clears some of them to imitate readings that could not be taken. Each variant is then turned
 * into a point with a fresh identity and compared field by field.
 */
#include <chrono>

#include <gtest/gtest.h>

#include <app/presentation/system/SystemStatusHistory.hpp>

namespace sorvel {
namespace {

using namespace std::chrono_literals;

// Each compared measurement has a value of its own, so a point that swapped two fields, such as
// used and total memory, would fail the comparison.
SystemStatusReport fullReport() {
    SystemStatusReport report;
    report.sampleInterval = 2.0;
    report.date = Date(1'700'000'000s);
    report.cpuPercent = 12.5;
    report.memoryUsed = 3'000'000'000;
    report.memoryTotal = 8'000'000'000;
    report.diskCapacity = 500'000'000'000;
    report.diskAvailable = 120'000'000'000;
    report.networkReceivedPerSecond = 4'096;
    report.networkSentPerSecond = 512;
    report.powerDescription = "От сети";
    report.processes.emplace_back();
    report.warnings = {"Память недоступна"};
    return report;
}

// A point takes the report's date and its seven measurements as they are, absent
// ones absent, under the identity it is given.
TEST(SystemStatusHistoryPoint, KeepsTheReportsDateAndMeasurementsUnderItsOwnIdentity) {
    SystemStatusReport withoutMemory = fullReport();
    withoutMemory.memoryUsed.reset();
    withoutMemory.memoryTotal.reset();
    SystemStatusReport firstSample = fullReport();
    firstSample.sampleInterval.reset();
    firstSample.cpuPercent.reset();
    firstSample.networkReceivedPerSecond.reset();
    firstSample.networkSentPerSecond.reset();

    // Both sides are compared as they stand, so a cleared value has to arrive cleared. The three
    // variants cover nothing missing, memory missing, and the CPU and network rates missing.
    for (const SystemStatusReport& report : {fullReport(), withoutMemory, firstSample}) {
        const UUID id = UUID::random();
        const SystemStatusHistoryPoint point{report, id};
        EXPECT_EQ(point.id, id);
        EXPECT_EQ(point.date, report.date);
        EXPECT_EQ(point.cpuPercent, report.cpuPercent);
        EXPECT_EQ(point.memoryUsed, report.memoryUsed);
        EXPECT_EQ(point.memoryTotal, report.memoryTotal);
        EXPECT_EQ(point.diskCapacity, report.diskCapacity);
        EXPECT_EQ(point.diskAvailable, report.diskAvailable);
        EXPECT_EQ(point.networkReceivedPerSecond, report.networkReceivedPerSecond);
        EXPECT_EQ(point.networkSentPerSecond, report.networkSentPerSecond);
    }
    const SystemStatusHistoryPoint point{withoutMemory, UUID::random()};
    EXPECT_EQ(point.memoryUsed, std::nullopt); // missing, not zero
    EXPECT_EQ(point.memoryTotal, std::nullopt);
    // The neighbouring reading survives: losing memory must not clear the CPU value.
    EXPECT_EQ(point.cpuPercent, 12.5);
}

} // namespace
} // namespace sorvel
