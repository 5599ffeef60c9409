/*
 * Lists one scan mode's cleanup report for a view, each entry with the texts, tones and checkbox
 * values a delegate shows. A changed report or rule leads to judge(), where a worker finds the
 * availability of the items; accept() passes the result to moveTo(), which brings m_judged,
 * m_entries and m_shown to it and tells the view what moved. A new filter, category or expansion
 * goes the same way through relayout(), with the report kept. data() reads this state through two
 * caches of made faces, which must be dropped when the report, the options or the selection move.
 * The selection itself lives in WorkspaceState: toggles are passed to it, and its signal repaints
 * the boxes.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <algorithm>
#include <utility>

#include <app/state/cleanup/CleanupRowsModel.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

namespace {

constexpr std::string_view emptyReportNote =
    "Подходящих файлов не найдено. Недоступные области и причины пропусков приведены в отчёте.";

std::string_view kindName(CleanupEntryKind kind) {
    switch (kind) {
    case CleanupEntryKind::header:
        return "header";
    case CleanupEntryKind::row:
        return "row";
    case CleanupEntryKind::stateReason:
        return "stateReason";
    case CleanupEntryKind::nothingFound:
        return "nothingFound";
    case CleanupEntryKind::emptyReport:
        return "emptyReport";
    case CleanupEntryKind::warning:
        return "warning";
    }
    // A new kind needs its case above: reaching this point is undefined behaviour, not an empty
    // name.
    std::unreachable();
}

// The tone roles give out plain numbers; toneLight() and toneDark() take the same numbers back and
// cast them to the enum again.
int toneValue(CleanupTone tone) {
    return static_cast<int>(tone);
}

// Every role of every entry has a value of its type, so that one delegate with
// required properties takes any entry.
QVariant entryDefault(int role) {
    switch (role) {
    case CleanupRowsModel::personalDataRole:
    case CleanupRowsModel::boxEnabledRole:
    case CleanupRowsModel::dividerRole:
        return false;
    case CleanupRowsModel::statusToneRole:
    case CleanupRowsModel::boxToneRole:
    case CleanupRowsModel::detailToneRole:
    case CleanupRowsModel::categoryRole:
        return 0;
    // Also the answer for roles this model does not define, such as Qt::DisplayRole: an empty
    // string, not an invalid value.
    default:
        return QString();
    }
}

} // namespace

CleanupRowsModel::CleanupRowsModel(WorkspaceState& state, CleanupScanMode mode, CleanupRowsForm form,
                                   QObject* parent)
    : QAbstractListModel(parent), m_state(state), m_mode(mode), m_form(form), m_jobs(*this, 1) {
    connect(&m_state, &WorkspaceState::reportChanged, this, [this](CleanupScanMode changed) {
        if (changed == m_mode) {
            // A report taken away empties the list at once.
            if (m_state.report(m_mode)) {
                // Queued, so that a report and a rule change arriving in the same turn are judged
                // once.
                judgeSoon();
            } else {
                // With no report judge() starts no job, so the list is empty by the time this
                // handler returns. It also clears the pending flag, which turns a call queued
                // earlier into a no-op.
                judge();
            }
        }
    });
    connect(&m_state, &WorkspaceState::cleanupSelectionChanged, this, [this](CleanupScanMode changed) {
        if (changed == m_mode) {
            selectionMoved();
        }
    });
    // The rules decide every item's availability.
    connect(&m_state, &WorkspaceState::exclusionsChanged, this, &CleanupRowsModel::judgeSoon);
    // Whether the rules are ready or being saved is an input of each item's availability too, so
    // both signals judge the report again.
    connect(&m_state, &WorkspaceState::exclusionsReadyChanged, this, &CleanupRowsModel::judgeSoon);
    connect(&m_state, &WorkspaceState::exclusionsSavingChanged, this, &CleanupRowsModel::judgeSoon);
    // A report that was there before the model sends no signal for it, so it is judged here.
    judge();
}

CleanupRowsModel::~CleanupRowsModel() = default;

uint CleanupRowsModel::toneLight(int tone) const {
    return tonePair(static_cast<CleanupTone>(tone)).light;
}

uint CleanupRowsModel::toneDark(int tone) const {
    return tonePair(static_cast<CleanupTone>(tone)).dark;
}

// Gathers requests: the first one queues a call and sets the flag, and the rest return until
// judge() clears it. Three signals in a row thus copy the inputs and start a job once, with the
// state as it is when the call runs.
void CleanupRowsModel::judgeSoon() {
    if (m_judgePending) {
        return;
    }
    m_judgePending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct judge() may have run since this was queued; it has already taken the newest
            // state.
            if (m_judgePending) {
                judge();
            }
        },
        Qt::QueuedConnection);
}

void CleanupRowsModel::judge() {
    m_judgePending = false;
    // Renewed before the report is looked at, so that a job still running is outdated even when
    // there is no report now. Otherwise its late result would fill the emptied list again.
    const Generation::Token token = m_generation.renew();
    const SharedCleanupReport& report = m_state.report(m_mode);
    if (!report) {
        m_shownGeneration = token;
        if (m_judged) {
            // A pointer to an empty optional tells moveTo() to drop the report, while a null
            // pointer would tell it to keep the present one.
            std::optional<JudgedCleanupReport> none;
            moveTo(&none);
            emit judgedChanged();
        }
        return;
    }
    // What the worker needs is copied here: the rules and the view model's own
    // answer per row of whether a rule covers it, so that the model and the view
    // model's selection checks agree row for row.
    std::vector<std::uint8_t> excluded(report->items().size());
    // Asked here and not in the job, so the worker reads its captures and leaves the state object
    // alone.
    for (std::size_t row = 0; row < excluded.size(); ++row) {
        excluded[row] = m_state.isExcluded(m_mode, row) ? 1 : 0;
    }
    // The report variable is a reference to what the state holds, but the capture by value copies
    // what it refers to. The job therefore finishes with the report it began with, even if the
    // state has moved to another meanwhile.
    m_jobs.run(
        std::stop_source(),
        [report, excluded = std::move(excluded), rules = m_state.exclusions(),
         saving = m_state.exclusionsSaving(), ready = m_state.exclusionsReady()](std::stop_token) {
            const CleanupAvailabilityInputs inputs{saving, ready, report->report().scope, rules};
            JudgedCleanupReport judged{report, {}, cleanupCategoryRows(report->items())};
            judged.availability.reserve(report->items().size());
            for (std::size_t row = 0; row < report->items().size(); ++row) {
                // One answer per item, in item order: the rest of the model uses the same row
                // number for items() and availability, so no item may be skipped here.
                judged.availability.push_back(
                    cleanupAvailability(report->items()[row], inputs, excluded[row] != 0));
            }
            return judged;
        },
        [this, token](JobOutcome<JudgedCleanupReport> judged) {
            // Without a result the list stays as it was. An outdated result is dropped because a
            // newer judge() has run: if report B replaces A while A is being judged, B's renewal
            // makes A's token stale, and A's rows are not shown.
            if (!judged || !m_generation.isCurrent(token)) {
                return;
            }
            accept(token, std::move(*judged));
        });
}

void CleanupRowsModel::accept(Generation::Token token, JudgedCleanupReport judged) {
    m_shownGeneration = token;
    std::optional<JudgedCleanupReport> next(std::move(judged));
    // The result is passed beside m_judged and not stored in it first: moveTo() compares the two
    // to find the entries that stay, and moves the new one in itself.
    moveTo(&next);
    emit judgedChanged();
}

// Lays the same report out again. Without a report the new layout is empty, so this may be called
// at any time.
void CleanupRowsModel::relayout() {
    moveTo(nullptr);
}

// The options come as an argument, but the category of the files tab is read from the member, so
// it has to be set before a relayout. The files tab uses neither exactFiles nor expanded, and the
// report rows use none of the options; the setters rely on the former when they skip a relayout.
std::vector<CleanupListEntry> CleanupRowsModel::layoutOf(const JudgedCleanupReport& judged,
                                                         const LayoutOptions& options) const {
    const CleanupLayoutReport layout = judged.layout();
    if (m_form == CleanupRowsForm::filesTab) {
        return filesTabLayout(layout, m_category, options.filter);
    }
    if (m_form == CleanupRowsForm::reportRows) {
        return reportRowsLayout(layout);
    }
    return sectionsLayout(layout,
                          m_form == CleanupRowsForm::smartManual ? CleanupSectionsForm::smartManual
                                                                 : CleanupSectionsForm::folderScan,
                          {options.filter, options.exactFiles, options.expanded});
}

void CleanupRowsModel::selectionMoved() {
    // Both caches hold box values made from the old selection. They go before the signal, since a
    // view may read the roles again while it is being emitted.
    m_sectionFaces = {};
    m_rowFace.reset();
    if (!m_entries.empty()) {
        // The state's signal names no rows, so the whole list is announced, but with just the
        // roles a selection can move. A role that comes to depend on the selection has to be added
        // here, or views keep its old value. Entries held back for later turns are not in count()
        // and read the selection once they are in.
        emit dataChanged(index(0), index(count() - 1),
                         {boxSymbolRole, boxToneRole, boxEnabledRole, boxValueRole, detailRole, sizeRole});
    }
    emit selectionChanged();
}

void CleanupRowsModel::setCategory(CleanupCategory category) {
    // Every assignment is announced; the list is laid out again only on a change.
    const bool moved = category != m_category;
    m_category = category;
    if (moved && m_form == CleanupRowsForm::filesTab) {
        relayout();
    }
    emit categoryChanged();
}

void CleanupRowsModel::setFilter(CleanupListFilter filter) {
    const bool moved = filter != m_filter;
    // Stored before the relayout, which reads the member. m_shown keeps the old filter until
    // moveTo() has compared the two.
    m_filter = filter;
    if (moved) {
        relayout();
    }
    emit filterChanged();
}

void CleanupRowsModel::setExactFiles(bool exactFiles) {
    const bool moved = exactFiles != m_exactFiles;
    m_exactFiles = exactFiles;
    if (moved && m_form != CleanupRowsForm::filesTab) {
        relayout();
    }
    emit exactFilesChanged();
}

void CleanupRowsModel::startFresh() {
    const bool moved = m_category != CleanupCategory::caches || m_filter != CleanupListFilter::all ||
                       m_exactFiles || std::ranges::any_of(m_expanded, [](bool open) { return open; });
    // All four values are set before one relayout; going through the setters could lay the list
    // out and move the view several times over.
    m_category = CleanupCategory::caches;
    m_filter = CleanupListFilter::all;
    m_exactFiles = false;
    m_expanded = {};
    if (moved) {
        relayout();
    }
    emit categoryChanged();
    emit filterChanged();
    emit exactFilesChanged();
    emit expandedChanged();
}

// Takes a plain number and sets the category that has it; a number no category has changes nothing
// and sends no signal.
void CleanupRowsModel::setCategoryValue(int category) {
    for (const CleanupCategory known : EnumCases<CleanupCategory>::all) {
        if (static_cast<int>(known) == category) {
            setCategory(known);
        }
    }
}

void CleanupRowsModel::setFilterValue(int filter) {
    for (const CleanupListFilter known : EnumCases<CleanupListFilter>::all) {
        if (static_cast<int>(known) == filter) {
            setFilter(known);
        }
    }
}

// Gives positions in the report's items, not in this list, as the selection is kept by report row.
// They come from the report and the shown filter, so rows of a collapsed section or ones still
// held back are included.
std::vector<std::size_t> CleanupRowsModel::listedRows(CleanupCategory category) const {
    if (!m_judged) {
        return {};
    }
    return listedRowsOf({*m_judged, m_shown}, category);
}

std::vector<std::size_t> CleanupRowsModel::listedRowsOf(const View& view, CleanupCategory category) const {
    return sorvel::listedRows(view.judged.judged(), view.judged.rows[static_cast<std::size_t>(category)],
                              view.options.filter);
}

// Looks at the whole report, whatever the filter or category.
bool CleanupRowsModel::anySelectable() const {
    return m_judged && std::ranges::any_of(m_judged->availability,
                                           [](const CleanupAvailability& item) { return item.canSelect; });
}

bool CleanupRowsModel::acts() const {
    // The rows name items of this model's report: they act only while it is the
    // one the view model's selection belongs to.
    return m_judged && m_state.activeCleanupMode() == m_mode && m_state.report(m_mode) == m_judged->report;
}

void CleanupRowsModel::toggleRows(const std::vector<std::size_t>& rows) {
    // A toggle that comes while a new report is being judged is dropped, not kept for later: the
    // same row number may name another item there.
    if (acts()) {
        m_state.toggleVisibleCleanupRows(rows);
    }
}

void CleanupRowsModel::toggleCleanup(const QString& id) {
    if (acts()) {
        m_state.toggleCleanup(id);
    }
}

void CleanupRowsModel::toggleVisibleCleanup() {
    toggleRows(listedRows(m_category));
}

void CleanupRowsModel::toggleSection(int category) {
    for (const CleanupCategory known : EnumCases<CleanupCategory>::all) {
        if (static_cast<int>(known) == category) {
            toggleRows(listedRows(known));
        }
    }
}

void CleanupRowsModel::toggleExpanded(int category) {
    for (const CleanupCategory known : EnumCases<CleanupCategory>::all) {
        if (static_cast<int>(known) == category) {
            // Flipped before the relayout, while m_shown keeps the old flag. movedRoles() sees the
            // two differ for this category and repaints its header; headers of other categories
            // whose flags agree stay untouched.
            bool& open = m_expanded[static_cast<std::size_t>(known)];
            open = !open;
            if (m_form != CleanupRowsForm::filesTab) {
                relayout();
            }
            emit expandedChanged();
        }
    }
}

// Runs the event loop until the list is at rest, so other handlers may run before it returns. A
// timeout of 0 gives false at once if anything is still under way, and a negative one never
// expires.
bool CleanupRowsModel::settle(int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    // The three stages follow one another: the queued judge() starts a job, the job's result is
    // laid out, and a long list is then inserted in turns by timer.
    while (m_judgePending || m_jobs.unfinished() > 0 || !listed()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        m_jobs.waitForIdle(5);
    }
    return true;
}

bool CleanupRowsModel::selectedIn(const JudgedCleanupReport& judged, std::size_t row) const {
    // The selection belongs to the view model's report: rows of another are never selected.
    return m_state.report(m_mode) == judged.report && m_state.cleanupSelection(m_mode).contains(row);
}

CleanupSectionFace CleanupRowsModel::sectionFaceOf(const View& view, CleanupCategory category) const {
    const CleanupJudgedItems judged = view.judged.judged();
    const std::vector<std::size_t> visible = listedRowsOf(view, category);
    std::vector<std::size_t> eligible;
    for (const std::size_t row : visible) {
        // Rows that cannot be selected count as visible but not as eligible. With five listed
        // rows, three of them selectable and two of those selected, the face gets 5, 3 and 2, and
        // the size of the three.
        if (judged.availability[row].canSelect) {
            eligible.push_back(row);
        }
    }
    const auto selected = static_cast<std::size_t>(
        std::ranges::count_if(eligible, [&](std::size_t row) { return selectedIn(view.judged, row); }));
    const auto& states = view.judged.report->report().categoryStates;
    const auto state = states.find(category);
    // A category the report has no state for is passed as nullopt. The last value tells the face
    // that the list is narrowed by a filter or by exactFiles.
    return cleanupSectionFace({category, state == states.end() ? std::nullopt : std::optional(state->second),
                               visible.size(), eligible.size(), selected,
                               view.judged.report->sizes().measuredSize(eligible),
                               view.options.expanded[static_cast<std::size_t>(category)],
                               view.options.exactFiles || view.options.filter != CleanupListFilter::all});
}

// Needs a judged report. The face is made on first use for the shown report and options, and the
// reference lasts until the caches are next dropped, so callers should not keep it.
const CleanupSectionFace& CleanupRowsModel::sectionFace(CleanupCategory category) const {
    std::optional<CleanupSectionFace>& cached = m_sectionFaces[static_cast<std::size_t>(category)];
    if (!cached) {
        cached = sectionFaceOf({*m_judged, m_shown}, category);
    }
    return *cached;
}

int CleanupRowsModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: an entry has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : count();
}

// Gives the position in the list, or -1 when the item has no entry now: filtered out, in a
// collapsed section, or held back until a later turn.
int CleanupRowsModel::entryOfItem(const QString& id) const {
    if (!m_judged) {
        return -1;
    }
    const std::string wanted = id.toStdString();
    const std::vector<CleanupCandidate>& items = m_judged->report->items();
    for (std::size_t entry = 0; entry < m_entries.size(); ++entry) {
        const CleanupListEntry& listed = m_entries[entry];
        if (listed.kind == CleanupEntryKind::row && items[listed.index].id == wanted) {
            return static_cast<int>(entry);
        }
    }
    return -1;
}

QVariant CleanupRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count() || !m_judged) {
        return {};
    }
    // An invalid value means the role does not apply to this kind of entry, and the default of the
    // role's type stands in for it.
    const QVariant value = entryData(index, role);
    return value.isValid() ? value : entryDefault(role);
}

QVariant CleanupRowsModel::entryData(const QModelIndex& index, int role) const {
    const CleanupListEntry& entry = m_entries[static_cast<std::size_t>(index.row())];
    // These roles are answered from the entry alone, so asking for them makes no face.
    switch (role) {
    case kindRole:
        return qString(kindName(entry.kind));
    case categoryRole:
        return static_cast<int>(entry.category);
    case dividerRole:
        return entry.divider;
    default:
        break;
    }
    switch (entry.kind) {
    case CleanupEntryKind::row: {
        // The entry's index is its row in the report; index.row() is its place in the list, which
        // headers and filters shift.
        const std::size_t row = entry.index;
        // A delegate reads every role of its row in turn: the row's face is made once.
        if (!m_rowFace || m_rowFace->first != row) {
            // The key is the row number alone, so the face of another report or selection would
            // pass for this one. That is why each change of either resets m_rowFace.
            m_rowFace.emplace(row, cleanupRowFace(m_judged->report->items()[row], m_judged->availability[row],
                                                  selectedIn(*m_judged, row)));
        }
        return rowData(m_judged->report->items()[row], m_rowFace->second, role);
    }
    case CleanupEntryKind::header:
        return headerData(sectionFace(entry.category), role);
    default:
        return noteData(*m_judged, entry, role);
    }
}

// As data(), for any judged report and options, without the caches.
std::vector<QVariant> CleanupRowsModel::valuesOf(const View& view, const CleanupListEntry& entry) const {
    // The caches answer for m_judged and m_shown, while movedRoles() also asks about a report that
    // is not in place yet, so the faces are made here for the given view.
    std::optional<CleanupRowFace> rowFace;
    std::optional<CleanupSectionFace> sectionFace;
    if (entry.kind == CleanupEntryKind::row) {
        rowFace = cleanupRowFace(view.judged.report->items()[entry.index],
                                 view.judged.availability[entry.index], selectedIn(view.judged, entry.index));
    } else if (entry.kind == CleanupEntryKind::header) {
        sectionFace = sectionFaceOf(view, entry.category);
    }
    std::vector<QVariant> values;
    values.reserve(static_cast<std::size_t>(lastRole - firstRole + 1));
    // The value of a role lands at role - firstRole, and movedRoles() adds firstRole back: a
    // difference at position 2 is reported as firstRole + 2. Each role must therefore add exactly
    // one value.
    for (int role = firstRole; role <= lastRole; ++role) {
        QVariant value;
        if (role == kindRole) {
            value = qString(kindName(entry.kind));
        } else if (role == categoryRole) {
            value = static_cast<int>(entry.category);
        } else if (role == dividerRole) {
            value = entry.divider;
        } else if (rowFace) {
            value = rowData(view.judged.report->items()[entry.index], *rowFace, role);
        } else if (sectionFace) {
            value = headerData(*sectionFace, role);
        } else {
            value = noteData(view.judged, entry, role);
        }
        // Filled in as data() does, so that two values compare as a view would see them.
        values.push_back(value.isValid() ? value : entryDefault(role));
    }
    return values;
}

QVariant CleanupRowsModel::rowData(const CleanupCandidate& item, const CleanupRowFace& face, int role) {
    switch (role) {
    case idRole:
        return qString(item.id);
    case nameRole:
        return qString(item.name);
    case pathRole:
        return qString(item.url.path());
    case statusRole:
        return qString(face.status);
    case statusToneRole:
        return toneValue(face.statusTone);
    case reasonRole:
        return qOptionalString(face.reason);
    case noteRole:
        return qOptionalString(face.note);
    case personalDataRole:
        return face.personalData;
    case sizeRole:
        return qString(face.size);
    case boxSymbolRole:
        return qString(face.box.symbol);
    case boxToneRole:
        return toneValue(face.box.tone);
    case boxEnabledRole:
        return face.box.enabled;
    case boxLabelRole:
        return qString(face.boxLabel);
    case boxValueRole:
        return qString(face.boxValue);
    case revealLabelRole:
        return qString(face.revealLabel);
    default:
        return {};
    }
}

// A role added here must also go into the header list in movedRoles(), which names the roles to
// repaint and does not compare their values.
QVariant CleanupRowsModel::headerData(const CleanupSectionFace& face, int role) {
    switch (role) {
    case titleRole:
        return qString(face.title);
    case detailRole:
        return qString(face.detail);
    case detailToneRole:
        return toneValue(face.detailTone);
    case sizeRole:
        return qString(face.size);
    case boxSymbolRole:
        return qString(face.box.symbol);
    case boxToneRole:
        return toneValue(face.box.tone);
    case boxEnabledRole:
        return face.box.enabled;
    case boxLabelRole:
        return qString(face.boxLabel);
    case boxValueRole:
        return qString(face.boxValue);
    case chevronRole:
        return qString(face.chevron);
    case expandLabelRole:
        return qString(face.expandLabel);
    default:
        return {};
    }
}

// For a warning the entry's index is a place in the report's warnings, not a row of its items.
QVariant CleanupRowsModel::noteData(const JudgedCleanupReport& judged, const CleanupListEntry& entry,
                                    int role) {
    const CleanupScanReport& report = judged.report->report();
    if (role == warningPathRole) {
        if (entry.kind == CleanupEntryKind::warning) {
            const std::optional<URL>& path = report.warnings[entry.index].path;
            // A warning without a path gives an empty string, like the entries that are no
            // warnings.
            return path ? qString(path->path()) : QString();
        }
        return QString();
    }
    if (role != textRole) {
        return {};
    }
    switch (entry.kind) {
    case CleanupEntryKind::stateReason: {
        const auto state = report.categoryStates.find(entry.category);
        return qOptionalString(
            stateReason(state == report.categoryStates.end() ? std::nullopt : std::optional(state->second)));
    }
    case CleanupEntryKind::nothingFound:
        return qString(cleanupTexts::nothingFound);
    case CleanupEntryKind::emptyReport:
        return qString(emptyReportNote);
    case CleanupEntryKind::warning:
        return qString(report.warnings[entry.index].message);
    default:
        return {};
    }
}

// These are the property names delegates bind to, so a rename here has to be made there too. The
// identifier is called itemId because id has its own meaning in QML. The base class's names are
// not merged in, so delegates get no display or similar role.
QHash<int, QByteArray> CleanupRowsModel::roleNames() const {
    return {
        {kindRole, "kind"},
        {categoryRole, "category"},
        {idRole, "itemId"},
        {nameRole, "name"},
        {pathRole, "path"},
        {statusRole, "status"},
        {statusToneRole, "statusTone"},
        {reasonRole, "reason"},
        {noteRole, "note"},
        {personalDataRole, "personalData"},
        {sizeRole, "size"},
        {boxSymbolRole, "boxSymbol"},
        {boxToneRole, "boxTone"},
        {boxEnabledRole, "boxEnabled"},
        {boxLabelRole, "boxLabel"},
        {boxValueRole, "boxValue"},
        {revealLabelRole, "revealLabel"},
        {dividerRole, "divider"},
        {titleRole, "title"},
        {detailRole, "detail"},
        {detailToneRole, "detailTone"},
        {chevronRole, "chevron"},
        {expandLabelRole, "expandLabel"},
        {textRole, "text"},
        {warningPathRole, "warningPath"},
    };
}

} // namespace sorvel
