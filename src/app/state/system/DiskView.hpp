#pragma once

// The view model of the disk screen: the chosen folder and its root row, whether a
// scan runs, the measurement's cards and warnings, the measured folders of the
// sidebar and of the map, the large files of the same scan as cleanup rows of the
// disk mode and the face of the cleanup footer under them. Everything is WorkspaceState's: this object reads
// it and calls it. The application makes one beside WorkspaceState.
//
// A new measurement reaches the screen in three event-loop turns, each a frame's
// work at most at thousands of folders: the map's tiles, then the sidebar's rows,
// then the blocks that show the report (root row, cards, warnings, the large
// files). Until the last turn every property still tells the measurement shown
// before, so the screen never mixes the blocks of a new report with an older one.
// A sidebar that had no rows gets its new ones a few per turn, hidden until the
// last of those turns (foldersShown), so that no turn makes more than a few of
// its rows' items and no frame shows a part of the list. The large files' list is
// listed so too (candidateRows, candidatesListed) whenever its rows are made anew.

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <cstdint>
#include <memory>
#include <optional>

#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/cleanup/CleanupScreenFooter.hpp>
#include <app/state/system/DiskFolderListModel.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

class DiskView final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString rootPath READ rootPath NOTIFY changed)
    // The sidebar's root row: the folder's name ("/" for none) and its measured size
    // ("Не проверено" before a report).
    Q_PROPERTY(QString rootName READ rootName NOTIFY changed)
    Q_PROPERTY(QString rootDetail READ rootDetail NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    // The cleanup part of the scan: the footer shows while it is present.
    Q_PROPERTY(bool hasCleanupReport READ hasCleanupReport NOTIFY changed)
    // The large files belong to the report's blocks: both reports are needed.
    Q_PROPERTY(bool showsCandidates READ showsCandidates NOTIFY changed)
    Q_PROPERTY(bool noCandidates READ noCandidates NOTIFY changed)
    // Each {title, value, detail, accent}, in the cards' order; none without a report.
    // Their own signals: a repeater makes its items again at every notification.
    Q_PROPERTY(QVariantList cards READ cards NOTIFY cardsChanged)
    Q_PROPERTY(QStringList warnings READ warnings NOTIFY warningsChanged)
    Q_PROPERTY(sorvel::DiskFolderListModel* folders READ foldersObject CONSTANT)
    // False while the sidebar's rows are still being listed.
    Q_PROPERTY(bool foldersShown READ foldersShown NOTIFY foldersShownChanged)
    Q_PROPERTY(sorvel::DiskFolderListModel* map READ mapObject CONSTANT)
    Q_PROPERTY(sorvel::CleanupRowsModel* candidates READ candidatesObject CONSTANT)
    // The leading rows of `candidates` listed so far: what the screen's list shows.
    Q_PROPERTY(QAbstractItemModel* candidateRows READ candidateRowsObject CONSTANT)
    // False while a new list of large files is still being listed.
    Q_PROPERTY(bool candidatesListed READ candidatesListed NOTIFY candidatesListedChanged)
    // The section's mode is the active one, so the footer acts on the disk mode.
    Q_PROPERTY(sorvel::CleanupScreenFooter* footer READ footerObject CONSTANT)

public:
    explicit DiskView(WorkspaceState& workspace, QObject* parent = nullptr);

    QString rootPath() const;
    QString rootName() const;
    QString rootDetail() const;
    bool scanning() const;
    bool hasReport() const;
    bool hasCleanupReport() const;
    bool showsCandidates() const;
    bool noCandidates() const;
    QVariantList cards() const { return m_cards; }
    QStringList warnings() const { return m_warnings; }
    bool foldersShown() const noexcept { return m_foldersShown; }
    DiskFolderListModel* foldersObject() const { return m_folders; }
    DiskFolderListModel* mapObject() const { return m_map; }
    CleanupRowsModel* candidatesObject() const { return m_candidates; }
    QAbstractItemModel* candidateRowsObject() const;
    bool candidatesListed() const noexcept { return m_candidatesListed; }
    CleanupScreenFooter* footerObject() const { return m_footer; }
    DiskFolderListModel& folders() noexcept { return *m_folders; }
    DiskFolderListModel& map() noexcept { return *m_map; }
    CleanupRowsModel& candidates() noexcept { return *m_candidates; }

    // "Анализировать": a scan of the folder chosen now; nothing while one runs.
    Q_INVOKABLE void analyze();
    // "Остановить": the scan of the section's mode.
    Q_INVOKABLE void stop();
    // "Выбрать папку…": the chooser; a chosen folder stops a running scan.
    Q_INVOKABLE void chooseFolder();
    // A folder row of the sidebar: that folder becomes the root and is scanned at
    // once; nothing while a scan runs.
    Q_INVOKABLE void openFolder(int row);

    // Whether a measurement or a list of rows is still on its way to the screen
    // (between its turns).
    bool publishing() const noexcept {
        return m_shownPublication != m_publication || !m_foldersShown || !m_candidatesListed;
    }

signals:
    void changed();
    void cardsChanged();
    void warningsChanged();
    void foldersShownChanged();
    void candidatesListedChanged();

private:
    using Measurement = std::shared_ptr<const std::optional<DiskUsageReport>>;

    void reportMoved();
    void listFolders(std::uint64_t publication, const Measurement& report);
    void listMoreFolders(std::uint64_t publication, const Measurement& report, int turnsBeforeTheRest);
    void publishReportNextTurn(std::uint64_t publication, const Measurement& report);
    void publishReport(std::uint64_t publication, Measurement report);
    void setFoldersShown(bool shown);
    void startCandidateListing();
    void listMoreCandidates(std::uint64_t listing);

    WorkspaceState& m_workspace;
    // The measurement the screen shows.
    Measurement m_report;
    // Moved by every new measurement, so that the turns of an older one stop.
    std::uint64_t m_publication = 0;
    std::uint64_t m_shownPublication = 0;
    QVariantList m_cards;
    QStringList m_warnings;
    bool m_foldersShown = true;
    DiskFolderListModel* m_folders = nullptr;
    DiskFolderListModel* m_map = nullptr;
    CleanupRowsModel* m_candidates = nullptr;
    class LeadingRows;
    LeadingRows* m_candidateRows = nullptr;
    bool m_candidatesListed = true;
    // Moved by every new list of candidates, so that the turns of an older one stop.
    std::uint64_t m_candidateListing = 0;
    CleanupScreenFooter* m_footer = nullptr;
};

} // namespace sorvel
