// Times the GUI thread's share of the cleanup rows model at the size a large files
// report reaches:
//
//   build/release/bench/app/CleanupRowsBenchmark [items]     (default 100000)
//
// The workspace view model over a cleanup service that answers the files scan with
// `items` items over ten categories (a tenth of them caches), nothing on disk. Each
// step is one GUI-thread call as a screen makes it: the judged report swapped in
// (the longest pass of the event loop until both models show it and the files tab
// has listed its rows and made its texts), a filter switch, a category switch and
// the longest of the files tab's turns after it, a 10,000-item category opened as a
// section, one box, a section's box, "Выбрать доступные", the footer's face.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>

#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/cleanup/CleanupScreenFooter.hpp>
#include <app/state/cleanup/CleanupScreenState.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

#include "CleanupBenchSupport.hpp"

namespace {

using namespace sorvel;
using bench::await;
using bench::milliseconds;
using bench::report;

// The longest pass of the event loop until the files tab has listed its rows and
// made its texts: each of its turns is a pass of its own.
double longestTurnUntilSettled(CleanupScreenState& screen) {
    double longest = 0;
    while (!screen.settle(0)) {
        longest = std::max(longest, milliseconds([] { QCoreApplication::processEvents(); }));
    }
    return longest;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100'000;
    const bench::BenchFolder folder;
    const std::unique_ptr<AppState> appState = bench::benchState(folder, 0);
    const std::unique_ptr<WorkspaceState> workspace = bench::filesWorkspace(*appState, folder, count);
    WorkspaceState& state = *workspace;

    CleanupScreenState screen(state);
    CleanupScreenFooter footer(state);
    CleanupRowsModel sections(state, CleanupScanMode::files, CleanupRowsForm::folderSections);
    std::cout << count << " items\n\n";

    // The report arrives; the view model publishes it, the rows models ask their
    // workers; each answer's delivery swaps it in, and the files tab lists its rows
    // and makes its texts over the next passes. Every pass of the event loop is timed
    // (two answers delivered in one pass count as one step).
    state.startScan(CleanupScanMode::files, {});
    await([&] { return state.report(CleanupScanMode::files) != nullptr; });
    double swap = 0;
    while (!screen.rows()->hasReport() || !sections.hasReport() || !screen.settle(0) || !sections.settle(0)) {
        swap = std::max(swap, milliseconds([] { QCoreApplication::processEvents(); }));
    }
    report("swap in: the judged report, files tab and sections", swap);
    report("filter switch: manual", milliseconds([&] { screen.setFilterValue(1); }));
    report("filter switch: all", milliseconds([&] { screen.setFilterValue(0); }));
    report("category switch (10,000 rows)", milliseconds([&] { screen.setCategoryValue(1); }));
    report("after it: the files tab's turns", longestTurnUntilSettled(screen));
    report("a 10,000-item section opened",
           milliseconds([&] { sections.toggleExpanded(static_cast<int>(CleanupCategory::caches)); }));
    const QString first = sections.data(sections.index(1), CleanupRowsModel::idRole).toString();
    report("one row's box", milliseconds([&] { sections.toggleCleanup(first); }));
    report("a section's box (10,000 rows)",
           milliseconds([&] { sections.toggleSection(static_cast<int>(CleanupCategory::caches)); }));
    report("\"Выбрать доступные\" (10,000 rows)",
           milliseconds([&] { screen.rows()->toggleVisibleCleanup(); }));
    report("section header face after a toggle",
           milliseconds([&] { (void)sections.data(sections.index(0), CleanupRowsModel::boxSymbolRole); }));
    std::cout << "\nfooter: " << footer.size().toStdString() << ", " << footer.count().toStdString() << '\n';
    state.stopScan(CleanupScanMode::files);
    return 0;
}
