/*
 * Scans the listed applications for related files one after another in the background and keeps
 * each report under the application's id. refreshMeasurements fixes an order and starts a chain;
 * measureNext runs one scan, and its callback stores the report through storeReport and calls
 * measureNext for the next position. The token, the stop source and the shown module together
 * decide whether a callback may still touch the state.
 */
#include <algorithm>
#include <numeric>

#include <app/state/uninstaller/AppState.hpp>
#include <app/state/uninstaller/RelatedFileListModel.hpp>

namespace sorvel {

void AppState::refreshMeasurements() {
    if (m_measurementTask) {
        m_measurementTask->request_stop();
    }
    // Renewed before the early return, so a callback of the previous run counts as stale even when
    // no new run starts.
    const Generation::Token token = m_generation.renew();
    if (m_module != Module::applications || m_loading) {
        // A running module load measures once it has published its inventory.
        return;
    }
    m_measurementTask = std::stop_source();
    // The selected application first, the others in the order of the list.
    auto order = std::make_shared<std::vector<int>>(m_applications.records->size());
    std::iota(order->begin(), order->end(), 0);
    if (m_selectedID) {
        // With records A, B, C, D and C selected, the order becomes 2, 0, 1, 3.
        std::ranges::stable_partition(*order, [this](int index) {
            return (*m_applications.records)[static_cast<std::size_t>(index)].id == *m_selectedID;
        });
    }
    measureNext(token, *m_measurementTask, m_applications.records, std::move(order), 0);
}

bool AppState::measurementIsStale(Generation::Token token, const std::stop_source& task) const {
    return task.stop_requested() || !m_generation.isCurrent(token) || m_module != Module::applications;
}

void AppState::measureNext(Generation::Token token, const std::stop_source& task, Applications apps,
                           std::shared_ptr<const std::vector<int>> order, std::size_t next) {
    for (; next < order->size(); ++next) {
        if (measurementIsStale(token, task)) {
            return;
        }
        const ApplicationRecord& application = (*apps)[static_cast<std::size_t>((*order)[next])];
        if (m_reports.contains(application.id)) {
            continue;
        }
        // Both closures hold apps, which keeps the record behind the application reference alive
        // if the list is replaced meanwhile.
        m_jobs.run(
            task,
            [scanner = m_scanner, apps, &application](std::stop_token stop) {
                return scanner->scanRelatedFiles(application, stop);
            },
            [this, token, task, apps, order, next, &application](JobOutcome<RelatedFilesReport> report) {
                if (!report || measurementIsStale(token, task)) {
                    return;
                }
                // Stored first, because the next line reads the report back from m_reports.
                storeReport(application.id, std::move(*report));
                initializeSelection(application.id, m_reports.at(application.id)->candidates);
                measureNext(token, task, apps, order, next + 1);
            });
        return;
    }
}

void AppState::storeReport(const std::string& id, RelatedFilesReport report) {
    m_reports.insert_or_assign(id, sharedObject<RelatedFilesReport>(std::move(report)));
    emit reportsChanged();
    if (const auto found = m_applications.index.find(id); found != m_applications.index.end()) {
        m_appTotals[static_cast<std::size_t>(found->second)] = total(m_reports.at(id)->candidates);
        reportArrived(found->second);
    }
    if (m_selectedID == id) {
        rebuildRelatedFiles();
    }
}

} // namespace sorvel
