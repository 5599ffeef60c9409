// The GUI-thread cost of the workspace view model's selection questions at the
// largest size the cleanup screens must carry: five reports of 100,000 items each
// (one per scan mode), 10 exclusion rules, and a deletion of 10,000 items. Each
// figure is the median of 20 runs (and the slowest run) in milliseconds:
//
//   - canSelectCleanup asked of every item of the active report, by candidate and
//     by row, as a list model asks it for its rows;
//   - toggleVisibleCleanup of every item of the active report (all selected, then
//     none, alternately);
//   - cleanupMeasuredBytes with every item selected;
//   - the delivery of an exclusion save: the rules adopted and applied to the five
//     reports and to the uninstaller's state;
//   - a removal result of 10,000 deleted items recorded: the uninstaller's and the
//     workspace's reaction on the GUI thread, and then, each as a step of its own,
//     the deliveries of the workers' lookups of the deleted paths (which compare
//     all five reports in full).
//
// The reports come from a stand-in cleanup service; the stores live in a temporary
// folder made for the run and removed after it.
//
//   WorkspaceSelectionBenchmark

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <app/state/uninstaller/AppState.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/stores/HistoryStore.hpp>
#include <system/applications/MacSystemService.hpp>

#include "app/UninstallerBenchSupport.hpp"

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr int runs = 20;
constexpr std::size_t itemsPerReport = 100'000;
constexpr std::size_t ruleCount = 10;
constexpr std::size_t deletedCount = 10'000;

struct Figure {
    double median = 0;
    double slowest = 0;
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

Figure figureOf(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {(times[times.size() / 2 - 1] + times[times.size() / 2]) / 2, times.back()};
}

// `prepare` runs untimed before every timed `step`.
Figure measure(const std::function<void(int)>& step, const std::function<void(int)>& prepare = {}) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        if (prepare) {
            prepare(run);
        }
        const auto start = Clock::now();
        step(run);
        times.push_back(milliseconds(Clock::now() - start));
    }
    return figureOf(std::move(times));
}

void report(const char* name, Figure figure, double budget) {
    std::printf("%-62s %8.3f ms  (slowest %8.3f ms, budget %4.0f ms)%s\n", name, figure.median,
                figure.slowest, budget, figure.median <= budget ? "" : "  OVER");
}

std::string modeFolder(CleanupScanMode mode) {
    return "/bench/" + std::string(rawValue(mode));
}

std::string itemPath(CleanupScanMode mode, std::size_t index) {
    return modeFolder(mode) + "/cache" + std::to_string(index % 100) + "/pkg" + std::to_string(index) +
           "/data";
}

// Every scan answers at once with 100,000 items below the mode's own folder, a
// third of them for the user to choose, every tenth without a size.
class GeneratedCleanup final : public CleanupServicing {
public:
    using CleanupServicing::prepare;
    using CleanupServicing::scan;
    using CleanupServicing::scanManual;

    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>&,
                           std::stop_token) override {
        return generated(mode);
    }
    CleanupScanReport scanManual(const URL&, ExclusionScope scope, const std::vector<ApplicationRecord>&,
                                 std::stop_token) override {
        return generated(scope == ExclusionScope::disk         ? CleanupScanMode::disk
                         : scope == ExclusionScope::installers ? CleanupScanMode::installers
                                                               : CleanupScanMode::projects);
    }
    CleanupRemovalPlan prepare(const CleanupScanReport& report, const std::set<std::string>&) override {
        return {UUID::random(), {}, 0, report.scope, false, {}, {}};
    }
    void cancel(const UUID&) override {}
    RemovalResult remove(const UUID& planID) override { return {planID, {}, {}}; }

private:
    static CleanupScanReport generated(CleanupScanMode mode) {
        const ExclusionScope scope = mode == CleanupScanMode::projects     ? ExclusionScope::projects
                                     : mode == CleanupScanMode::installers ? ExclusionScope::installers
                                     : mode == CleanupScanMode::disk       ? ExclusionScope::disk
                                                                           : ExclusionScope::clean;
        CleanupScanReport report{
            UUID::random(), std::chrono::system_clock::now(), mode, scope, {}, {}, {}, {}, {}};
        report.items.reserve(itemsPerReport);
        for (std::size_t index = 0; index < itemsPerReport; ++index) {
            report.items.emplace_back(
                URL::fileURL(itemPath(mode, index)), CleanupCategory::caches, std::nullopt, std::nullopt,
                index % 10 == 0 ? std::nullopt : std::optional<std::uint64_t>(4096 + index), false,
                std::nullopt, "", false,
                index % 3 == 0 ? CleanupEligibility::requiresSelection("Проверьте перед удалением")
                               : CleanupEligibility::recommended(),
                std::nullopt);
        }
        return report;
    }
};

class QuietWorkspace final : public WorkspaceServicing {
public:
    DiskUsageReport disk(const URL& root, std::stop_token) override {
        return {root, std::nullopt, std::nullopt, 0, {}, {}, {}};
    }
    SystemStatusReport status() override { return {}; }
    std::vector<MaintenanceResult> runMaintenance(const std::vector<MaintenanceTask>&,
                                                  std::stop_token) override {
        return {};
    }
    std::vector<MaintenanceResult> loadMaintenanceHistory() override { return {}; }
    std::optional<std::string> maintenanceUnavailableReason(MaintenanceTask) const override {
        return std::nullopt;
    }
};

// Ten rules: one folder of each of three reports' caches (so that each covers 1,000
// items of its report) and seven places no item lies in.
std::vector<ExclusionRule> benchRules() {
    std::vector<ExclusionRule> rules;
    rules.emplace_back(UUID::random(), URL::fileURL(modeFolder(CleanupScanMode::smart) + "/cache7", true),
                       ExclusionScope::clean, true);
    rules.emplace_back(UUID::random(), URL::fileURL(modeFolder(CleanupScanMode::projects) + "/cache8", true),
                       ExclusionScope::all, true);
    rules.emplace_back(UUID::random(), URL::fileURL(modeFolder(CleanupScanMode::disk) + "/cache9", true),
                       ExclusionScope::disk, true);
    while (rules.size() < ruleCount) {
        rules.emplace_back(UUID::random(),
                           URL::fileURL("/elsewhere/rule" + std::to_string(rules.size()), true),
                           ExclusionScope::all, true);
    }
    return rules;
}

// Runs the jobs to their end and delivers them.
void settle(WorkspaceState& state, AppState& appState) {
    while (!(state.settleJobs(1000) && appState.settleJobs(1000))) {
    }
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    char pattern[] = "/tmp/workspace-bench-XXXXXX";
    const char* folder = ::mkdtemp(pattern);
    if (!folder) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string base = folder;
    std::filesystem::create_directories(base + "/Library/Application Support/Sorvel");
    {
        const URL library = URL::fileURL(base + "/Library", true);
        auto exclusions = std::make_shared<ExclusionStore>(library);
        const std::vector<ExclusionRule> rules = benchRules();
        exclusions->save(rules);
        auto history = std::make_shared<HistoryStore>(StoragePaths(library));
        auto system = std::make_shared<MacSystemService>(MacSystemServiceCollaborators::system());
        auto engine = std::make_shared<RemovalEngine>(ScanConfiguration::currentUser(), system, system,
                                                      std::make_shared<NativeFileRemover>(), nullptr,
                                                      static_cast<std::uint32_t>(::getuid()), exclusions);
        AppStateCollaborators appCollaborators;
        appCollaborators.system = system;
        appCollaborators.engine = engine;
        AppState appState(history, exclusions, std::make_shared<bench::BenchModules>(10, 0),
                          std::make_shared<bench::BenchSystemInventory>(),
                          std::make_shared<bench::BenchStartupControl>(), std::move(appCollaborators));

        WorkspaceCollaborators collaborators;
        collaborators.cleanup = std::make_shared<GeneratedCleanup>();
        collaborators.workspace = std::make_shared<QuietWorkspace>();
        collaborators.exclusions = exclusions;
        collaborators.diskRoot = URL::fileURL(modeFolder(CleanupScanMode::disk), true);
        WorkspaceState state(appState, std::move(collaborators));
        settle(state, appState);

        auto scanAll = [&] {
            for (const CleanupScanMode mode : EnumCases<CleanupScanMode>::all) {
                if (!state.report(mode)) {
                    state.startScan(mode, mode == CleanupScanMode::smart || mode == CleanupScanMode::files
                                              ? std::vector<URL>{}
                                              : std::vector<URL>{URL::fileURL(modeFolder(mode), true)});
                }
            }
            settle(state, appState);
        };
        scanAll();
        state.navigate(WorkspaceSection::clean);
        state.selectCleanTab(CleanTab::files);
        const SharedCleanupReport files = state.report(CleanupScanMode::files);
        const std::vector<CleanupCandidate>& items = files->items();
        std::printf("%zu reports of %zu items, %zu rules, %zu deleted items\n",
                    EnumCases<CleanupScanMode>::all.size(), items.size(), rules.size(), deletedCount);

        std::size_t selectable = 0;
        report("canSelectCleanup of every item, by candidate", measure([&](int) {
                   selectable = 0;
                   for (const CleanupCandidate& item : items) {
                       selectable += state.canSelectCleanup(item) ? 1 : 0;
                   }
               }),
               16);
        report("canSelectCleanup of every item, by row", measure([&](int) {
                   selectable = 0;
                   for (std::size_t row = 0; row < items.size(); ++row) {
                       selectable += state.canSelectCleanup(row) ? 1 : 0;
                   }
               }),
               16);
        report("toggleVisibleCleanup of every item",
               measure([&](int) { state.toggleVisibleCleanup(std::span<const CleanupCandidate>(items)); }),
               16);
        if (state.activeCleanupSelectionCount() == 0) {
            state.toggleVisibleCleanup(std::span<const CleanupCandidate>(items));
        }
        std::uint64_t bytes = 0;
        report("cleanupMeasuredBytes with every item selected",
               measure([&](int) { bytes = state.cleanupMeasuredBytes(); }), 16);
        std::printf("  (%zu selectable, %d selected, %llu bytes)\n", selectable,
                    state.activeCleanupSelectionCount(), static_cast<unsigned long long>(bytes));

        // The delivery of a save, timed alone: the store's write and read run on a
        // worker before it.
        std::vector<double> deliveries;
        for (int run = 0; run < runs; ++run) {
            std::vector<ExclusionRule> saved = benchRules();
            state.saveExclusions(std::move(saved));
            double longest = 0;
            while (state.exclusionsSaving()) {
                QThread::usleep(200);
                const auto start = Clock::now();
                QCoreApplication::sendPostedEvents(&state);
                longest = std::max(longest, milliseconds(Clock::now() - start));
            }
            deliveries.push_back(longest);
            settle(state, appState);
        }
        report("applyExclusions: an exclusion save delivered", figureOf(deliveries), 50);

        RemovalResult removal{UUID::random(), std::chrono::system_clock::now(), {}};
        for (std::size_t index = 0; index < deletedCount; ++index) {
            removal.items.push_back({URL::fileURL(itemPath(CleanupScanMode::smart, index * 7)), std::nullopt,
                                     RemovalStatus::deleted(), 1, std::nullopt});
        }
        // The result is made before the step, as the removal's worker makes it; the
        // step is the recording, and then each delivery of the lookups of what it
        // deleted (the uninstaller's and the workspace's) is a step of its own.
        SharedRemovalResult recorded;
        std::vector<double> answers;
        const auto deliverLookups = [&] {
            double longest = 0;
            while (appState.jobs().unfinished() > 0 || state.unfinishedJobs() > 0) {
                QThread::usleep(200);
                for (QObject* owner : {static_cast<QObject*>(&appState), static_cast<QObject*>(&state)}) {
                    const auto start = Clock::now();
                    QCoreApplication::sendPostedEvents(owner);
                    longest = std::max(longest, milliseconds(Clock::now() - start));
                }
            }
            answers.push_back(longest);
        };
        report("invalidateDeletedReports: 10,000 deleted items recorded",
               measure(
                   [&](int) {
                       appState.recordRemovalResult(recorded);
                       recorded.reset();
                   },
                   [&](int run) {
                       if (run > 0) {
                           deliverLookups();
                       }
                       scanAll();
                       appState.clearLatestResult();
                       recorded = std::make_shared<const RemovalResult>(removal);
                   }),
               50);
        deliverLookups();
        report("  its lookups' deliveries (the longest of each run)", figureOf(answers), 50);
        std::printf("  (smart report %s, files report %s)\n",
                    state.report(CleanupScanMode::smart) ? "kept" : "dropped",
                    state.report(CleanupScanMode::files) ? "kept" : "dropped");
        settle(state, appState);
    }
    std::filesystem::remove_all(base);
    return 0;
}
