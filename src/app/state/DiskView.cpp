#include <app/presentation/DiskPresentation.hpp>
#include <app/state/DiskView.hpp>
#include <app/state/QtStrings.hpp>

namespace sorvel {

DiskView::DiskView(WorkspaceState& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace),
      m_folders(new DiskFolderListModel(DiskFolderListModel::Layout::sidebar, this)),
      m_map(new DiskFolderListModel(DiskFolderListModel::Layout::map, this)),
      m_candidates(new CleanupRowsModel(workspace, CleanupScanMode::disk, CleanupRowsForm::reportRows, this)),
      m_footer(new CleanupScreenFooter(workspace, this)) {
    reportMoved();
    connect(&m_workspace, &WorkspaceState::diskReportChanged, this, &DiskView::reportMoved);
    connect(&m_workspace, &WorkspaceState::diskRootChanged, this, &DiskView::changed);
    connect(&m_workspace, &WorkspaceState::diskScanningChanged, this, &DiskView::changed);
    connect(&m_workspace, &WorkspaceState::reportChanged, this, [this](CleanupScanMode mode) {
        if (mode == CleanupScanMode::disk) {
            emit changed();
        }
    });
}

void DiskView::reportMoved() {
    const std::optional<DiskUsageReport>& report = m_workspace.diskReport();
    static const std::vector<WorkspaceFileItem> none;
    m_folders->setItems(report ? report->items : none);
    m_map->setItems(report ? report->items : none);
    emit changed();
}

QString DiskView::rootPath() const {
    return qString(m_workspace.diskRoot().path());
}

QString DiskView::rootName() const {
    return qString(DiskPresentation::rootName(m_workspace.diskRoot()));
}

QString DiskView::rootDetail() const {
    return qString(DiskPresentation::rootDetail(m_workspace.diskReport()));
}

bool DiskView::scanning() const {
    return m_workspace.diskScanning();
}

bool DiskView::hasReport() const {
    return m_workspace.diskReport().has_value();
}

bool DiskView::hasCleanupReport() const {
    return m_workspace.report(CleanupScanMode::disk) != nullptr;
}

bool DiskView::showsCandidates() const {
    return hasReport() && hasCleanupReport();
}

bool DiskView::noCandidates() const {
    return showsCandidates() && m_workspace.report(CleanupScanMode::disk)->items().empty();
}

QVariantList DiskView::cards() const {
    QVariantList list;
    if (const std::optional<DiskUsageReport>& report = m_workspace.diskReport()) {
        for (const DiskPresentation::Card& card : DiskPresentation::cards(*report)) {
            list.append(QVariantMap{{QStringLiteral("title"), qString(card.title)},
                                    {QStringLiteral("value"), qString(card.value)},
                                    {QStringLiteral("detail"), qString(card.detail)},
                                    {QStringLiteral("accent"), card.accent}});
        }
    }
    return list;
}

QStringList DiskView::warnings() const {
    const std::optional<DiskUsageReport>& report = m_workspace.diskReport();
    return report ? qStringList(report->warnings) : QStringList();
}

void DiskView::analyze() {
    if (!scanning()) {
        m_workspace.startScan(CleanupScanMode::disk, {m_workspace.diskRoot()});
    }
}

void DiskView::stop() {
    m_workspace.stopScan(m_workspace.activeCleanupMode());
}

void DiskView::chooseFolder() {
    m_workspace.chooseDiskRoot();
}

void DiskView::openFolder(int row) {
    if (scanning() || row < 0 || row >= m_folders->rowCount()) {
        return;
    }
    const URL folder = m_folders->item(row).url;
    m_workspace.chooseDiskRoot(folder);
    // The root as the view model took it.
    m_workspace.startScan(CleanupScanMode::disk, {m_workspace.diskRoot()});
}

} // namespace sorvel
