#include <QTimer>
#include <chrono>

#include <app/presentation/DiskPresentation.hpp>
#include <app/state/DiskView.hpp>
#include <app/state/QtStrings.hpp>

namespace sorvel {

namespace {

const std::vector<WorkspaceFileItem>& diskViewItems(const std::optional<DiskUsageReport>& report) {
    static const std::vector<WorkspaceFileItem> none;
    return report ? report->items : none;
}

QVariantList diskViewCards(const std::optional<DiskUsageReport>& report) {
    QVariantList list;
    if (report) {
        for (const DiskPresentation::Card& card : DiskPresentation::cards(*report)) {
            list.append(QVariantMap{{QStringLiteral("title"), qString(card.title)},
                                    {QStringLiteral("value"), qString(card.value)},
                                    {QStringLiteral("detail"), qString(card.detail)},
                                    {QStringLiteral("accent"), card.accent}});
        }
    }
    return list;
}

// The wait between two turns: a timer, not a zero-time call, which the event loop
// would run in the same pass over its posted events as the turn before.
constexpr std::chrono::milliseconds diskViewTurn{1};

} // namespace

DiskView::DiskView(WorkspaceState& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace),
      m_folders(new DiskFolderListModel(DiskFolderListModel::Layout::sidebar, this)),
      m_map(new DiskFolderListModel(DiskFolderListModel::Layout::map, this)),
      m_candidates(new CleanupRowsModel(workspace, CleanupScanMode::disk, CleanupRowsForm::reportRows, this)),
      m_footer(new CleanupScreenFooter(workspace, this)) {
    const auto report = std::make_shared<const std::optional<DiskUsageReport>>(m_workspace.diskReport());
    m_map->setItems(diskViewItems(*report));
    m_folders->setItems(diskViewItems(*report));
    publishReport(m_publication, report);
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
    const std::uint64_t publication = ++m_publication;
    const auto report = std::make_shared<const std::optional<DiskUsageReport>>(m_workspace.diskReport());
    m_map->setItems(diskViewItems(*report));
    // Without a measurement nothing is made: every block goes at once.
    if (!report->has_value()) {
        m_folders->setItems(diskViewItems(*report));
        publishReport(publication, report);
        return;
    }
    QTimer::singleShot(diskViewTurn, this, [this, publication, report] {
        if (publication != m_publication) {
            return;
        }
        m_folders->setItems(diskViewItems(*report));
        QTimer::singleShot(diskViewTurn, this, [this, publication, report] {
            if (publication == m_publication) {
                publishReport(publication, report);
            }
        });
    });
}

void DiskView::publishReport(std::uint64_t publication, Measurement report) {
    m_report = std::move(report);
    m_shownPublication = publication;
    QVariantList cards = diskViewCards(*m_report);
    if (cards != m_cards) {
        m_cards = std::move(cards);
        emit cardsChanged();
    }
    QStringList warnings = *m_report ? qStringList((*m_report)->warnings) : QStringList();
    if (warnings != m_warnings) {
        m_warnings = std::move(warnings);
        emit warningsChanged();
    }
    emit changed();
}

QString DiskView::rootPath() const {
    return qString(m_workspace.diskRoot().path());
}

QString DiskView::rootName() const {
    return qString(DiskPresentation::rootName(m_workspace.diskRoot()));
}

QString DiskView::rootDetail() const {
    return qString(DiskPresentation::rootDetail(*m_report));
}

bool DiskView::scanning() const {
    return m_workspace.diskScanning();
}

bool DiskView::hasReport() const {
    return m_report->has_value();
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
