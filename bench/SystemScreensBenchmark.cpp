// The GUI-thread cost of the system screens' list models at the sizes the screens
// must carry, each the median of 20 runs (and the slowest run) in milliseconds:
//
//   - a status sample of 5,000 processes moved into the process table (names
//     folded, rows filtered and sorted, the rows moved in place), for each sort
//     order, with and without a search, with realistic and with all-distinct names,
//     and the first sample, when no name has its keys yet;
//   - a keystroke in the components search over 2,000 items, as one owner group and
//     as 2,000 groups (regrouped, reconciled, the flat rows moved in place);
//   - the removal history of 2,000 results with 200,000 items handed to the history
//     model and its first rows shown, a new result added at the top, and an entry of
//     50,000 items opened and its first rows shown.
//
// Each run ends by reading the rows a list view shows at once, as a view does.
//
//   SystemScreensBenchmark

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <app/state/system/SystemComponentListModel.hpp>
#include <app/state/system/SystemProcessListModel.hpp>
#include <app/state/uninstaller/RemovalHistoryListModel.hpp>

namespace {

using namespace sorvel;
using Clock = std::chrono::steady_clock;

constexpr int runs = 20;
constexpr int visibleRows = 12;

struct Figure {
    double median = 0;
    double slowest = 0;
};

// `prepare` runs untimed before every timed `step`.
Figure measure(const std::function<void(int)>& step, const std::function<void(int)>& prepare = {}) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        if (prepare) {
            prepare(run);
        }
        const auto start = Clock::now();
        step(run);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {(times[runs / 2 - 1] + times[runs / 2]) / 2, times.back()};
}

void report(const char* name, Figure figure, double budget) {
    std::printf("%-62s %8.3f ms  (slowest %8.3f ms, budget %4.0f ms)%s\n", name, figure.median,
                figure.slowest, budget, figure.median <= budget ? "" : "  OVER");
}

// What a list view asks of the rows it shows.
void show(const QAbstractItemModel& model) {
    const QHash<int, QByteArray> roles = model.roleNames();
    for (int row = 0; row < std::min(visibleRows, model.rowCount()); ++row) {
        for (auto role = roles.keyBegin(); role != roles.keyEnd(); ++role) {
            const QVariant value = model.data(model.index(row, 0), *role);
            (void)value;
        }
    }
}

std::vector<WorkspaceProcessRecord> processes(bool distinctNames, std::uint64_t seed) {
    static const char* const names[] = {"chrome",      "Web Content", "kworker/3:1-events",
                                        "systemd",     "bash",        "Worker 12",
                                        "node",        "python3",     "Диспетчер",
                                        "gnome-shell", "code",        "Isolated Web Co",
                                        "sshd",        "postgres",    "java"};
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> cpu(0, 120);
    std::uniform_int_distribution<std::uint64_t> memory(1'000'000, 4'000'000'000);
    std::vector<WorkspaceProcessRecord> result;
    for (int index = 0; index < 5'000; ++index) {
        // Every 250th process of the second sample is a new one.
        const bool replaced = seed != 1 && index % 250 == 0;
        const std::int32_t pid = 100 + index + (replaced ? 100'000 : 0);
        const std::string name =
            distinctNames ? "process-" + std::to_string(pid)
                          : std::string(names[index % std::size(names)]) + " " + std::to_string(index % 40);
        result.push_back({pid, name, index % 17 == 0 ? std::nullopt : std::optional(cpu(random)),
                          memory(random), static_cast<std::uint64_t>(pid) * 7});
    }
    return result;
}

void processFigures() {
    struct Case {
        const char* name;
        SystemProcessSort sort;
        const char* query;
        bool distinct;
    };
    const Case cases[] = {
        {"5,000 processes per sample, by CPU", SystemProcessSort::cpu, "", false},
        {"5,000 processes per sample, by CPU, search \"1\"", SystemProcessSort::cpu, "1", false},
        {"5,000 processes per sample, by memory, search \"web\"", SystemProcessSort::memory, "web", false},
        {"5,000 processes per sample, by name", SystemProcessSort::name, "", false},
        {"5,000 processes per sample, by name, all names distinct", SystemProcessSort::name, "", true},
    };
    for (const Case& c : cases) {
        const std::vector<std::vector<WorkspaceProcessRecord>> samples = {processes(c.distinct, 1),
                                                                          processes(c.distinct, 2)};
        SystemProcessListModel model;
        model.setSort(c.sort);
        model.setQuery(c.query);
        model.setSample(samples[1]);
        model.select(3);
        report(c.name, measure([&](int run) {
                   model.setSample(samples[static_cast<std::size_t>(run % 2)]);
                   show(model);
               }),
               4);
    }
    for (const SystemProcessSort sort : {SystemProcessSort::cpu, SystemProcessSort::name}) {
        const std::vector<WorkspaceProcessRecord> first = processes(true, 1);
        report(sort == SystemProcessSort::cpu ? "the first sample of 5,000 distinct names, by CPU"
                                              : "the first sample of 5,000 distinct names, by name",
               measure([&](int) {
                   SystemProcessListModel fresh;
                   fresh.setSort(sort);
                   fresh.setSample(first);
                   show(fresh);
               }),
               16);
    }
    SystemProcessListModel model;
    const std::vector<WorkspaceProcessRecord> sample = processes(false, 1);
    model.setSample(sample);
    const char* const typed[] = {"w", "wo", "wor", "work", "worke", "worker", "worker 1", "worker 12"};
    report("5,000 processes, a keystroke in the search", measure([&](int run) {
               model.setQuery(typed[run % std::size(typed)]);
               show(model);
           }),
           4);
}

std::vector<SystemItem> components(bool oneGroup) {
    std::vector<SystemItem> items;
    for (int index = 0; index < 2'000; ++index) {
        const std::string id = "/home/me/.config/autostart/agent-" + std::to_string(index) + ".plist";
        const std::string owner = oneGroup ? "org.example.suite" : "org.example.app" + std::to_string(index);
        items.push_back(SystemItem::make(id, URL::fileURL(id), "Agent " + std::to_string(index),
                                         SystemItemKind::launchAgent, "Пример " + std::to_string(index % 7),
                                         owner, SystemItemStatus::unknown, std::nullopt));
    }
    return items;
}

void componentFigures() {
    const char* const typed[] = {"a",     "ag",  "age", "agen", "agent", "agent 1", "agent 12", "agent 1",
                                 "agent", "age", "ag",  "a",    "",      "п",       "пр",       "при"};
    for (const bool oneGroup : {true, false}) {
        SystemComponentListModel model;
        model.setItems(components(oneGroup));
        report(oneGroup ? "2,000 items in one group, a keystroke"
                        : "2,000 items in 2,000 groups, a keystroke",
               measure([&](int run) {
                   model.setQuery(typed[run % std::size(typed)]);
                   show(model);
               }),
               8);
    }
}

RemovalItemResult item(int result, int index) {
    const std::string path =
        "/home/me/.cache/result-" + std::to_string(result) + "/item-" + std::to_string(index);
    return {URL::fileURL(path), std::nullopt,
            index % 10 == 0 ? RemovalStatus::skipped("Файл открыт другой программой")
                            : RemovalStatus::deleted(),
            static_cast<std::uint64_t>(index) * 4'096, std::nullopt};
}

void historyFigures() {
    using namespace std::chrono_literals;
    std::vector<RemovalResult> history;
    const Date newest = Date(1'797'343'530s);
    for (int result = 0; result < 2'000; ++result) {
        RemovalResult entry{UUID::random(), newest - std::chrono::hours(result), {}};
        for (int index = 0; index < 100; ++index) {
            entry.items.push_back(item(result, index));
        }
        history.push_back(std::move(entry));
    }
    report("2,000 results of 200,000 items shown", measure([&](int) {
               RemovalHistoryListModel model("ru_RU.UTF-8", "UTC");
               model.setHistory(&history);
               show(model);
           }),
           16);

    RemovalHistoryListModel model("ru_RU.UTF-8", "UTC");
    model.setHistory(&history);
    std::vector<std::vector<RemovalResult>> grown(runs, history);
    for (std::vector<RemovalResult>& copy : grown) {
        copy.insert(copy.begin(), RemovalResult{UUID::random(), newest + 1h, {item(-1, 1)}});
    }
    report("a new result at the top of 2,000",
           measure(
               [&](int run) {
                   model.setHistory(&grown[static_cast<std::size_t>(run)]);
                   show(model);
               },
               [&](int) { model.setHistory(&history); }),
           16);

    std::vector<RemovalResult> large = {RemovalResult{UUID::random(), newest, {}}};
    for (int index = 0; index < 50'000; ++index) {
        large.front().items.push_back(item(0, index));
    }
    RemovalHistoryListModel single("ru_RU.UTF-8", "UTC");
    single.setHistory(&large);
    report("an entry of 50,000 items opened", measure([&](int) {
               show(single); // the entry's summary adds up its items
               QAbstractItemModel* items = single.entryItems(0);
               show(*items);
               single.closeEntry(0);
           }),
           16);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    processFigures();
    componentFigures();
    historyFigures();
    return 0;
}
