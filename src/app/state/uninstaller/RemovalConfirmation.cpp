/*
 * Presents the state's removal plan for confirmation, as a list of its files and a set of texts
 * and flags. A changed plan first resets the list and then runs update, which works out the title
 * and icons; the other signals run update alone. Apart from those stored values and the list's row
 * count, the getters read the state afresh, and the changed signal tells the view to ask again.
 * Cancelling and confirming go back to the state.
 */
#include <algorithm>

#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/uninstaller/RemovalPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/AppState.hpp>
#include <app/state/uninstaller/RemovalConfirmation.hpp>

namespace sorvel {

RemovalFileListModel::RemovalFileListModel(const AppState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state) {
}

// Returns the count taken at the last reset, not the live plan's size, so the number of rows
// changes only between the reset signals.
int RemovalFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_count;
}

QVariant RemovalFileListModel::data(const QModelIndex& index, int role) const {
    const auto& plan = m_state.plan();
    // The plan is read live and can be gone or shorter before reset has run, so the row is checked
    // against the plan rather than m_count.
    if (!plan || !index.isValid() || index.row() >= static_cast<int>(plan->items.size())) {
        return {};
    }
    const FileCandidate& item = plan->items[static_cast<std::size_t>(index.row())];
    switch (role) {
    case nameRole:
        return qString(item.name);
    case pathRole:
        return qString(item.url.path());
    case symbolRole:
        return qString(fileSymbol(item.category));
    default:
        return {};
    }
}

QHash<int, QByteArray> RemovalFileListModel::roleNames() const {
    return {{nameRole, "name"}, {pathRole, "path"}, {symbolRole, "symbol"}};
}

void RemovalFileListModel::reset() {
    beginResetModel();
    const auto& plan = m_state.plan();
    m_count = plan ? static_cast<int>(plan->items.size()) : 0;
    endResetModel();
    emit countChanged();
}

// The file list is a child of this object, which deletes it. The state is held by reference and
// must outlive both.
RemovalConfirmation::RemovalConfirmation(AppState& state, QObject* parent)
    : QObject(parent), m_state(state), m_files(new RemovalFileListModel(state, this)) {
    connect(&state, &AppState::planChanged, this, [this] {
        m_files->reset();
        update();
    });
    // The signals can share one loop because their member pointers have the same type; one with
    // other parameters would not compile in this list.
    for (const auto signal :
         {&AppState::runningChanged, &AppState::removingChanged, &AppState::readingProgramsChanged,
          &AppState::moduleChanged, &AppState::selectedIDChanged, &AppState::appsChanged,
          &AppState::leftoversChanged}) {
        connect(&state, signal, this, &RemovalConfirmation::update);
    }
    // The connections report only later changes, so a plan that already exists is read here.
    m_files->reset();
    update();
}

// At most one of application and leftover is set, as each needs its own module. Both stay null
// when nothing matches the selection.
void RemovalConfirmation::update() {
    const auto& plan = m_state.plan();
    const std::optional<ApplicationRecord> application =
        m_state.module() == Module::applications ? m_state.selectedApp() : std::nullopt;
    const LeftoverGroup* leftover = nullptr;
    if (m_state.module() == Module::leftovers && m_state.selectedID()) {
        const auto& groups = m_state.leftovers();
        const auto found = std::ranges::find(groups, *m_state.selectedID(), &LeftoverGroup::id);
        leftover = found == groups.end() ? nullptr : &*found;
    }
    // Never a copy: the plan may hold 100,000 items.
    static const std::vector<FileCandidate> none;
    // Both branches are const lvalues of one type, so the conditional yields a reference; a
    // temporary vector in place of none would make it copy the items.
    const ConfirmationIdentity identity =
        confirmationIdentity(plan ? plan->items : none, application ? &*application : nullptr, leftover);
    m_title = qString(identity.title);
    m_iconPath = identity.iconURL ? qString(identity.iconURL->path()) : QString();
    m_fallbackIcon = qString(identity.fallbackIcon);
    // Emitted even if title and icons are the same, since getters such as removing and runningText
    // may have changed with the state.
    emit changed();
}

bool RemovalConfirmation::open() const {
    return m_state.plan().has_value();
}

QString RemovalConfirmation::planID() const {
    return m_state.plan() ? qString(m_state.plan()->id.string()) : QString();
}

QString RemovalConfirmation::summary() const {
    return m_state.plan() ? qString(planSummary(*m_state.plan())) : QString();
}

bool RemovalConfirmation::administratorNote() const {
    return m_state.plan() && showsAdministratorNote(*m_state.plan());
}

bool RemovalConfirmation::personalDataNote() const {
    return m_state.plan() && m_state.plan()->containsPersonalData;
}

// The sorvel:: prefix is needed here and in the getters below, as the member of the same name
// hides the free function.
QString RemovalConfirmation::runningText() const {
    return qString(sorvel::runningText(m_state.running()));
}

QString RemovalConfirmation::confirmTitle() const {
    return qString(sorvel::confirmTitle(!m_state.running().empty()));
}

bool RemovalConfirmation::confirmEnabled() const {
    return sorvel::confirmEnabled(m_state.plan(), m_state.removing());
}

bool RemovalConfirmation::removing() const {
    return m_state.removing();
}

QString RemovalConfirmation::waitNote() const {
    return qString(sorvel::waitNote(m_state.removing(), m_state.readingPrograms()));
}

QString RemovalConfirmation::fileCount() const {
    return qString(objectCount(m_state.plan() ? static_cast<long long>(m_state.plan()->items.size()) : 0));
}

// Does nothing once removal is under way, so the plan being carried out is not discarded.
void RemovalConfirmation::cancel() {
    if (!m_state.removing()) {
        m_state.discardPlan();
    }
}

// Passes on whether programs are running, the same test that confirmTitle uses, so the button's
// text and its action agree.
void RemovalConfirmation::confirm() {
    m_state.remove(!m_state.running().empty());
}

} // namespace sorvel
