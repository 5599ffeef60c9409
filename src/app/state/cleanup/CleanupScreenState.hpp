#pragma once

// The files tab's own state beside the workspace view model: the category the user
// opened and the list filter (both live as long as the tab is on screen and survive
// a new report), the tab's rows as one CleanupRowsModel, and every text of the
// category column and of the detail pane above the rows, so that a screen reads them
// without deriving anything. They are made again in three groups — the column, the
// category's pane, the list's filter line — each only when what it is made from
// moved (the judged report or the scan: all three; the category: all three; the
// filter: the filter line), and each group's signal fires only when one of its
// values changed: a filter switch over 10,000 rows neither recounts the category's
// summary nor makes the screen rebuild its column.
//
// The category and the filter are written through the rows model; their signals
// fire on every assignment.
//
// A new report reaches the pane over several steps: judged on the rows model's
// worker, its rows listed a few per turn, its texts a group per turn. Until all of
// that is in, `listShown` is false and the screen shows neither the rows, nor the
// note under them, nor the report's blocks above them, so that no frame shows a
// part of the list or the counts of another list. A list started over (another
// category) is hidden so until its rows are in.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>
#include <span>

#include <app/state/cleanup/CleanupColumnRows.hpp>
#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <core/progress/CleanupScanProgress.hpp>

namespace sorvel {

class WorkspaceState;

class CleanupScreenState final : public QObject {
    Q_OBJECT
    Q_PROPERTY(sorvel::CleanupRowsModel* rows READ rows CONSTANT)
    Q_PROPERTY(int category READ categoryValue WRITE setCategoryValue NOTIFY categoryChanged)
    Q_PROPERTY(int filter READ filterValue WRITE setFilterValue NOTIFY filterChanged)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY columnChanged)
    Q_PROPERTY(bool scanning READ scanning NOTIFY columnChanged)
    // Of the category column: one row per category, shown or not.
    Q_PROPERTY(sorvel::CleanupColumnRows* categoryRows READ categoryRows CONSTANT)
    // {category, title, symbol, size, selected} per shown category.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY columnChanged)
    Q_PROPERTY(QString checkedLine READ checkedLine NOTIFY columnChanged)
    Q_PROPERTY(QString scanButtonText READ scanButtonText NOTIFY columnChanged)
    // Of the detail pane.
    Q_PROPERTY(QString title READ title NOTIFY paneChanged)
    // {title, count, size} of "Рекомендовано" and "Требуют вашего выбора".
    Q_PROPERTY(QVariantList summaryLines READ summaryLines NOTIFY paneChanged)
    // {title, explanation, detail} per selection reason.
    Q_PROPERTY(QVariantList selectionReasons READ selectionReasons NOTIFY paneChanged)
    Q_PROPERTY(QString skippedLine READ skippedLine NOTIFY paneChanged)
    Q_PROPERTY(QString coverageNote READ coverageNote NOTIFY paneChanged)
    // {text, target} of the two filter buttons.
    Q_PROPERTY(QVariantList filterButtons READ filterButtons NOTIFY listFacesChanged)
    // {title, line} per skip reason; only under the skipped filter.
    Q_PROPERTY(QVariantList skipReasons READ skipReasons NOTIFY listFacesChanged)
    Q_PROPERTY(QString shownCountLine READ shownCountLine NOTIFY listFacesChanged)
    Q_PROPERTY(bool selectListedEnabled READ selectListedEnabled NOTIFY listFacesChanged)
    // The scan's progress card: {title, category, path, pathLabel, checks, found,
    // recheckHint, closingNote}; an absent line is an empty text.
    Q_PROPERTY(QVariantMap progress READ progress NOTIFY progressChanged)
    // Whether the rows, the note under them and the report's blocks are shown.
    Q_PROPERTY(bool listShown READ listShown NOTIFY listShownChanged)

public:
    CleanupScreenState(WorkspaceState& state, QObject* parent = nullptr);

    CleanupRowsModel* rows() noexcept { return &m_rows; }
    int categoryValue() const noexcept { return m_rows.categoryValue(); }
    void setCategoryValue(int category) { m_rows.setCategoryValue(category); }
    int filterValue() const noexcept { return m_rows.filterValue(); }
    void setFilterValue(int filter) { m_rows.setFilterValue(filter); }
    bool hasReport() const noexcept { return m_hasReport; }
    bool scanning() const noexcept { return m_scanning; }
    CleanupColumnRows* categoryRows() noexcept { return &m_categoryRows; }
    QVariantList categories() const { return m_categoryRows.shownFaces(); }
    const QString& checkedLine() const noexcept { return m_checkedLine; }
    const QString& scanButtonText() const noexcept { return m_scanButtonText; }
    const QString& title() const noexcept { return m_title; }
    const QVariantList& summaryLines() const noexcept { return m_summaryLines; }
    const QVariantList& selectionReasons() const noexcept { return m_selectionReasons; }
    const QString& skippedLine() const noexcept { return m_skippedLine; }
    const QString& coverageNote() const noexcept { return m_coverageNote; }
    const QVariantList& filterButtons() const noexcept { return m_filterButtons; }
    const QVariantList& skipReasons() const noexcept { return m_skipReasons; }
    const QString& shownCountLine() const noexcept { return m_shownCountLine; }
    bool selectListedEnabled() const noexcept { return m_selectListedEnabled; }
    const QVariantMap& progress() const noexcept { return m_progress; }
    bool listShown() const noexcept { return m_listShown; }
    // The card of any scan, or of the file-access check alone (`accessOnly`).
    static QVariantMap progressFace(const std::optional<CleanupScanProgress>& progress, bool accessOnly);
    // {title, explanation, detail} per selection reason of the rows.
    static QVariantList selectionReasonFaces(const CleanupJudgedItems& items,
                                             std::span<const std::size_t> rows, const CleanupSizeTree& sizes);
    // {title, line} per skip reason of the rows, largest first, at most `limit`.
    static QVariantList skipReasonFaces(const CleanupJudgedItems& items, std::span<const std::size_t> rows,
                                        const CleanupSizeTree& sizes,
                                        std::optional<std::size_t> limit = std::nullopt);

    // A test's seam: runs until the rows model's worker has answered and the texts
    // have followed it.
    bool settle(int milliseconds);

    // The tab was made anew: the first category and every row.
    Q_INVOKABLE void startFresh() { m_rows.startFresh(); }
    // Both scan buttons: the file-access check, then the files scan.
    Q_INVOKABLE void scan();
    // "Остановить": the active mode's scan.
    Q_INVOKABLE void stop();

signals:
    void categoryChanged();
    void filterChanged();
    // The category column's values.
    void columnChanged();
    // The pane's title, summary, selection reasons, skipped line and coverage note.
    void paneChanged();
    // The filter buttons, skip reasons, shown count and "Выбрать доступные".
    void listFacesChanged();
    void progressChanged();
    void listShownChanged();

private:
    // The groups made again: all of them, or only the filter line.
    enum class Refresh { all, filterLine };
    void refresh(Refresh what);
    // Makes the first stale group again on the next pass of the event loop, then
    // the next one on the pass after it.
    void refreshNextGroupSoon();
    bool refreshColumn();
    bool refreshPane();
    bool refreshFilterLine();
    // Hides the list while a report waits for its rows or a list is being listed,
    // and shows it once neither holds and every text follows the report shown.
    void followList();

    WorkspaceState& m_state;
    CleanupRowsModel m_rows;
    static constexpr unsigned paneGroup = 1;
    static constexpr unsigned filterLineGroup = 2;
    static constexpr unsigned columnGroup = 4;
    static constexpr unsigned allGroups = paneGroup | filterLineGroup | columnGroup;
    // The groups a newly judged report has left to make again.
    unsigned m_staleGroups = 0;
    bool m_groupStepPending = false;
    bool m_hasReport = false;
    bool m_scanning = false;
    CleanupColumnRows m_categoryRows;
    // The column's faces of the judged report, none selected, and the generation
    // of the judged report they were made for.
    CleanupColumnFaces m_judgedColumn{};
    std::optional<Generation::Token> m_judgedColumnOf;
    QString m_checkedLine;
    QString m_scanButtonText;
    QString m_title;
    QVariantList m_summaryLines;
    QVariantList m_selectionReasons;
    QString m_skippedLine;
    QString m_coverageNote;
    QVariantList m_filterButtons;
    QVariantList m_skipReasons;
    QString m_shownCountLine;
    bool m_selectListedEnabled = false;
    QVariantMap m_progress;
    bool m_listShown = true;
};

} // namespace sorvel
