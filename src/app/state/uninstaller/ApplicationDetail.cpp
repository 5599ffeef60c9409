/*
 * Keeps a snapshot of the texts and flags that QML shows for the selected entry. A change signal
 * from the view model runs update(), which rebuilds the whole snapshot and then emits changed().
 * Values that depend on the rows' grouping, and the empty state's title, are not stored but
 * computed at each read. User actions go the other way, to the view model or its rows, and their
 * effects come back through the connected signals.
 */
#include <algorithm>

#include <app/presentation/uninstaller/DetailPresentation.hpp>
#include <app/presentation/uninstaller/RemovalPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/uninstaller/ApplicationDetail.hpp>
#include <app/state/uninstaller/RelatedFileListModel.hpp>

namespace sorvel {

ApplicationDetail::ApplicationDetail(AppState& state, QObject* parent) : QObject(parent), m_state(state) {
    for (const auto signal :
         {&AppState::selectedIDChanged, &AppState::moduleChanged, &AppState::appsChanged,
          &AppState::reportsChanged, &AppState::leftoversChanged, &AppState::selectionsChanged,
          &AppState::exclusionRulesChanged, &AppState::preparingChanged, &AppState::removingChanged,
          &AppState::readingProgramsChanged, &AppState::loadingChanged}) {
        connect(&state, signal, this, &ApplicationDetail::update);
    }
    RelatedFileListModel& rows = state.relatedFileRows();
    // Forwarded without update(), because flat(), the titles and the summary count ask the rows at
    // each read and no stored field is derived from flat().
    connect(&rows, &RelatedFileListModel::flatChanged, this, &ApplicationDetail::changed);
    // The command bar counts the rows' selection: new rows count anew.
    connect(&rows, &RelatedFileListModel::contentChanged, this, &ApplicationDetail::update);
    // The connections report only later changes, so the fields are filled once here from the
    // current state.
    update();
}

void ApplicationDetail::update() {
    const Module module = m_state.module();
    const std::optional<ApplicationRecord> application = m_state.selectedApp();
    // Points to the group in the list instead of copying it, so it must not be kept beyond this
    // call. It stays null when the selected id has no group.
    const LeftoverGroup* leftover = nullptr;
    if (module == Module::leftovers && m_state.selectedID()) {
        const auto& groups = m_state.leftovers();
        const auto found = std::ranges::find(groups, *m_state.selectedID(), &LeftoverGroup::id);
        leftover = found == groups.end() ? nullptr : &*found;
    }
    m_name = qString(detailName(module, application ? &*application : nullptr, leftover));
    m_showsApplication = application.has_value();
    m_applicationPath = application ? qString(application->url.path()) : QString();
    // The sorvel:: prefix is needed: the member of the same name would otherwise hide the free
    // function.
    m_versionLine = application ? qString(sorvel::versionLine(*application)) : QString();
    // Without an application record, the header of a leftover shows the selected id itself.
    m_leftoverLine =
        !application && module == Module::leftovers ? qOptionalString(m_state.selectedID()) : QString();
    m_datesText = application ? qString(sorvel::datesText(*application, m_state.dates())) : QString();

    // No selection gives the same end iterator as a selection without a report, so hasReport
    // covers both cases and guards the dereference below.
    const auto report =
        m_state.selectedID() ? m_state.reports().find(*m_state.selectedID()) : m_state.reports().end();
    const bool hasReport = report != m_state.reports().end();
    const auto note = emptyFilesNote(module, hasReport, m_state.candidateCount());
    // The flag is derived from the note's wording, so emptyFilesNote must keep returning this very
    // text while files are measured. No note at all gives false.
    m_measuring = note == texts::checkingRelatedFiles;
    m_emptyNote = note ? qString(*note) : QString();
    m_warnings.clear();
    if (hasReport) {
        for (const ScanWarning& warning : report->second->warnings) {
            m_warnings.append(qString(warning.message));
        }
    }
    // Counted in the rows, where the selection of 100,000 files is not copied.
    const CommandBarTexts bar =
        commandBar(m_state.relatedFileRows().selectedTally(), m_state.preparing(), m_state.removing());
    m_selectionSize = qString(bar.size);
    m_selectionCount = qString(bar.count);
    m_canPrepare = bar.enabled;
    m_waitNote = qString(sorvel::waitNote(m_state.preparing(), m_state.readingPrograms()));
    // Emitted once every field above is set, so a handler never reads a mix of two entries' texts.
    // The exception is entryID, which still holds the previous id at this point.
    emit changed();
    // Going from entry "a" to "b" emits changed() and then entryChanged(); a later change while
    // "b" stays selected emits changed() alone.
    if (QString entry = qOptionalString(m_state.selectedID()); entry != m_entryID) {
        m_entryID = std::move(entry);
        emit entryChanged();
    }
}

bool ApplicationDetail::hasSelection() const {
    return m_state.selectedID().has_value();
}

bool ApplicationDetail::flat() const {
    return m_state.relatedFileRows().flat();
}

QString ApplicationDetail::filesToggleTitle() const {
    return qString(sorvel::filesToggleTitle(m_state.relatedFileRows().flat()));
}

QString ApplicationDetail::summaryTitle() const {
    return qString(sorvel::summaryTitle(m_state.relatedFileRows().flat()));
}

QString ApplicationDetail::summaryCount() const {
    const RelatedFileListModel& rows = m_state.relatedFileRows();
    // The casts rely on the rows never reporting a negative count: -1 would become a huge number.
    return qString(sorvel::summaryCount(rows.flat(), static_cast<std::size_t>(rows.categoryCount()),
                                        static_cast<std::size_t>(rows.fileCount())));
}

QString ApplicationDetail::emptyStateTitle() const {
    return qString(sorvel::emptyStateTitle(m_state.loading()));
}

// The grouping is kept in the rows alone; the view hears of the switch through the flatChanged
// connection made in the constructor.
void ApplicationDetail::toggleFlat() {
    RelatedFileListModel& rows = m_state.relatedFileRows();
    rows.setFlat(!rows.flat());
}

void ApplicationDetail::prepare() {
    m_state.prepare();
}

void ApplicationDetail::revealApplication() {
    // Does nothing unless an application is selected, as a leftover entry has no bundle path to
    // show.
    if (const auto application = m_state.selectedApp()) {
        m_state.reveal(qString(application->url.path()));
    }
}

bool ApplicationDetail::hasContentBelow(double distanceBelow, double viewportHeight) const {
    return sorvel::hasContentBelow(distanceBelow, viewportHeight);
}

} // namespace sorvel
