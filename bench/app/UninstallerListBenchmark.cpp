// What the uninstaller's lists cost on the GUI thread, over a scanner that makes
// its answers up (10,000 and 100,000 applications or leftover groups, the scan's
// cap): a keystroke in the search field, a change of the sort order, one
// related-files report arriving while the list is sorted by size, and the arrival
// of a whole inventory or leftovers report. The
// worker's share (the scan, folding the names, the collation keys) is not counted:
// only what runs on the GUI thread. The time is the wall clock; "max_ms" is the
// longest single step seen, and "cpu_max_ms" the longest in the GUI thread's own
// processor time, which a loaded machine does not stretch.
//
//   build/release/bench/app/UninstallerListBenchmark

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <array>
#include <ctime>
#include <string>

#include <benchmark/benchmark.h>

#include "UninstallerBenchSupport.hpp"

namespace {

using sorvel::AppState;
using sorvel::SortOrder;
using sorvel::bench::BenchFolder;

// The inventory accepted, nothing measured yet (the measurement's first job waits
// for its delivery).
std::unique_ptr<AppState> loaded(const BenchFolder& folder, std::size_t count) {
    auto state = sorvel::bench::benchState(folder, count);
    state->refresh();
    sorvel::bench::deliverUntil(
        *state, [&] { return state->apps().size() == count; }, [](qint64) {});
    return state;
}

double threadSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// One GUI step: its wall and processor time.
struct Step {
    QElapsedTimer wall;
    double cpu = threadSeconds();
    Step() { wall.start(); }
};

struct Longest {
    double wall = 0;
    double cpu = 0;

    void report(benchmark::State& run) const {
        run.counters["max_ms"] = wall * 1000;
        run.counters["cpu_max_ms"] = cpu * 1000;
    }
};

void record(benchmark::State& run, const Step& step, Longest& longest) {
    const double wall = static_cast<double>(step.wall.nsecsElapsed()) / 1e9;
    longest.wall = std::max(longest.wall, wall);
    longest.cpu = std::max(longest.cpu, threadSeconds() - step.cpu);
    run.SetIterationTime(wall);
}

void Keystroke(benchmark::State& run) {
    const BenchFolder folder;
    auto state = loaded(folder, static_cast<std::size_t>(run.range(0)));
    // Typing a word and taking it back.
    const std::array<const char*, 8> texts{"р", "ре", "ред", "реда", "ред", "ре", "р", ""};
    std::size_t next = 0;
    Longest longest;
    for (auto _ : run) {
        const Step step;
        state->setSearch(texts[next++ % texts.size()]);
        record(run, step, longest);
    }
    longest.report(run);
    run.counters["rows"] = state->filteredAppsModel()->rowCount();
}

void SortChange(benchmark::State& run) {
    const BenchFolder folder;
    auto state = loaded(folder, static_cast<std::size_t>(run.range(0)));
    const std::array<SortOrder, 4> orders{SortOrder::size, SortOrder::added, SortOrder::lastUse,
                                          SortOrder::name};
    std::size_t next = 0;
    Longest longest;
    for (auto _ : run) {
        const Step step;
        state->setSort(orders[next++ % orders.size()]);
        record(run, step, longest);
    }
    longest.report(run);
}

// One report delivered: stored, its total moves its row in the size order, its
// default ticks are made and the next application's scan is started.
void ReportUnderSizeSort(benchmark::State& run) {
    const BenchFolder folder;
    auto state = loaded(folder, static_cast<std::size_t>(run.range(0)));
    state->setSort(SortOrder::size);
    state->setAscending(false);
    Longest longest;
    for (auto _ : run) {
        const std::size_t before = state->reports().size();
        // Deliveries until the one that stores the report; that one is timed.
        for (;;) {
            state->jobs().waitForIdle(1);
            const Step step;
            QCoreApplication::sendPostedEvents(state.get());
            if (state->reports().size() > before) {
                record(run, step, longest);
                break;
            }
        }
    }
    longest.report(run);
}

// The GUI part of a new inventory: the apps replaced, their rows rebuilt in order,
// the selection kept or made, the measurement started.
void InventoryArrival(benchmark::State& run) {
    const BenchFolder folder;
    const auto count = static_cast<std::size_t>(run.range(0));
    auto state = sorvel::bench::benchState(folder, count);
    Longest longest;
    for (auto _ : run) {
        state->refresh();
        // Deliveries until the one that accepts the inventory (and ends the load).
        for (;;) {
            state->jobs().waitForIdle(1);
            const Step step;
            QCoreApplication::sendPostedEvents(state.get());
            if (state->apps().size() == count && !state->loading()) {
                record(run, step, longest);
                break;
            }
        }
    }
    longest.report(run);
}

// The leftovers module shown with `count` groups.
std::unique_ptr<AppState> leftoversShown(const BenchFolder& folder, std::size_t count) {
    auto state = loaded(folder, count);
    state->navigate(sorvel::Module::leftovers);
    sorvel::bench::deliverUntil(
        *state, [&] { return state->leftovers().size() == count && !state->loading(); }, [](qint64) {});
    return state;
}

void LeftoverKeystroke(benchmark::State& run) {
    const BenchFolder folder;
    auto state = leftoversShown(folder, static_cast<std::size_t>(run.range(0)));
    const std::array<const char*, 8> texts{"1", "12", "123", "1234", "123", "12", "1", ""};
    std::size_t next = 0;
    Longest longest;
    for (auto _ : run) {
        const Step step;
        state->setSearch(texts[next++ % texts.size()]);
        record(run, step, longest);
    }
    longest.report(run);
}

void LeftoverSortChange(benchmark::State& run) {
    const BenchFolder folder;
    auto state = leftoversShown(folder, static_cast<std::size_t>(run.range(0)));
    std::size_t next = 0;
    Longest longest;
    for (auto _ : run) {
        const Step step;
        state->setSort(next++ % 2 == 0 ? SortOrder::size : SortOrder::name);
        record(run, step, longest);
    }
    longest.report(run);
}

// A reload of the leftovers module: the inventory's delivery, then the groups'
// (timed: shown, their default ticks made, the first selected); "max_ms" is the
// longest of all the reload's deliveries.
void LeftoversArrival(benchmark::State& run) {
    const BenchFolder folder;
    const auto count = static_cast<std::size_t>(run.range(0));
    auto state = leftoversShown(folder, count);
    Longest longest;
    Longest presented;
    for (auto _ : run) {
        state->refresh();
        for (;;) {
            state->jobs().waitForIdle(1);
            const Step step;
            QCoreApplication::sendPostedEvents(state.get());
            const bool done = state->leftovers().size() == count && !state->loading();
            record(run, step, done ? presented : longest);
            if (done) {
                break;
            }
        }
    }
    // The groups' own delivery apart from the inventory's before it.
    run.counters["arrival_max_ms"] = presented.wall * 1000;
    run.counters["arrival_cpu_max_ms"] = presented.cpu * 1000;
    longest.wall = std::max(longest.wall, presented.wall);
    longest.cpu = std::max(longest.cpu, presented.cpu);
    longest.report(run);
}

BENCHMARK(Keystroke)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SortChange)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(ReportUnderSizeSort)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LeftoverKeystroke)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LeftoverSortChange)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LeftoversArrival)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
BENCHMARK(InventoryArrival)
    ->Arg(10'000)
    ->Arg(100'000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
