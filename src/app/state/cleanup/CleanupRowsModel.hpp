#pragma once

// The entries of one manual cleanup list as one flat list model, so that one list
// view with lazily made delegates draws any of them: the files tab's rows of one
// category under its filter, a folder scan's category sections, the smart cleanup's
// page of the items left for the user's choice.
//
// The model reads the mode's keyed report in place. What costs a pass over every
// item — each item's availability and the rows of each category — is made on a
// worker whenever the report or the exclusion rules change; the answer carries the
// generation it was asked with and is dropped when a newer question was asked
// since, so a slow judgement of an old report never replaces a newer one. Until
// the first answer for a report arrives the list shows what it showed before (a
// report taken away empties it at once). The layout (which entries), counts and
// filters are made on the GUI thread from the judged report; every text is made in
// data() when a delegate asks for it.
//
// A new layout moves the list in place: the entries are matched by what they stand
// for (a row by its report row, a warning by its place, a header or a line by its
// category), the ones gone are removed and the new ones inserted in runs, and a kept
// entry is repainted only in the roles whose values moved, so that a view keeps the
// delegates it has made and its place. Only a change scattered over more runs than
// a view takes faster than a new start, or one that keeps no entry at all, resets
// the model (or, in a model that lists in turns, empties it and lists it anew).
//
// A model that lists in turns (the files tab's) gives a list that shows no entry
// (after a scan took the old report away, or when a new layout keeps none of the
// entries shown) only its first few entries in the step that lays it out, and a few
// more on each of the next event-loop turns, then the rest: a view makes the items
// of the entries it shows as they come, so no single step makes a screenful of them.
// Until the last turn `listed` is false, and a view shows none of them.
//
// Boxes never change the selection themselves: they ask the view model with the
// report's rows, and the view model checks again whether each may be selected.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include <app/presentation/cleanup/CleanupListLayout.hpp>
#include <app/presentation/cleanup/CleanupListPresentation.hpp>
#include <app/state/common/Generation.hpp>
#include <app/state/common/Jobs.hpp>
#include <app/state/workspace/KeyedCleanupReport.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel {

class WorkspaceState;

enum class CleanupRowsForm {
    filesTab,       // one category's rows under the filter
    folderSections, // every category as a section
    smartManual,    // the sections of the items a smart cleanup left
    reportRows,     // every row in the report's order, each on its own card
};

// A report with what the worker found for it.
struct JudgedCleanupReport {
    SharedCleanupReport report;
    std::vector<CleanupAvailability> availability;
    CleanupCategoryRows rows;

    CleanupJudgedItems judged() const { return {report->items(), availability}; }
    CleanupLayoutReport layout() const {
        return {judged(), &rows, &report->report().categoryStates, report->report().warnings.size()};
    }
};

class CleanupRowsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // Whether a judged report is shown.
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY judgedChanged)
    // CleanupCategory and CleanupListFilter as their integer values.
    Q_PROPERTY(int category READ categoryValue WRITE setCategoryValue NOTIFY categoryChanged)
    Q_PROPERTY(int filter READ filterValue WRITE setFilterValue NOTIFY filterChanged)
    Q_PROPERTY(bool exactFiles READ exactFiles WRITE setExactFiles NOTIFY exactFilesChanged)
    // Whether any item of the judged report can be selected (the smart cleanup's
    // choice card).
    Q_PROPERTY(bool anySelectable READ anySelectable NOTIFY judgedChanged)
    // CleanupRowsForm as its integer value.
    Q_PROPERTY(int form READ formValue CONSTANT)
    // Whether every entry of the layout is in the list; false while a new list is
    // being listed in turns.
    Q_PROPERTY(bool listed READ listed NOTIFY listedChanged)

public:
    enum Role {
        kindRole = Qt::UserRole + 1, // CleanupEntryKind as "header", "row", "stateReason", …
        categoryRole,                // CleanupCategory's integer value
        idRole,
        nameRole,
        pathRole,
        statusRole,
        statusToneRole, // CleanupTone's integer value
        reasonRole,     // empty when none
        noteRole,       // empty when none
        personalDataRole,
        sizeRole, // of a row: its size; of a header: the measured size of its eligible rows
        boxSymbolRole,
        boxToneRole,
        boxEnabledRole,
        boxLabelRole,
        boxValueRole,
        revealLabelRole,
        dividerRole,
        titleRole, // of a header
        detailRole,
        detailToneRole,
        chevronRole,
        expandLabelRole,
        textRole,        // of a state reason, "nothing found", the empty report note, a warning
        warningPathRole, // of a warning; empty when none
    };
    Q_ENUM(Role)

    CleanupRowsModel(WorkspaceState& state, CleanupScanMode mode, CleanupRowsForm form,
                     QObject* parent = nullptr);
    ~CleanupRowsModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const noexcept { return static_cast<int>(m_entries.size()); }
    bool hasReport() const noexcept { return m_judged.has_value(); }
    bool anySelectable() const;
    CleanupScanMode mode() const noexcept { return m_mode; }
    CleanupRowsForm form() const noexcept { return m_form; }
    CleanupCategory category() const noexcept { return m_category; }
    CleanupListFilter filter() const noexcept { return m_filter; }
    bool exactFiles() const noexcept { return m_exactFiles; }
    void setCategory(CleanupCategory category);
    void setFilter(CleanupListFilter filter);
    void setExactFiles(bool exactFiles);
    // A screen made anew: the first category, every row, no exact files, every
    // category closed.
    Q_INVOKABLE void startFresh();
    bool expanded(CleanupCategory category) const noexcept {
        return m_expanded[static_cast<std::size_t>(category)];
    }

    // The judged report the list shows; none before the first answer and without a report.
    const std::optional<JudgedCleanupReport>& judgedReport() const noexcept { return m_judged; }
    // The entries in the list: while it is being listed, those listed so far.
    const std::vector<CleanupListEntry>& entries() const noexcept { return m_entries; }
    bool listed() const noexcept { return m_heldBack.empty(); }
    // Whether the list holds the whole of `report`, the view model's current one: its
    // judgement in and every entry listed. A screen shows the list, and what it says of
    // the report, only then.
    bool holdsListed(const SharedCleanupReport& report) const noexcept {
        return (!report || (m_judged && m_judged->report == report)) && listed();
    }
    // Whether a list that shows no entry gets a new layout's entries in turns; off
    // unless set.
    void setListsInTurns(bool inTurns) noexcept { m_listsInTurns = inTurns; }
    // The rows of the category that pass the filter (the sections' rows: always
    // the whole category under the filter, open or not).
    std::vector<std::size_t> listedRows(CleanupCategory category) const;

    // The colour pair of a CleanupTone, for the screen's Theme.color.
    Q_INVOKABLE uint toneLight(int tone) const;
    Q_INVOKABLE uint toneDark(int tone) const;

    // The item's box.
    Q_INVOKABLE void toggleCleanup(const QString& id);
    // "Выбрать доступные": the files tab's listed rows.
    Q_INVOKABLE void toggleVisibleCleanup();
    // A section's box: its listed rows.
    Q_INVOKABLE void toggleSection(int category);
    // A section's chevron.
    Q_INVOKABLE void toggleExpanded(int category);
    // The entry of the item's row in the list; -1 when the item is not listed.
    Q_INVOKABLE int entryOfItem(const QString& id) const;

    // Asks the worker now. A change of the report or of the rules asks once the
    // view model's own reaction to it has ended (the rows it excludes are known only
    // then), and several changes at once ask once.
    void judge();

    // A test's seam: the generation of the last question asked of the worker, and
    // the one the shown answer was asked with.
    Generation::Token askedGeneration() const noexcept { return m_generation.current(); }
    Generation::Token shownGeneration() const noexcept { return m_shownGeneration; }
    // A test's seam: runs until the worker's last answer has been taken or dropped
    // and its entries are listed.
    bool settle(int milliseconds);

    int categoryValue() const noexcept { return static_cast<int>(m_category); }
    void setCategoryValue(int category);
    int filterValue() const noexcept { return static_cast<int>(m_filter); }
    void setFilterValue(int filter);
    int formValue() const noexcept { return static_cast<int>(m_form); }

    // The most runs of removed and inserted entries a new layout is moved by in place.
    static constexpr std::size_t maximumRuns = 64;
    // A list listed in turns: the entries of each turn, and the turns of that many
    // before the rest follow at once. Six turns of four cover the files tab of a tall
    // window; a taller one makes its remaining rows' items with the rest.
    static constexpr std::size_t entriesPerTurn = 4;
    static constexpr int listingTurns = 6;

signals:
    void countChanged();
    // A judged report was swapped in or taken away.
    void judgedChanged();
    void categoryChanged();
    void filterChanged();
    void exactFilesChanged();
    void expandedChanged();
    // The selection changed: counts, boxes and sizes of the shown entries.
    void selectionChanged();
    // Entries were removed or inserted in place (a reset is announced by the model's
    // own signal): a view may lay itself out now rather than at its next frame.
    void entriesMoved();
    void listedChanged();

private:
    // What the entries' texts are made from besides the judged report and the selection.
    struct LayoutOptions {
        CleanupListFilter filter = CleanupListFilter::all;
        bool exactFiles = false;
        std::array<bool, cleanupCategoryCount> expanded{};
    };
    // A judged report with the options its entries were laid out with.
    struct View {
        const JudgedCleanupReport& judged;
        const LayoutOptions& options;
    };
    struct Update;
    static constexpr int firstRole = kindRole;
    static constexpr int lastRole = warningPathRole;

    void judgeSoon();
    void accept(Generation::Token token, JudgedCleanupReport judged);
    void relayout();
    // Moves the list to the layout of `next`, which is shown from then on, or of the
    // shown report under the current options when `next` is null.
    void moveTo(std::optional<JudgedCleanupReport>* next);
    std::vector<CleanupListEntry> layoutOf(const JudgedCleanupReport& judged,
                                           const LayoutOptions& options) const;
    Update planUpdate(const std::vector<CleanupListEntry>& entries, const JudgedCleanupReport* judged) const;
    QList<int> movedRoles(const View& before, const CleanupListEntry& was, const View& after,
                          const CleanupListEntry& now) const;
    void resetTo(std::optional<JudgedCleanupReport>* next, std::vector<CleanupListEntry> entries);
    // Empties the list and lists `entries` in turns, from the first turn's entries on.
    void listInTurns(std::optional<JudgedCleanupReport>* next, std::vector<CleanupListEntry> entries);
    void listNextTurn(std::uint64_t listing, int turnsBeforeTheRest);
    // Takes the entries listed so far out of a list still being listed, which shows
    // none of them yet, and stops its turns.
    void dropListing();
    void selectionMoved();
    bool acts() const;
    void toggleRows(const std::vector<std::size_t>& rows);
    bool selectedIn(const JudgedCleanupReport& judged, std::size_t row) const;
    std::vector<std::size_t> listedRowsOf(const View& view, CleanupCategory category) const;
    CleanupSectionFace sectionFaceOf(const View& view, CleanupCategory category) const;
    const CleanupSectionFace& sectionFace(CleanupCategory category) const;
    QVariant entryData(const QModelIndex& index, int role) const;
    // Every role's value of the entry, from firstRole on, as data() would give it.
    std::vector<QVariant> valuesOf(const View& view, const CleanupListEntry& entry) const;
    static QVariant rowData(const CleanupCandidate& item, const CleanupRowFace& face, int role);
    static QVariant headerData(const CleanupSectionFace& face, int role);
    static QVariant noteData(const JudgedCleanupReport& judged, const CleanupListEntry& entry, int role);

    WorkspaceState& m_state;
    const CleanupScanMode m_mode;
    const CleanupRowsForm m_form;
    CleanupCategory m_category = CleanupCategory::caches;
    CleanupListFilter m_filter = CleanupListFilter::all;
    bool m_exactFiles = false;
    std::array<bool, cleanupCategoryCount> m_expanded{};

    std::optional<JudgedCleanupReport> m_judged;
    std::vector<CleanupListEntry> m_entries;
    // The options the entries were laid out with.
    LayoutOptions m_shown;
    Generation m_generation;
    Generation::Token m_shownGeneration = 0;
    bool m_judgePending = false;
    // Made when a delegate first asks, dropped when the selection or the layout moves.
    mutable std::array<std::optional<CleanupSectionFace>, cleanupCategoryCount> m_sectionFaces;
    mutable std::optional<std::pair<std::size_t, CleanupRowFace>> m_rowFace;
    bool m_listsInTurns = false;
    // The layout's entries not yet in the list, in order, after the listed ones.
    std::vector<CleanupListEntry> m_heldBack;
    // Moved by every listing, so that the turns of an older one stop.
    std::uint64_t m_listing = 0;

    // Last: stopped and joined before the judged report goes.
    JobRunner m_jobs;
};

} // namespace sorvel
