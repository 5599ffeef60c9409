/*
 * Checks how the workspace service words the power source and fills its status report. The parser
 * is fed literal report lines first, then lines a power supply reader builds from attribute files,
 * so reader and parser must agree on one format. The later tests put counting fakes for counters,
 * power, uptime and memory behind the service and move the uptime by hand, which makes the
 * caching, the warnings and the sample interval exact. The last test runs the service on the real
 * machine and asks only that values are present.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/workspace/SystemPower.hpp>
#include <system/workspace/WorkspaceFakes.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel::system_status_report_test {
namespace {

// Expected when a report was read but could not be parsed. A read that throws gives another
// warning, which carries the error's text.
const std::string undetermined = "Источник питания не удалось определить по системному отчёту.";

TEST(SystemStatusReport, ParsesThePowerLines) {
    const struct {
        std::string text;
        // nullopt means the whole report is rejected: a bad battery line also discards a valid
        // source line, so "85%; AC attached" does not fall back to "От сети".
        std::optional<std::string> expected;
    } cases[]{
        {"Now drawing from 'AC Power'\n", "От сети"},
        {"  Now drawing from 'AC Power'  \n\n", "От сети"},
        {"Now drawing from 'Battery Power'\n -InternalBattery-0 (id=1)\t57%; discharging; 3:00 remaining\n",
         "От батареи · 57\u00A0%"},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t100%; charged; 0:00\n",
         "От сети · 100\u00A0% · Заряжен"},
        {"Now drawing from 'AC Power'\nother\n-InternalBattery-0\t85%; charging\n",
         "От сети · 85\u00A0% · Заряжается"},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t+5%; charging\n",
         "От сети · 5\u00A0% · Заряжается"},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t-0%; charging\n",
         "От сети · 0\u00A0% · Заряжается"},
        // One sign at most.
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t+-0%; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t+-5%; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t++5%; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t--0%; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t+%; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t85%; AC attached\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t101%; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t-1%; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t85; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t%; charging\n", std::nullopt},
        {"Now drawing from 'AC Power'\n-InternalBattery-0\t85%\n", std::nullopt},
        {"Now drawing from 'UPS Power'\n", std::nullopt},
        {"Currently drawing from 'AC Power'\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(WorkspaceService::parsePower(testCase.text), testCase.expected) << testCase.text;
    }
}

// One subfolder of the power supply folder: each attribute becomes a file of that name holding the
// value.
struct Supply {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// A round trip: supplies are written as files, the reader turns them into report text and the
// parser must understand it. A change of wording on one side alone fails here.
TEST(SystemStatusReport, PowerSuppliesReadAsTheParsersLines) {
    const Supply mainsOnline{"AC", {{"type", "Mains"}, {"online", "1"}}};
    const Supply mainsOffline{"AC", {{"type", "Mains"}, {"online", "0"}}};
    const auto battery = [](std::string status, std::string capacity = "57") {
        return Supply{"BAT0", {{"type", "Battery"}, {"status", status}, {"capacity", capacity}}};
    };
    // The "Device" scope marks a peripheral's battery, which must not count as the machine's own.
    // Its 5% and "Discharging" would otherwise show up in the description; with no battery left,
    // even offline mains read as "От сети".
    const Supply mouse{
        "hidpp_battery_0",
        {{"type", "Battery"}, {"scope", "Device"}, {"status", "Discharging"}, {"capacity", "5"}}};
    const struct {
        std::string name;
        std::vector<Supply> supplies;
        std::optional<std::string> description;
    } cases[]{
        {"none", {}, "От сети"},
        {"mains only", {mainsOnline}, "От сети"},
        {"charging", {mainsOnline, battery("Charging", "85")}, "От сети · 85\u00A0% · Заряжается"},
        {"discharging", {mainsOffline, battery("Discharging")}, "От батареи · 57\u00A0%"},
        {"full", {mainsOnline, battery("Full", "100")}, "От сети · 100\u00A0% · Заряжен"},
        {"not charging", {mainsOnline, battery("Not charging", "80")}, std::nullopt},
        {"a mouse battery", {mainsOffline, mouse}, "От сети"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        test::TemporaryFolder folder;
        for (const auto& supply : testCase.supplies) {
            test::makeFolder(folder / supply.name);
            for (const auto& [attribute, value] : supply.attributes) {
                // The newline imitates sysfs, whose attribute files end with one, so the reader
                // has to strip it before comparing values.
                test::writeFile(folder / (supply.name + "/" + attribute), value + "\n");
            }
        }
        PowerSupplyFolder reader(folder.path());
        EXPECT_EQ(WorkspaceService::parsePower(reader.report()), testCase.description);
    }
    // A folder that does not exist is no error: it reads like a machine without supplies.
    EXPECT_EQ(WorkspaceService::parsePower(PowerSupplyFolder("/nonexistent/power").report()), "От сети");
}

class FixedCounters final : public SystemCounterReading {
public:
    SystemCounterSnapshot read() override {
        ++reads;
        // The count doubles as the sample's time, so two successive reads lie exactly 1.0 apart.
        // The ticks stay the same, which leaves no CPU load to compute.
        return {static_cast<double>(reads),
                std::vector<std::uint64_t>{1, 1, 1, 1},
                {},
                std::nullopt,
                {"counter note"}};
    }
    int reads = 0;
};

class ScriptedPower final : public SystemPowerReading {
public:
    std::string report() override {
        // Counted before the throw, so a failed attempt is a read too and the caching of failures
        // can be checked.
        ++reads;
        if (failing) {
            throw Error("нет данных");
        }
        return text;
    }
    std::string text = "Now drawing from 'AC Power'\n";
    bool failing = false;
    int reads = 0;
};

// Holds the fakes and the service built on them; tests change the fields between calls of
// status(). The lambdas capture this, so the harness must stay at the address where it was built.
struct StatusHarness {
    StatusHarness() {
        WorkspaceStatusSources sources;
        sources.counters = counters;
        sources.power = power;
        sources.uptime = [this] {
            return uptime;
        };
        sources.memory = [this] {
            return memory;
        };
        sources.homeFolder = URL::fileURL(home.path(), true);
        service = std::make_unique<WorkspaceService>(
            std::make_shared<test::RecordingMatcher>(),
            std::make_shared<test::ScriptedRunner>(std::deque<test::ScriptedRunner::Step>{}),
            URL::fileURL(home / "history"), 20'000, false, nullptr, sources);
    }

    test::TemporaryFolder home;
    std::shared_ptr<FixedCounters> counters = std::make_shared<FixedCounters>();
    std::shared_ptr<ScriptedPower> power = std::make_shared<ScriptedPower>();
    double uptime = 1000;
    NativeSystemCounters::Memory memory{1, 2};
    // Declared last, so it is destroyed first, while the folder and the values its lambdas read
    // still exist.
    std::unique_ptr<WorkspaceService> service;
};

// Uptime runs 1000, 1010, 1030, 1060, 1089. The power source is read at 1000, 1030 and 1060; the
// other two calls reuse the kept result.
TEST(SystemStatusReport, ThePowerSourceIsReadAtMostOncePerThirtySecondsOfUptime) {
    StatusHarness harness;
    const auto first = harness.service->status();
    EXPECT_EQ(first.powerDescription, "От сети");
    harness.uptime += 10;
    // Changed while the first result is still kept, so the old answer below proves that nothing
    // was read again.
    harness.power->text = "Now drawing from 'Battery Power'\n";
    EXPECT_EQ(harness.service->status().powerDescription, "От сети");
    EXPECT_EQ(harness.power->reads, 1);
    harness.uptime += 20; // 30 s after the refresh
    EXPECT_EQ(harness.service->status().powerDescription, "От батареи");
    EXPECT_EQ(harness.power->reads, 2);
    // A failed refresh is kept, with its warning, for the next 30 s as well.
    harness.uptime += 30;
    harness.power->failing = true;
    const auto failed = harness.service->status();
    EXPECT_EQ(failed.powerDescription, std::nullopt);
    harness.power->failing = false;
    // One second short of the limit. The source works again by now, yet the kept failure still
    // answers.
    harness.uptime += 29;
    const auto stillFailed = harness.service->status();
    EXPECT_EQ(stillFailed.warnings, failed.warnings);
    EXPECT_EQ(harness.power->reads, 3);
    // Five calls of status(), five counter reads: only the power source is held back, not the
    // counters.
    EXPECT_EQ(harness.counters->reads, 5);
}

TEST(SystemStatusReport, WarningsComeInTheirOrderAndTheReportTakesEveryReading) {
    StatusHarness harness;
    // The read succeeds but the parser rejects the state, which leads to the undetermined warning
    // instead of the unavailable one.
    harness.power->text = "Now drawing from 'AC Power'\n-InternalBattery-0\t90%; AC attached\n";
    // Used memory is unknown but the total is known: the total is still reported, and the warning
    // comes last, after those of counters and power.
    harness.memory = {std::nullopt, 8192};
    const auto report = harness.service->status();
    EXPECT_EQ(report.warnings,
              (std::vector<std::string>{"counter note", undetermined, "Использование памяти недоступно."}));
    EXPECT_EQ(report.memoryTotal, 8192u);
    EXPECT_EQ(report.memoryUsed, std::nullopt);
    EXPECT_TRUE(report.diskCapacity && report.diskAvailable);
    // An interval needs an earlier sample, and this is the first call.
    EXPECT_EQ(report.sampleInterval, std::nullopt);
    harness.power->failing = true;
    // Past the 30 seconds; otherwise the kept parse failure would hide the new read error.
    harness.uptime += 31;
    harness.memory = {1, 2};
    const auto next = harness.service->status();
    EXPECT_EQ(next.warnings, (std::vector<std::string>{"counter note", "Питание недоступно: нет данных"}));
    // The counters' times were 1 and 2.
    EXPECT_EQ(next.sampleInterval, 1.0);
    EXPECT_EQ(next.cpuPercent, std::nullopt); // no tick moved
}

// No sources are passed, so the service uses its own.
TEST(SystemStatusReport, TheMachinesOwnReport) {
    WorkspaceService service(std::make_shared<test::RecordingMatcher>(),
                             std::make_shared<WorkspaceCommandRunner>(), URL::fileURL("/nonexistent/history"),
                             20'000, false);
    const auto first = service.status();
    EXPECT_FALSE(first.processes.empty());
    EXPECT_TRUE(first.memoryTotal && first.memoryUsed);
    EXPECT_TRUE(first.diskCapacity);
    EXPECT_TRUE(first.powerDescription);
    // The second call goes through the interface and has the first sample to measure its interval
    // from.
    WorkspaceServicing& servicing = service;
    EXPECT_TRUE(servicing.status().sampleInterval);
}

} // namespace
} // namespace sorvel::system_status_report_test
