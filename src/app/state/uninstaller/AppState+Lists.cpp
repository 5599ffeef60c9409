/*
 * Sorts, filters and selects within the application and leftover lists, and hands the chosen
 * entry's files to the related-files model. Rows are indices into the current list: a sort fills
 * m_appOrder or m_leftoverOrder, the search filters that order, and the row model takes the
 * result, after which the header count and the empty note are published. A replaced list makes the
 * old indices meaningless, so setApps and setLeftovers sort anew before they filter. The selection
 * is kept by id instead and may outlast its entry, so lookups by it can come back empty. Ticks are
 * kept per entry as file ids, and the exclusion rules are checked again when the ticked files are
 * read.
 */
#include <algorithm>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/state/common/IndexListModel.hpp>
#include <app/state/common/PathOverlapIndex.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/uninstaller/DefaultTicks.hpp>
#include <app/state/uninstaller/RelatedFileListModel.hpp>
#include <core/policy/ExclusionPathComparison.hpp>

namespace sorvel {
namespace {

// Two present values by the direction; the order of equal ones is left open.
template <class T>
std::optional<bool> presentBefore(const std::optional<T>& lhs, const std::optional<T>& rhs, bool ascending) {
    // Asked both ways round: when neither value comes before the other they tie, and the caller
    // has to settle it.
    if (optionalCompare(lhs, rhs, ascending)) {
        return true;
    }
    if (optionalCompare(rhs, lhs, ascending)) {
        return false;
    }
    return std::nullopt;
}

} // namespace

// Sorting all entries once by this order with their index as the last key, then
// filtering, gives what a stable sort of the filtered entries gives.
bool AppState::applicationBefore(int lhs, int rhs) const {
    // Stays empty on a tie in any of the orders, which the last line then settles by index.
    std::optional<bool> before;
    switch (m_sort) {
    case SortOrder::name: {
        const int order = m_applications.keys[static_cast<std::size_t>(lhs)].sortKey.compare(
            m_applications.keys[static_cast<std::size_t>(rhs)].sortKey);
        if (order != 0) {
            before = m_ascending ? order < 0 : order > 0;
        }
        break;
    }
    case SortOrder::size: {
        const auto known = [this](int index) {
            // Two levels of optional fold into one: the outer is empty while there is no report,
            // the inner when the report gave no total. Both count as an unknown size.
            return m_appTotals[static_cast<std::size_t>(index)].value_or(std::nullopt);
        };
        before = presentBefore(known(lhs), known(rhs), m_ascending);
        break;
    }
    case SortOrder::lastUse:
        before =
            presentBefore((*m_applications.records)[static_cast<std::size_t>(lhs)].lastUsedAt,
                          (*m_applications.records)[static_cast<std::size_t>(rhs)].lastUsedAt, m_ascending);
        break;
    case SortOrder::added:
        before = presentBefore((*m_applications.records)[static_cast<std::size_t>(lhs)].addedAt,
                               (*m_applications.records)[static_cast<std::size_t>(rhs)].addedAt, m_ascending);
        break;
    }
    // The index decides ties whatever the direction: equal names at 3 and 7 come as 3, 7 both
    // ascending and descending. This makes the order strict, so the binary search in reportArrived
    // finds exactly one place.
    return before.value_or(lhs < rhs);
}

// The name order was made with the keys, off the GUI thread; the others sort here,
// in the order applicationBefore gives.
void AppState::sortApplications() {
    if (m_sort == SortOrder::name) {
        m_appOrder = m_applications.names.ordered(m_ascending);
        return;
    }
    const std::vector<ApplicationRecord>& records = *m_applications.records;
    // One slot per record, in list order, since valueOrder answers with positions in this vector.
    // An unknown size or date leaves its slot empty rather than zero.
    std::vector<std::optional<std::uint64_t>> values(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        if (m_sort == SortOrder::size) {
            if (const auto known = m_appTotals[index].value_or(std::nullopt)) {
                values[index] = orderKey(*known);
            }
            continue;
        }
        // Just the two date orders get this far: the name order has returned above and the size
        // order has moved on to the next record.
        const std::optional<Date>& date =
            m_sort == SortOrder::added ? records[index].addedAt : records[index].lastUsedAt;
        if (date) {
            values[index] = orderKey(static_cast<std::int64_t>(date->time_since_epoch().count()));
        }
    }
    m_appOrder = valueOrder(values, m_ascending);
}

void AppState::sortLeftovers() {
    // Leftovers are not ordered by date: with the added or last-use order chosen they fall back to
    // the name order. Their totals come with the list, so no report has to arrive first.
    if (m_sort != SortOrder::size) {
        m_leftoverOrder = m_leftovers->names.ordered(m_ascending);
        return;
    }
    m_leftoverOrder = valueOrder(m_leftovers->totals, m_ascending);
}

// Filtering keeps the sequence of m_appOrder, so a changed search needs no new sort.
std::vector<int> AppState::visibleApplications() const {
    if (m_foldedSearch.empty()) {
        return m_appOrder;
    }
    std::vector<int> rows;
    for (const int index : m_appOrder) {
        if (containsSearch(m_applications.keys[static_cast<std::size_t>(index)].foldedName, m_foldedSearch)) {
            rows.push_back(index);
        }
    }
    return rows;
}

std::vector<int> AppState::visibleLeftovers() const {
    if (m_foldedSearch.empty()) {
        return m_leftoverOrder;
    }
    std::vector<int> rows;
    for (const int index : m_leftoverOrder) {
        const LeftoverKeys& keys = m_leftovers->keys[static_cast<std::size_t>(index)];
        // A leftover is found by its name or its identifier, an application by its name alone.
        if (containsSearch(keys.foldedName, m_foldedSearch) ||
            containsSearch(keys.foldedIdentifier, m_foldedSearch)) {
            rows.push_back(index);
        }
    }
    return rows;
}

// Pass true when the list, the sort or the values sorted by have changed: the order is made again
// and the model reset. False is for a changed search, where m_appOrder still holds and the model
// is merely updated.
void AppState::rebuildApplicationRows(bool reorder) {
    const int count = static_cast<int>(m_applications.records->size());
    if (reorder) {
        sortApplications();
        m_filteredApps->reset(visibleApplications(), count);
    } else {
        m_filteredApps->update(visibleApplications(), count);
    }
    // Comes after the model has its rows, because the empty note is worked out from the model's
    // count.
    publishListValues();
}

void AppState::rebuildLeftoverRows(bool reorder) {
    const int count = static_cast<int>(leftovers().size());
    if (reorder) {
        sortLeftovers();
        m_filteredLeftovers->reset(visibleLeftovers(), count);
    } else {
        m_filteredLeftovers->update(visibleLeftovers(), count);
    }
    publishListValues();
}

// Moves one application to its new place instead of sorting the whole list. It expects the new
// total to be in m_appTotals already, since applicationBefore reads it from there. With sizes
// ascending, order 4, 1, 3 and totals 10, 20, 30, a new total of 25 for application 4 gives 1, 4,
// 3.
void AppState::reportArrived(int index) {
    if (m_sort == SortOrder::size) {
        // The entry is taken out first: left at its old place with a new total, it would break the
        // ordering that lower_bound relies on.
        const auto from = std::ranges::find(m_appOrder, index);
        if (from != m_appOrder.end()) {
            m_appOrder.erase(from);
        }
        const auto to = std::ranges::lower_bound(m_appOrder, index,
                                                 [this](int a, int b) { return applicationBefore(a, b); });
        const auto position = m_appOrder.insert(to, index);
        // An application hidden by the search moves in m_appOrder alone, so it stands in the right
        // place once the search is cleared.
        if (m_filteredApps->rowOf(index) >= 0) {
            // The position in the full order is turned into a row by counting the shown
            // applications before it. In 1, 4, 3 with 1 hidden, application 4 is at position 1 but
            // goes to row 0.
            const auto row = std::count_if(m_appOrder.begin(), position,
                                           [this](int shown) { return m_filteredApps->rowOf(shown) >= 0; });
            m_filteredApps->move(index, static_cast<int>(row));
        }
    }
    // Done in every sort order, because the subtitle is made from the report too.
    m_filteredApps->refresh(index, {subtitleRole});
}

void AppState::setApps(KeyedApplications apps) {
    // The list that goes may hold 100,000 records: it is freed on a worker, not
    // between two frames.
    // Moved into the job, never copied: a copy left here would be the last holder
    // whenever the worker is done first.
    auto previous = std::make_shared<KeyedApplications>(std::move(m_applications));
    m_jobs.run(
        std::stop_source(), [previous = std::move(previous)](std::stop_token) mutable { previous.reset(); },
        [](JobOutcome<std::monostate>) {});
    // m_applications has been moved from until here, so nothing that reads the list may run
    // between the move and this line.
    m_applications = std::move(apps);
    const std::vector<ApplicationRecord>& records = *m_applications.records;
    // Totals are held by position, reports by id. An application that went from index 5 to 2 gets
    // its total back at 2 from the report that is still kept.
    m_appTotals.assign(records.size(), std::nullopt);
    if (!m_reports.empty()) {
        for (std::size_t index = 0; index < records.size(); ++index) {
            const auto report = m_reports.find(records[index].id);
            if (report != m_reports.end()) {
                m_appTotals[index] = total(report->second->candidates);
            }
        }
    }
    emit appsChanged();
    rebuildApplicationRows(true);
    emitModuleContentChanged();
}

void AppState::setLeftovers(Leftovers leftovers) {
    // The list that goes is freed off the GUI thread (sharedList) when this was its
    // last holder.
    m_leftovers = std::move(leftovers);
    emit leftoversChanged();
    rebuildLeftoverRows(true);
    // The related-files model was given files belonging to the old list. It now gets those of the
    // same id in the new one, or none if that group is gone.
    rebuildRelatedFiles();
}

// The totals are derived from the reports, so both are emptied together before the rows are sorted
// again. The ticks in m_selections stay.
void AppState::clearReports() {
    m_reports.clear();
    std::ranges::fill(m_appTotals, std::nullopt);
    emit reportsChanged();
    rebuildApplicationRows(true);
    rebuildRelatedFiles();
}

// Compares with the values last published and signals just the differences, so it can be called
// after any rebuild without needless signals.
void AppState::publishListValues() {
    const int count = listCount();
    if (count != m_publishedListCount) {
        m_publishedListCount = count;
        emit listCountChanged();
    }
    const bool note = showsEmptyListNote();
    if (note != m_publishedEmptyNote) {
        m_publishedEmptyNote = note;
        emit showsEmptyListNoteChanged();
    }
}

// Counts the whole lists, not the filtered rows, so a search leaves this number alone.
int AppState::listCount() const {
    return listHeaderCount(m_module, m_applications.records->size(), leftovers().size());
}

bool AppState::showsEmptyListNote() const {
    return sorvel::showsEmptyListNote(m_module, m_loading, static_cast<std::size_t>(m_filteredApps->count()),
                                      leftovers().size());
}

// The index is a place in the records, not a row on screen; the model translates between the two.
QVariant AppState::applicationRole(int index, int role) const {
    const ApplicationRecord& application = (*m_applications.records)[static_cast<std::size_t>(index)];
    switch (role) {
    case idRole:
        return qString(application.id);
    case nameRole:
        return qString(application.name);
    case subtitleRole:
        return qString(subtitle(application));
    case pathRole:
        return qString(application.url.path());
    default:
        return {};
    }
}

QVariant AppState::leftoverRole(int index, int role) const {
    const LeftoverGroup& group = leftovers()[static_cast<std::size_t>(index)];
    switch (role) {
    case idRole:
        return qString(group.id);
    case nameRole:
        return qString(group.name);
    case subtitleRole:
        return qString(sizeText(m_leftovers->totals[static_cast<std::size_t>(index)]));
    default:
        // A role that leftovers do not fill, such as pathRole, reads as an empty string, where
        // applicationRole gives an invalid QVariant for a role it does not know.
        return QString();
    }
}

void AppState::setSearch(std::string search) {
    if (search != m_search) {
        m_search = std::move(search);
        m_foldedSearch = foldedSearch(m_search);
        emit searchChanged();
        // Both lists are filtered again whichever module is open, as they share one search. The
        // leftover rows must be current before the selection is reconciled with them below.
        rebuildApplicationRows(false);
        rebuildLeftoverRows(false);
    }
    // Runs even when the text is unchanged. Applications have no such step: a selected one stays
    // selected when the search hides it.
    if (m_module == Module::leftovers) {
        reconcileLeftoverSelection();
    }
}

void AppState::setSort(SortOrder sort) {
    if (sort == m_sort) {
        return;
    }
    m_sort = sort;
    emit sortChanged();
    emit directionTitleChanged();
    rebuildApplicationRows(true);
    rebuildLeftoverRows(true);
}

void AppState::setAscending(bool ascending) {
    if (ascending == m_ascending) {
        return;
    }
    m_ascending = ascending;
    emit ascendingChanged();
    emit directionTitleChanged();
    rebuildApplicationRows(true);
    rebuildLeftoverRows(true);
}

std::vector<ApplicationRecord> AppState::filteredApps() const {
    std::vector<ApplicationRecord> records;
    records.reserve(m_filteredApps->rows().size());
    for (const int index : m_filteredApps->rows()) {
        records.push_back((*m_applications.records)[static_cast<std::size_t>(index)]);
    }
    return records;
}

std::vector<LeftoverGroup> AppState::filteredLeftovers() const {
    std::vector<LeftoverGroup> groups;
    groups.reserve(m_filteredLeftovers->rows().size());
    for (const int index : m_filteredLeftovers->rows()) {
        groups.push_back(leftovers()[static_cast<std::size_t>(index)]);
    }
    return groups;
}

std::string AppState::directionTitle() const {
    return std::string(sorvel::directionTitle(m_sort, m_ascending));
}

std::string AppState::subtitle(const ApplicationRecord& application) const {
    const auto report = m_reports.find(application.id);
    return applicationSubtitle(m_sort, application,
                               report == m_reports.end() ? nullptr : report->second.get(), m_dates);
}

std::optional<ApplicationRecord> AppState::selectedApp() const {
    if (!m_selectedID) {
        return std::nullopt;
    }
    // The id may belong to a leftover group, or to an application that has since left the list;
    // both give no application.
    const auto found = m_applications.index.find(*m_selectedID);
    if (found == m_applications.index.end()) {
        return std::nullopt;
    }
    return (*m_applications.records)[static_cast<std::size_t>(found->second)];
}

// The temporary shared pointer is gone on return, and the files live on because m_leftovers or
// m_reports still holds them. Don't keep the result past a change of either.
const std::vector<FileCandidate>* AppState::candidatesOfSelection() const {
    return sharedCandidatesOfSelection().get();
}

// Null when nothing is selected, when the entry is no longer listed, and when the application has
// no report yet.
std::shared_ptr<const std::vector<FileCandidate>> AppState::sharedCandidatesOfSelection() const {
    if (!m_selectedID) {
        return nullptr;
    }
    // Each shares the ownership of what holds the files: the leftovers' report, or
    // the application's report.
    if (m_module == Module::leftovers) {
        const auto group = m_leftovers->index.find(*m_selectedID);
        return group == m_leftovers->index.end()
                   ? nullptr
                   : std::shared_ptr<const std::vector<FileCandidate>>(
                         m_leftovers, &leftovers()[static_cast<std::size_t>(group->second)].candidates);
    }
    const auto report = m_reports.find(*m_selectedID);
    return report == m_reports.end() ? nullptr
                                     : std::shared_ptr<const std::vector<FileCandidate>>(
                                           report->second, &report->second->candidates);
}

std::vector<FileCandidate> AppState::candidates() const {
    const std::vector<FileCandidate>* found = candidatesOfSelection();
    return found ? *found : std::vector<FileCandidate>();
}

std::size_t AppState::candidateCount() const {
    const std::vector<FileCandidate>* found = candidatesOfSelection();
    return found ? found->size() : 0;
}

// Null means no ticks were ever set up for the entry, which differs from an empty set, where all
// are unticked. Looking up with find keeps a read from adding an entry.
const std::set<std::string>* AppState::currentSelection() const {
    const Selections& selections = m_module == Module::leftovers ? m_leftoverSelections : m_selections;
    const auto entry = selections.find(m_selectedID.value_or(std::string()));
    return entry == selections.end() ? nullptr : &entry->second;
}

Selections& AppState::moduleSelections() noexcept {
    return m_module == Module::leftovers ? m_leftoverSelections : m_selections;
}

std::vector<FileCandidate> AppState::selectedFiles() const {
    std::vector<FileCandidate> files;
    const std::set<std::string>* selection = currentSelection();
    const std::vector<FileCandidate>* all = candidatesOfSelection();
    if (selection == nullptr || all == nullptr) {
        return files;
    }
    // Built once for the whole pass, then asked per file. A ticked file that a rule covers, or
    // whose eligibility is not confirmed, is left out even though its id is still in the set.
    const PathOverlapIndex rules(uninstallerRuleURLs(m_exclusionRules));
    for (const FileCandidate& candidate : *all) {
        if (candidate.eligibility.isConfirmed() && selection->contains(candidate.id) &&
            !rules.overlaps(candidate.url)) {
            files.push_back(candidate);
        }
    }
    return files;
}

// Leaves the plan alone; callers that change the choice discard it themselves, as select does.
void AppState::setSelectedID(std::optional<std::string> id) {
    if (id == m_selectedID) {
        return;
    }
    m_selectedID = std::move(id);
    emit selectedIDChanged();
    rebuildRelatedFiles();
}

void AppState::select(const std::string& id) {
    if (m_selectedID != id && !m_removing) {
        discardPlan();
    }
    setSelectedID(id);
    // Checked even if the id was already selected, so choosing an application again measures it
    // when its report has been dropped.
    if (m_module == Module::applications && !m_reports.contains(id)) {
        refreshMeasurements();
    }
}

// Treats the files as one tick box: if each file that may be ticked is ticked, all are unticked,
// otherwise the missing ones are added. With A ticked, B not, and C covered by a rule, the first
// call ticks B, the second unticks A and B, and C is never touched.
void AppState::toggleGroup(std::span<const FileCandidate* const> files) {
    if (!m_selectedID) {
        return;
    }
    if (!m_removing) {
        discardPlan();
    }
    const PathOverlapIndex rules(uninstallerRuleURLs(m_exclusionRules));
    std::vector<const std::string*> ids;
    ids.reserve(files.size());
    for (const FileCandidate* file : files) {
        if (file->eligibility.isConfirmed() && !rules.overlaps(file->url)) {
            ids.push_back(&file->id);
        }
    }
    // Raised here and in applyExclusions, where the inputs of the default ticks change: the files
    // the user unticked, and the rules.
    ++m_tickBasis;
    std::set<std::string>& ticked = moduleSelections()[*m_selectedID];
    const bool allTicked =
        std::ranges::all_of(ids, [&](const std::string* id) { return ticked.contains(*id); });
    for (const std::string* id : ids) {
        if (allTicked) {
            ticked.erase(*id);
            // Remembered apart from the ticks, because initializeSelection replaces an entry's
            // whole set and passes these ids to defaultTicks.
            m_excludedIDs.insert(*id);
        } else {
            ticked.insert(*id);
            m_excludedIDs.erase(*id);
        }
    }
    emit selectionsChanged();
    m_relatedFiles->selectionChanged();
}

bool AppState::isExcluded(const URL& url) const {
    return std::ranges::any_of(m_exclusionRules, [&](const ExclusionRule& rule) {
        // Counts just enabled rules whose scope is all.
        return rule.isEnabled && rule.scope == ExclusionScope::all &&
               ExclusionPathComparison::previewOverlaps(rule.url(), url);
    });
}

void AppState::applyExclusions(std::vector<ExclusionRule> rules) {
    if (!m_removing) {
        discardPlan();
    }
    m_exclusionRules = std::move(rules);
    ++m_tickBasis;
    emit exclusionRulesChanged();
    const PathOverlapIndex covered(uninstallerRuleURLs(m_exclusionRules));
    if (!covered.empty()) {
        // The ticks hold ids without paths, so the covered ids are first gathered from the reports
        // and leftovers, then erased from both sets of selections. Ticks are taken away here but
        // never put back when a rule goes.
        std::unordered_set<std::string> hits;
        const auto collect = [&](const std::vector<FileCandidate>& candidates) {
            for (const FileCandidate& candidate : candidates) {
                if (covered.overlaps(candidate.url)) {
                    hits.insert(candidate.id);
                }
            }
        };
        for (const auto& [id, report] : m_reports) {
            collect(report->candidates);
        }
        for (const LeftoverGroup& group : leftovers()) {
            collect(group.candidates);
        }
        if (!hits.empty()) {
            for (Selections* selections : {&m_selections, &m_leftoverSelections}) {
                for (auto& [id, ticked] : *selections) {
                    std::erase_if(ticked, [&](const std::string& ticked_) { return hits.contains(ticked_); });
                }
            }
            emit selectionsChanged();
        }
    }
    // Needed without any rules too: the excluded marks of the former rules have to be cleared.
    rebuildRelatedFiles();
}

void AppState::initializeSelection(const std::string& id, const std::vector<FileCandidate>& candidates) {
    const PathOverlapIndex rules(uninstallerRuleURLs(m_exclusionRules));
    m_selections[id] = defaultTicks(candidates, rules, m_excludedIDs);
    emit selectionsChanged();
    if (m_selectedID == id) {
        m_relatedFiles->selectionChanged();
    }
}

void AppState::adoptSelections(Selections defaults) {
    // The ticks of every group shown, made from the rules and the unticked files
    // (which is all the user's ticking leaves behind), so they replace the old ones
    // whole: 100,000 lookups and moves of entries took 50-90 ms here. A group no
    // longer listed has nothing left to tick. The old ones are freed off the GUI thread.
    std::swap(m_leftoverSelections, defaults);
    // After the swap this holds the old ticks; with none there is nothing to free.
    if (!defaults.empty()) {
        // The one holder moves into the task (freed in place where there is none).
        auto old = std::make_shared<Selections>(std::move(defaults));
        destroyOffTheApplicationThread([old = std::move(old)]() mutable { old.reset(); });
    }
    emit selectionsChanged();
    if (m_module == Module::leftovers && m_selectedID) {
        m_relatedFiles->selectionChanged();
    }
}

// Keeps the selected group while it is shown, otherwise takes the first row, or clears the
// selection when no row is left.
void AppState::reconcileLeftoverSelection() {
    if (m_module != Module::leftovers) {
        return;
    }
    const std::vector<int>& visible = m_filteredLeftovers->rows();
    if (visible.empty()) {
        if (!m_removing) {
            discardPlan();
        }
        setSelectedID(std::nullopt);
        return;
    }
    if (m_selectedID) {
        const auto shown = m_leftovers->index.find(*m_selectedID);
        if (shown != m_leftovers->index.end() && m_filteredLeftovers->rowOf(shown->second) >= 0) {
            return;
        }
    }
    // The front row holds an index into the list: with rows 7, 2 and the selected group 4 hidden,
    // group 7 is selected.
    select(leftovers()[static_cast<std::size_t>(visible.front())].id);
}

void AppState::rebuildRelatedFiles() {
    // Shared, not copied: copying an entry's 10,000 files took most of a selection.
    std::shared_ptr<const std::vector<FileCandidate>> files = sharedCandidatesOfSelection();
    const PathOverlapIndex rules(uninstallerRuleURLs(m_exclusionRules));
    // One mark per file, at the same position as the file, and empty when there are no files.
    std::vector<bool> excluded(files ? files->size() : 0, false);
    if (files && !rules.empty()) {
        for (std::size_t file = 0; file < files->size(); ++file) {
            excluded[file] = rules.overlaps((*files)[file].url);
        }
    }
    m_relatedFiles->setContent(m_selectedID, std::move(files), std::move(excluded));
}

} // namespace sorvel
