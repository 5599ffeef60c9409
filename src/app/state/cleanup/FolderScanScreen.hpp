#pragma once

// The clean section's screen state beside the workspace view model, made by the
// screen each time the section is entered: the routing of the clean tabs, and the
// folder-scan screen of the projects and installers tabs with its two switches
// (the list filter and the exact-files switch, shared by both tabs and handed to
// both tabs' rows models), the rows of the tab shown, the footer's face, and every
// text of the screen above the rows, made again in one pass whenever the tab, the
// judged report, a scan, a folder or a switch changes.
//
// A newly judged report reaches the screen over several steps: its sections listed a
// few per turn by the rows model, its texts a group per turn from the one after the
// step that swapped it in. Until all of that is in, `listShown` is false and the screen shows
// neither the sections, nor the report's blocks above them, nor the notes and the
// footer under them, so that no frame shows a part of the list or the counts of
// another report. A report taken away is told at once.
//
// QML makes it and gives it the workspace view model; until then it shows nothing.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <memory>
#include <optional>

#include <app/presentation/cleanup/FolderScanPresentation.hpp>
#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/cleanup/CleanupScreenFooter.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

class WorkspaceState;

class FolderScanScreen : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* workspace READ workspaceObject WRITE setWorkspace NOTIFY workspaceChanged)
    // CleanScreenRoute as its integer value: 0 smart, 1 files, 2 a folder scan.
    Q_PROPERTY(int route READ route NOTIFY facesChanged)
    // The rows of the folder tab shown (the projects' while another tab shows).
    Q_PROPERTY(sorvel::CleanupRowsModel* rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(sorvel::CleanupScreenFooter* footer READ footer NOTIFY workspaceChanged)
    // CleanupListFilter as its integer value.
    Q_PROPERTY(int filter READ filterValue WRITE setFilterValue NOTIFY filtersChanged)
    Q_PROPERTY(bool exactFiles READ exactFiles WRITE setExactFiles NOTIFY filtersChanged)
    Q_PROPERTY(QString title READ title NOTIFY facesChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY facesChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY facesChanged)
    Q_PROPERTY(QString scanButtonText READ scanButtonText NOTIFY facesChanged)
    Q_PROPERTY(bool scanButtonPrimary READ scanButtonPrimary NOTIFY facesChanged)
    Q_PROPERTY(QString rootTitle READ rootTitle NOTIFY facesChanged)
    Q_PROPERTY(QString chooseLabel READ chooseLabel NOTIFY facesChanged)
    Q_PROPERTY(QStringList roots READ roots NOTIFY facesChanged)
    Q_PROPERTY(QString rootNote READ rootNote NOTIFY facesChanged)
    // {title, value, detail, tone (CleanupTone's value, -1: the card's own)} of the three cards.
    Q_PROPERTY(QVariantList summaryCards READ summaryCards NOTIFY facesChanged)
    // {title, explanation, detail} per selection reason.
    Q_PROPERTY(QVariantList selectionReasons READ selectionReasons NOTIFY facesChanged)
    Q_PROPERTY(QString coverageNote READ coverageNote NOTIFY facesChanged)
    Q_PROPERTY(bool showsReasons READ showsReasons NOTIFY facesChanged)
    // {title, line}: the three largest skip reasons, and under the skipped filter all.
    Q_PROPERTY(QVariantList reasonLines READ reasonLines NOTIFY facesChanged)
    Q_PROPERTY(QVariantList allReasonLines READ allReasonLines NOTIFY facesChanged)
    // {text, action (FolderFilterAction's value)} of the three filter buttons.
    Q_PROPERTY(QVariantList filterButtons READ filterButtons NOTIFY facesChanged)
    Q_PROPERTY(QString filterNote READ filterNote NOTIFY facesChanged)
    Q_PROPERTY(QString emptyFilterLine READ emptyFilterLine NOTIFY facesChanged)
    // The scan's progress card, as CleanupScreenState::progressFace makes it.
    Q_PROPERTY(QVariantMap progress READ progress NOTIFY progressChanged)
    // Whether the sections, the report's blocks and what is under them are shown.
    Q_PROPERTY(bool listShown READ listShown NOTIFY listShownChanged)

public:
    explicit FolderScanScreen(QObject* parent = nullptr);
    ~FolderScanScreen() override;

    QObject* workspaceObject() const;
    void setWorkspace(QObject* workspace);
    void setWorkspace(WorkspaceState* workspace);

    int route() const noexcept { return static_cast<int>(m_route); }
    CleanupRowsModel* rows() const noexcept;
    CleanupRowsModel* rows(CleanupScanMode mode) const noexcept;
    CleanupScreenFooter* footer() const noexcept { return m_footer.get(); }
    const FolderScanFilters& filters() const noexcept { return m_filters; }
    int filterValue() const noexcept { return static_cast<int>(m_filters.filter); }
    void setFilterValue(int filter);
    bool exactFiles() const noexcept { return m_filters.exactFiles; }
    void setExactFiles(bool exactFiles);
    const QString& title() const noexcept { return m_title; }
    bool scanning() const noexcept { return m_scanning; }
    bool hasReport() const noexcept { return m_hasReport; }
    const QString& scanButtonText() const noexcept { return m_scanButtonText; }
    bool scanButtonPrimary() const noexcept { return m_scanButtonPrimary; }
    const QString& rootTitle() const noexcept { return m_rootTitle; }
    const QString& chooseLabel() const noexcept { return m_chooseLabel; }
    const QStringList& roots() const noexcept { return m_roots; }
    const QString& rootNote() const noexcept { return m_rootNote; }
    const QVariantList& summaryCards() const noexcept { return m_summaryCards; }
    const QVariantList& selectionReasons() const noexcept { return m_selectionReasons; }
    const QString& coverageNote() const noexcept { return m_coverageNote; }
    bool showsReasons() const noexcept { return m_showsReasons; }
    const QVariantList& reasonLines() const noexcept { return m_reasonLines; }
    const QVariantList& allReasonLines() const noexcept { return m_allReasonLines; }
    const QVariantList& filterButtons() const noexcept { return m_filterButtons; }
    const QString& filterNote() const noexcept { return m_filterNote; }
    const QString& emptyFilterLine() const noexcept { return m_emptyFilterLine; }
    const QVariantMap& progress() const noexcept { return m_progress; }
    bool listShown() const noexcept { return m_listShown; }
    // A test's seam: runs until the rows shown are judged and listed and the texts
    // of their report are made.
    bool settle(int milliseconds);

    // "Проверить": the tab's folder scan (the view model asks for a folder first).
    Q_INVOKABLE void scan();
    // "Остановить": the tab's scan.
    Q_INVOKABLE void stop();
    // The folder block's button: the view model's folder chooser for the tab.
    Q_INVOKABLE void chooseFolder();
    // A filter button (FolderFilterAction's value).
    Q_INVOKABLE void press(int action);
    // "Все причины пропусков".
    Q_INVOKABLE void showAllReasons();

signals:
    void workspaceChanged();
    void rowsChanged();
    void filtersChanged();
    void facesChanged();
    void progressChanged();
    void listShownChanged();

private:
    std::optional<FolderScanTab> tab() const;
    void setFilters(FolderScanFilters filters);
    // The tab, its folder and its scan.
    void refresh();
    struct ReportTexts;
    // What the judged report of the tab shown gives: made once per report. A pending
    // turn of an older report is dropped.
    void refreshReport();
    // The same a group per event-loop turn from the next one on, so that neither the
    // step that swapped the report in nor any other makes all of its texts; they are
    // published together on the last turn.
    void refreshReportSoon();
    void makeReportGroupSoon(std::uint64_t turn, std::shared_ptr<ReportTexts> texts, int group);
    // One pass over the judged report's items: the cards, the selection reasons, the
    // coverage note or the skip reasons.
    void makeReportGroup(ReportTexts& texts, int group) const;
    void publishReport(bool hasReport, ReportTexts texts);
    // Hides the list while a report waits for its rows, its rows are being listed, or
    // (for a list that was hidden) its texts are to come; shows it once none holds.
    void followList();
    // What the switches change, from the report's counts.
    void refreshFilters();
    // The first showing of the tab's judged report (the tab entered, or another
    // report judged) opens it on what was found (openedFilters).
    void openOnFound();
    void refreshProgress();

    QPointer<WorkspaceState> m_workspace;
    std::unique_ptr<CleanupRowsModel> m_projects;
    std::unique_ptr<CleanupRowsModel> m_installers;
    std::unique_ptr<CleanupScreenFooter> m_footer;
    FolderScanFilters m_filters;
    CleanScreenRoute m_route = CleanScreenRoute::smart;
    CleanupScanMode m_shownMode = CleanupScanMode::projects;
    QString m_title;
    bool m_scanning = false;
    bool m_hasReport = false;
    QString m_scanButtonText;
    bool m_scanButtonPrimary = true;
    QString m_rootTitle;
    QString m_chooseLabel;
    QStringList m_roots;
    QString m_rootNote;
    struct Counts {
        std::size_t items = 0;
        std::size_t manual = 0;
        std::size_t skipped = 0;
    };
    Counts m_counts;
    QVariantList m_reasons;
    QVariantList m_summaryCards;
    QVariantList m_selectionReasons;
    QString m_coverageNote;
    bool m_showsReasons = false;
    QVariantList m_reasonLines;
    QVariantList m_allReasonLines;
    QVariantList m_filterButtons;
    QString m_filterNote;
    QString m_emptyFilterLine;
    QVariantMap m_progress;
    // Moved by every making of the report's texts, so that older turns stop.
    std::uint64_t m_reportTurn = 0;
    bool m_reportPending = false;
    bool m_listShown = true;
    // The report the shown tab was last opened on.
    std::optional<UUID> m_openedReport;
};

} // namespace sorvel
