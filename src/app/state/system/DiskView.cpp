#include <QSortFilterProxyModel>
#include <QTimer>
#include <chrono>
#include <climits>
#include <cstdint>

#include <app/presentation/system/DiskPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/DiskView.hpp>

namespace sorvel {

namespace {

// The measurement's items, sharing its ownership; none without a measurement.
DiskFolderListModel::Items
diskViewItems(const std::shared_ptr<const std::optional<DiskUsageReport>>& report) {
    if (!report || !report->has_value()) {
        return nullptr;
    }
    return {report, &(*report)->items};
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

// A new sidebar list: rows listed per turn, and the turns before the rest follow
// at once. Three turns of six cover the sidebar of a tall window; a taller one
// makes its remaining rows with the rest.
constexpr std::size_t diskViewRowsPerTurn = 6;
constexpr int diskViewRowTurns = 3;

// The large files' rows are heavier: two per turn, and the rest after a window's
// height of them.
constexpr int diskViewCandidatesPerTurn = 2;
constexpr int diskViewCandidateTurns = 7;

} // namespace

// The first `limit` rows of its source; every row once the limit is lifted.
class DiskView::LeadingRows final : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    int limit() const noexcept { return m_limit; }
    // Before the source makes its rows anew: the proxy filters them when it does.
    void limitQuietly(int limit) noexcept { m_limit = limit; }
    void setLimit(int limit) {
        if (limit != m_limit) {
            m_limit = limit;
            invalidateRowsFilter();
        }
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex&) const override { return sourceRow < m_limit; }

private:
    int m_limit = INT_MAX;
};

DiskView::DiskView(WorkspaceState& workspace, QObject* parent)
    : QObject(parent), m_workspace(workspace),
      m_folders(new DiskFolderListModel(DiskFolderListModel::Layout::sidebar, this)),
      m_map(new DiskFolderListModel(DiskFolderListModel::Layout::map, this)),
      m_candidates(new CleanupRowsModel(workspace, CleanupScanMode::disk, CleanupRowsForm::reportRows, this)),
      m_candidateRows(new LeadingRows(this)), m_footer(new CleanupScreenFooter(workspace, this)) {
    m_candidateRows->setSourceModel(m_candidates);
    // Rows made anew (a reset, or rows into an empty list): listed a few per turn.
    connect(m_candidates, &QAbstractItemModel::modelAboutToBeReset, this, &DiskView::startCandidateListing);
    connect(m_candidates, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        if (m_candidates->rowCount() == 0) {
            startCandidateListing();
        }
    });
    const auto report = std::make_shared<const std::optional<DiskUsageReport>>(m_workspace.diskReport());
    m_map->shareItems(diskViewItems(report));
    m_folders->shareItems(diskViewItems(report));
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
    static const std::vector<WorkspaceFileItem> none;
    const std::uint64_t publication = ++m_publication;
    const std::optional<DiskUsageReport>& measured = m_workspace.diskReport();
    // The map copies its six folders; the screen's own copy of the whole
    // measurement, which the sidebar's rows point into, waits for a turn of its own.
    m_map->setItems(measured ? measured->items : none);
    // Without a measurement nothing is made: every block goes at once.
    if (!measured) {
        m_folders->shareItems(nullptr);
        setFoldersShown(true);
        publishReport(publication, std::make_shared<const std::optional<DiskUsageReport>>());
        return;
    }
    QTimer::singleShot(diskViewTurn, this, [this, publication] {
        if (publication != m_publication) {
            return;
        }
        // Still this publication's measurement: a newer one would have moved it on.
        // The sidebar and the report show the one before until their turns.
        auto report = std::make_shared<const std::optional<DiskUsageReport>>(m_workspace.diskReport());
        QTimer::singleShot(diskViewTurn, this, [this, publication, report = std::move(report)] {
            if (publication == m_publication) {
                listFolders(publication, report);
            }
        });
    });
}

void DiskView::listFolders(std::uint64_t publication, const Measurement& report) {
    // Rows on screen move in place, and their items stay: all of them at once.
    if (m_foldersShown && m_folders->rowCount() > 0) {
        m_folders->shareItems(diskViewItems(report));
        publishReportNextTurn(publication, report);
        return;
    }
    // Hidden before the first of them is made, when some are held back.
    if (DiskPresentation::folders((*report)->items).size() > diskViewRowsPerTurn) {
        setFoldersShown(false);
    }
    m_folders->shareItems(diskViewItems(report), diskViewRowsPerTurn);
    listMoreFolders(publication, report, diskViewRowTurns - 1);
}

void DiskView::listMoreFolders(std::uint64_t publication, const Measurement& report, int turnsBeforeTheRest) {
    if (m_folders->heldBackRows() == 0) {
        setFoldersShown(true);
        publishReportNextTurn(publication, report);
        return;
    }
    QTimer::singleShot(diskViewTurn, this, [this, publication, report, turnsBeforeTheRest] {
        if (publication != m_publication) {
            return;
        }
        m_folders->showMoreRows(turnsBeforeTheRest > 0 ? diskViewRowsPerTurn : SIZE_MAX);
        listMoreFolders(publication, report, turnsBeforeTheRest - 1);
    });
}

void DiskView::publishReportNextTurn(std::uint64_t publication, const Measurement& report) {
    QTimer::singleShot(diskViewTurn, this, [this, publication, report] {
        if (publication == m_publication) {
            publishReport(publication, report);
        }
    });
}

QAbstractItemModel* DiskView::candidateRowsObject() const {
    return m_candidateRows;
}

void DiskView::startCandidateListing() {
    const std::uint64_t listing = ++m_candidateListing;
    m_candidateRows->limitQuietly(diskViewCandidatesPerTurn);
    if (m_candidatesListed) {
        m_candidatesListed = false;
        emit candidatesListedChanged();
    }
    QTimer::singleShot(diskViewTurn, this, [this, listing] { listMoreCandidates(listing); });
}

void DiskView::listMoreCandidates(std::uint64_t listing) {
    if (listing != m_candidateListing) {
        return;
    }
    const int limit = m_candidateRows->limit();
    if (limit >= m_candidates->rowCount()) {
        m_candidateRows->setLimit(INT_MAX);
        m_candidatesListed = true;
        emit candidatesListedChanged();
        return;
    }
    m_candidateRows->setLimit(limit >= diskViewCandidatesPerTurn * diskViewCandidateTurns
                                  ? INT_MAX
                                  : limit + diskViewCandidatesPerTurn);
    QTimer::singleShot(diskViewTurn, this, [this, listing] { listMoreCandidates(listing); });
}

void DiskView::setFoldersShown(bool shown) {
    if (shown != m_foldersShown) {
        m_foldersShown = shown;
        emit foldersShownChanged();
    }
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
