// Times the cleanup confirmation sheet at the size of a large plan:
//
//   build/release/bench/app/CleanupConfirmationBenchmark [items]     (default 100000)
//
// The workspace view model over a cleanup service that answers the files scan
// with `items` items and a preparation with a plan of every selected item and as
// many skipped items; the sheet (CleanupConfirmationSheet) in an offscreen window
// drawn by the software renderer, whose engine incubates between frames as the
// program's window does. Timed: the click that starts the preparation and the
// longest GUI-thread step while it runs (the sheet's body is made then, hidden), the
// step that publishes the plan up to the sheet's first frame (budget 100 ms), the
// delegates made against the rows visible, opening the skipped items' card, and,
// after one file is taken out, the GUI-thread step that publishes the new plan and
// its frame (budget 16 ms each), and the cancel that closes the sheet.

#include <QCoreApplication>
#include <QQuickItem>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <thread>

#include <app/state/cleanup/CleanupConfirmationState.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

#include "CleanupBenchSupport.hpp"
#include "SceneBench.hpp"
#include "UninstallerBenchSupport.hpp"

namespace {

using namespace sorvel;
using bench::await;
using bench::milliseconds;

CleanupCandidate benchItem(std::size_t index) {
    return CleanupCandidate(URL::fileURL("/home/user/.cache/tool" + std::to_string(index / 100) + "/entry-" +
                                         std::to_string(index)),
                            CleanupCategory::caches, std::nullopt, std::nullopt,
                            std::optional<std::uint64_t>(4096 * (1 + index % 300)), false, std::nullopt, "",
                            false, CleanupEligibility::recommended(), std::nullopt);
}

class PlanCleanup final : public CleanupServicing {
public:
    explicit PlanCleanup(std::size_t count) : m_count(count) {}
    using CleanupServicing::prepare;
    using CleanupServicing::scan;
    using CleanupServicing::scanManual;
    CleanupScanReport scan(CleanupScanMode mode, const std::vector<ApplicationRecord>&,
                           std::stop_token) override {
        CleanupScanReport report{UUID::random(), Date{}, mode, ExclusionScope::clean, {}, {}, {}, {}, {}};
        report.items.reserve(m_count);
        for (std::size_t index = 0; index < m_count; ++index) {
            report.items.push_back(benchItem(index));
        }
        return report;
    }
    CleanupScanReport scanManual(const URL&, ExclusionScope scope, const std::vector<ApplicationRecord>&,
                                 std::stop_token) override {
        return {UUID::random(), Date{}, CleanupScanMode::projects, scope, {}, {}, {}, {}, {}};
    }
    // Every selected item, and as many skipped ones the first time.
    CleanupRemovalPlan prepare(const CleanupScanReport& report, const std::set<std::string>& ids) override {
        CleanupRemovalPlan plan{UUID::random(), {}, std::nullopt, ExclusionScope::clean, false, {}, {}};
        std::uint64_t total = 0;
        for (const CleanupCandidate& item : report.items) {
            if (ids.contains(item.id)) {
                plan.items.push_back(item);
                total += item.size.value_or(0);
            }
        }
        plan.totalSize = total;
        if (m_firstPlan) {
            m_firstPlan = false;
            plan.skippedItems.reserve(m_count);
            for (std::size_t index = 0; index < m_count; ++index) {
                plan.skippedItems.push_back({benchItem(m_count + index), CleanupDecisionReason::changed,
                                             "Объект изменился после проверки."});
            }
        }
        return plan;
    }
    void cancel(const UUID&) override {}
    RemovalResult remove(const UUID& planID) override { return {planID, Date{}, {}}; }

private:
    std::size_t m_count;
    bool m_firstPlan = true;
};

const QByteArray sheetScene = R"(
import QtQuick
import Sorvel

Item {
    id: window
    required property var workspace
    CleanupConfirmationSheet {
        workspace: window.workspace
    }
}
)";

// A step's wall time and the GUI thread's own CPU time in it, in milliseconds: wall
// time far above the CPU time is time the machine gave to other programs.
struct Timing {
    double wall = 0;
    double cpu = 0;
    Timing operator+(const Timing& other) const { return {wall + other.wall, cpu + other.cpu}; }
};

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

template <class Body>
Timing timed(Body&& body) {
    const double cpu = threadCpuMs();
    const double wall = milliseconds(std::forward<Body>(body));
    return {wall, threadCpuMs() - cpu};
}

std::string loadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one;
    file >> one;
    return one;
}

void report(std::string_view step, Timing timing, double budget = 16) {
    std::cout << std::left << std::setw(52) << step << std::right << std::fixed << std::setprecision(1)
              << std::setw(8) << timing.wall << " ms wall " << std::setw(7) << timing.cpu << " ms cpu"
              << "   (budget " << budget << ")"
              << (timing.cpu > budget    ? "  OVER"
                  : timing.wall > budget ? "  over in wall time"
                                         : "")
              << "   load " << loadAverage() << '\n';
}

// The passes of the event loop until something happened: the longest one (a
// GUI-thread step) and the one that made it happen.
struct Passes {
    Timing longest;
    Timing last;
    int count = 0;
};

// Runs the event loop one pass at a time (what the workers delivered, the
// incubation's timer) until `done`.
template <class Done>
Passes deliverUntil(Done done) {
    Passes passes;
    while (!done()) {
        passes.last = timed([] { QCoreApplication::processEvents(); });
        ++passes.count;
        if (passes.last.wall > passes.longest.wall) {
            passes.longest = passes.last;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return passes;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    prepareApplication(application);
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
    const bench::BenchFolder folder;
    const std::unique_ptr<AppState> appState = bench::benchState(folder, 0);
    WorkspaceCollaborators collaborators;
    collaborators.cleanup = std::make_shared<PlanCleanup>(count);
    collaborators.workspace = std::make_shared<bench::BenchWorkspace>();
    collaborators.loadExclusions = [] {
        return std::vector<ExclusionRule>();
    };
    collaborators.saveExclusions = [](const std::vector<ExclusionRule>&) {
    };
    collaborators.diskRoot = URL::fileURL(folder.path, true);
    WorkspaceState state(*appState, std::move(collaborators));
    await([&] { return state.settleJobs(0) && state.exclusionsReady(); });
    state.navigate(WorkspaceSection::clean);
    state.selectCleanTab(CleanTab::files);
    state.startScan(CleanupScanMode::files, {});
    await([&] { return state.report(CleanupScanMode::files) != nullptr && state.settleJobs(0); });
    std::vector<std::size_t> rows(state.report(CleanupScanMode::files)->items().size());
    for (std::size_t row = 0; row < rows.size(); ++row) {
        rows[row] = row;
    }
    state.toggleVisibleCleanupRows(rows);
    std::cout << count << " plan items, " << count << " skipped items\n\n";

    bench::SceneWindow scene(
        sheetScene, {{QStringLiteral("workspace"), QVariant::fromValue<QObject*>(&state)}}, QSize(900, 800));
    scene.engine.setIncubationController(scene.window.incubationController());
    scene.frame();
    auto* confirmation = scene.root->findChild<CleanupConfirmationState*>();

    report("preparation started (the click)", timed([&] { state.prepareActiveSelection(); }));
    const Passes preparation = deliverUntil([&] { return confirmation->open(); });
    const Timing firstFrame = timed([&] { scene.frame(); });
    report("while it runs (the longest of " + std::to_string(preparation.count) + " passes)",
           preparation.longest);
    report("plan published (its delivery)", preparation.last);
    report("the sheet's first frame", firstFrame);
    report("plan published up to the first frame", preparation.last + firstFrame, 100);
    const int names =
        bench::countVisibleNamed(scene.root->window()->contentItem(), QStringLiteral("planItemName"));
    const int delegates =
        bench::countVisibleNamed(scene.root->window()->contentItem(), QStringLiteral("planItemRemove"));
    std::cout << "rows on screen " << names << ", delegates made " << delegates << '\n';
    // The first frame shows the sheet whole: another frame makes no more rows.
    scene.frame();
    std::cout << "rows on screen after the next frame "
              << bench::countVisibleNamed(scene.root->window()->contentItem(), QStringLiteral("planItemName"))
              << '\n';

    report("skipped card opened (100,000 rows)", timed([&] { confirmation->rows()->toggleSkipped(); }));
    report("its frame", timed([&] { scene.frame(); }));
    report("skipped card closed", timed([&] { confirmation->rows()->toggleSkipped(); }));
    report("its frame", timed([&] { scene.frame(); }));

    // The first file and then the last one taken out, each followed by its new plan.
    for (const bool last : {false, true}) {
        CleanupConfirmationRows& sheetRows = *confirmation->rows();
        int row = last ? sheetRows.rowCount() - 1 : 0;
        while (!last &&
               sheetRows.data(sheetRows.index(row), CleanupConfirmationRows::kindRole).toString() != "item") {
            ++row;
        }
        const QString id = sheetRows.data(sheetRows.index(row), CleanupConfirmationRows::idRole).toString();
        std::cout << (last ? "\nthe last file:\n" : "\nthe first file:\n");
        report("taken out (the remove button)", timed([&] { confirmation->remove(id); }));
        const Passes again = deliverUntil([&] { return !state.cleanupPreparing(); });
        report("while it is prepared again (the longest pass)", again.longest);
        report("the new plan published (its delivery)", again.last);
        report("its frame", timed([&] { scene.frame(); }));
    }
    std::cout << "\nsubtitle: " << confirmation->subtitle().toStdString() << '\n';
    report("cancelled (the sheet closes)", timed([&] { confirmation->cancel(); }));
    report("its frame", timed([&] { scene.frame(); }));
    await([&] { return state.settleJobs(0); });
    return 0;
}
