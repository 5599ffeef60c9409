/*
 * Turns the workspace's plan, skips and flags into the sheet's heading, buttons and one flat list.
 * A workspace signal leads to refresh(), which takes the notes, computes the face, emits changed()
 * and then, if the plan or skips moved, calls show() on the rows. show() either trims the present
 * rows or resets the model. The list runs in a fixed order: skipped label, skipped items while
 * open, notes, plan items. Since rowCount() is computed from the members, each of them that
 * changes the number of rows must be replaced between the matching begin and end calls.
 */
#include <algorithm>
#include <optional>
#include <utility>

#include <app/state/cleanup/CleanupConfirmationState.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {
namespace {

// Whether `next` holds every skip of `shown` first, in the same order.
bool extendsSkips(const std::vector<CleanupPreparationSkip>& shown,
                  const std::vector<CleanupPreparationSkip>& next) {
    // The size is tested first because std::equal takes no end for `next` and would read past it.
    // Shown {a, b} is extended by {a, b, c}, but not by {b, a, c} or {a}.
    return next.size() >= shown.size() &&
           std::equal(shown.begin(), shown.end(), next.begin(),
                      [](const CleanupPreparationSkip& left, const CleanupPreparationSkip& right) {
                          return left.id() == right.id() && left.message == right.message;
                      });
}

} // namespace

CleanupConfirmationRows::CleanupConfirmationRows(QObject* parent) : QAbstractListModel(parent) {
}

int CleanupConfirmationRows::skippedRows() const noexcept {
    const std::size_t count = skippedCount();
    if (count == 0) {
        return 0;
    }
    // Three skips take one row while closed and four while open: the label and the three items.
    return 1 + (m_expanded ? static_cast<int>(count) : 0);
}

int CleanupConfirmationRows::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) {
        return 0;
    }
    const std::size_t items = m_plan ? m_plan->items.size() : 0;
    return skippedRows() + static_cast<int>(m_notes.size() + items);
}

// Maps a row to its part of the list and the index within it by subtracting the parts before it.
// With three skips open and two notes, row 0 is the label, row 3 is skip 2, row 4 is note 0 and
// row 6 is item 0. It has no upper bound of its own: a row past the end would come out as an item,
// so the caller checks the row first.
CleanupConfirmationRows::Place CleanupConfirmationRows::place(int row) const {
    auto index = static_cast<std::size_t>(row);
    const auto skipped = static_cast<std::size_t>(skippedRows());
    if (index < skipped) {
        return index == 0 ? Place{Kind::skippedHeader, 0} : Place{Kind::skipped, index - 1};
    }
    index -= skipped;
    if (index < m_notes.size()) {
        return {Kind::note, index};
    }
    return {Kind::item, index - m_notes.size()};
}

QVariant CleanupConfirmationRows::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) {
        return {};
    }
    const Place at = place(index.row());
    switch (at.kind) {
    case Kind::skippedHeader:
        switch (role) {
        case kindRole:
            return QStringLiteral("skippedHeader");
        case textRole:
            return qString("Пропущено при подготовке: " + std::to_string(skippedCount()));
        case firstRole:
            return true;
        case lastRole:
            // While closed the label is the whole card, so it is both the first and the last row.
            return !m_expanded;
        default:
            // A role this kind does not have gives an empty string, which QML reads as "" where an
            // invalid QVariant would be undefined.
            return QString();
        }
    case Kind::skipped: {
        if (at.index >= skippedCount()) {
            return {};
        }
        const CleanupPreparationSkip& skip = (*m_skipped)[at.index];
        switch (role) {
        case kindRole:
            return QStringLiteral("skipped");
        case idRole:
            return qString(skip.id());
        case nameRole:
            return qString(skip.item.name);
        case pathRole:
            return qString(skip.item.url.path());
        case messageRole:
            return qString(skip.message);
        case firstRole:
            return false;
        case lastRole:
            return at.index + 1 == skippedCount();
        default:
            return QString();
        }
    }
    case Kind::note:
        switch (role) {
        case kindRole:
            return QStringLiteral("note");
        case textRole:
            return qString(m_notes[at.index]);
        case firstRole:
        case lastRole:
            // Each note counts as a first and a last row by itself, unlike the skips and the
            // items, which share these marks across their run.
            return true;
        default:
            return QString();
        }
    case Kind::item: {
        if (!m_plan || at.index >= m_plan->items.size()) {
            return {};
        }
        const CleanupCandidate& item = m_plan->items[at.index];
        switch (role) {
        case kindRole:
            return QStringLiteral("item");
        case idRole:
            return qString(item.id);
        case nameRole:
            return qString(item.name);
        case pathRole:
            return qString(item.url.path());
        case sizeRole:
            return qString(planItemSize(item.size));
        case removeLabelRole:
            return qString(removeFromPlanLabel(item.name));
        case firstRole:
            return at.index == 0;
        case lastRole:
            return at.index + 1 == m_plan->items.size();
        default:
            return QString();
        }
    }
    }
    return {};
}

QHash<int, QByteArray> CleanupConfirmationRows::roleNames() const {
    return {
        {kindRole, "kind"},   {idRole, "itemID"},       {nameRole, "name"}, {pathRole, "path"},
        {sizeRole, "size"},   {messageRole, "message"}, {textRole, "text"}, {removeLabelRole, "removeLabel"},
        {firstRole, "first"}, {lastRole, "last"}};
}

void CleanupConfirmationRows::reset(std::shared_ptr<const CleanupRemovalPlan> plan, SharedSkips skipped,
                                    std::vector<std::string> notes, bool collapse) {
    beginResetModel();
    m_plan = std::move(plan);
    m_skipped = std::move(skipped);
    m_notes = std::move(notes);
    // The open state outlives a reset under a sheet that is already up, even if the new skips are
    // empty for a time; skippedRows() still gives zero then.
    if (collapse) {
        m_expanded = false;
    }
    endResetModel();
    emit countChanged();
    emit rowsCame();
}

bool CleanupConfirmationRows::keepsSkips(const SharedSkips& skipped, const CleanupPlanFacts* facts) const {
    // With no skips held before, whatever comes extends them; the same shared list needs no
    // comparison.
    if (!m_skipped || skipped == m_skipped) {
        return true;
    }
    if (!skipped) {
        return false;
    }
    // m_skipped is not null here, so an expired skipsBefore, which locks to null, cannot match by
    // accident.
    if (facts && facts->skipsBefore.lock() == m_skipped) {
        return true;
    }
    return extendsSkips(*m_skipped, *skipped);
}

// Needs a plan already shown, since m_plan is dereferenced for the comparison; show() tests that
// before it calls. An empty result means that the new plan is not the old one less a single run,
// and show() then starts the rows over.
std::optional<ItemRun> CleanupConfirmationRows::takenOut(const CleanupRemovalPlan& plan,
                                                         const CleanupPlanFacts* facts) const {
    // The worker's comparison holds only for the plan it compared with.
    if (facts && facts->replaced.lock() == m_plan) {
        return facts->takenOut;
    }
    return itemsTakenOut(*m_plan, plan);
}

void CleanupConfirmationRows::show(std::shared_ptr<const CleanupRemovalPlan> plan, SharedSkips skipped,
                                   std::vector<std::string> notes, const CleanupPlanFacts* facts) {
    // Trimming needs a plan on both sides. A sheet that closes passes a null plan and goes through
    // reset(), which leaves m_plan null, and that is how the next sheet is known to be new.
    if (m_plan && plan && keepsSkips(skipped, facts)) {
        if (const std::optional<ItemRun> run = takenOut(*plan, facts)) {
            trim(std::move(plan), run->first, run->end, std::move(skipped), std::move(notes));
            return;
        }
    }
    // A new sheet (a plan where there was none) starts with the skipped card closed.
    const bool collapse = m_plan == nullptr;
    reset(std::move(plan), std::move(skipped), std::move(notes), collapse);
}

// Applies the change in three steps, each leaving the model consistent: items first, then notes,
// then skips. Each step works out its row numbers from the parts not yet replaced, so the order
// matters.
void CleanupConfirmationRows::trim(std::shared_ptr<const CleanupRemovalPlan> plan, std::size_t first,
                                   std::size_t end, SharedSkips skipped, std::vector<std::string> notes) {
    if (first < end) {
        // Where the items start, by the old skips and notes. With a closed skipped card and two
        // notes this is 3, and taking out items [3, 5) removes rows 6 to 7: `end` is exclusive,
        // while Qt's last row is inclusive.
        const int items = skippedRows() + static_cast<int>(m_notes.size());
        beginRemoveRows({}, items + static_cast<int>(first), items + static_cast<int>(end) - 1);
        m_plan = std::move(plan);
        endRemoveRows();
    } else {
        // An empty run: the number of items is the same, so the plan is swapped without telling
        // the view of a removal.
        m_plan = std::move(plan);
    }
    showNotes(std::move(notes));
    showSkips(std::move(skipped));
    // The items kept may have been measured again, and the first and last rows of the
    // card may be others now.
    const int items = skippedRows() + static_cast<int>(m_notes.size());
    // An empty plan would give a last row before the first, which is no valid range to announce.
    if (!m_plan->items.empty()) {
        emit dataChanged(index(items), index(items + static_cast<int>(m_plan->items.size()) - 1));
    }
    emit countChanged();
}

void CleanupConfirmationRows::showNotes(std::vector<std::string> notes) {
    if (notes == m_notes) {
        return;
    }
    // The skips shown are still the old ones here, because trim() replaces them after the notes.
    const int first = skippedRows();
    // The same number of notes keeps its rows and repaints their text. Both lists cannot be empty
    // at this point, as equal lists have returned above, so the range holds at least one row.
    if (notes.size() == m_notes.size()) {
        m_notes = std::move(notes);
        emit dataChanged(index(first), index(first + static_cast<int>(m_notes.size()) - 1), {textRole});
        return;
    }
    // A different number is told as a removal and then an insertion, with m_notes empty in between
    // so that rowCount() agrees after each step.
    if (!m_notes.empty()) {
        beginRemoveRows({}, first, first + static_cast<int>(m_notes.size()) - 1);
        m_notes.clear();
        endRemoveRows();
    }
    if (!notes.empty()) {
        beginInsertRows({}, first, first + static_cast<int>(notes.size()) - 1);
        m_notes = std::move(notes);
        endInsertRows();
    }
}

// Skips that hold the ones shown first: the card's rows after them are inserted.
void CleanupConfirmationRows::showSkips(SharedSkips skipped) {
    const std::size_t before = skippedCount();
    const std::size_t after = skipped ? skipped->size() : 0;
    // Skips that extend the shown ones and are as many are the same skips, so the shared list is
    // swapped without a signal.
    if (after == before) {
        m_skipped = std::move(skipped);
        return;
    }
    if (before == 0) {
        // The label comes in as row 0, and the items with it if the card is open: three new skips
        // insert rows 0 to 3, or row 0 alone while closed.
        beginInsertRows({}, 0, m_expanded ? static_cast<int>(after) : 0);
        m_skipped = std::move(skipped);
        endInsertRows();
        return;
    }
    if (m_expanded) {
        // The label takes row 0, so skip n stands at row n + 1. Growing from two skips to five
        // inserts rows 3 to 5, and row 2 loses its last mark.
        beginInsertRows({}, 1 + static_cast<int>(before), static_cast<int>(after));
        m_skipped = std::move(skipped);
        endInsertRows();
        // The row that was the card's last is not any more.
        emit dataChanged(index(static_cast<int>(before)), index(static_cast<int>(before)), {lastRole});
    } else {
        // A closed card keeps its single row, so only the number in its label, announced below,
        // changes.
        m_skipped = std::move(skipped);
    }
    emit dataChanged(index(0), index(0), {textRole});
}

void CleanupConfirmationRows::toggleSkipped() {
    const auto count = static_cast<int>(skippedCount());
    if (count == 0) {
        return;
    }
    // m_expanded is switched between begin and end because skippedRows() reads it; switched
    // earlier, the row count would change before the view is told.
    if (m_expanded) {
        beginRemoveRows({}, 1, count);
        m_expanded = false;
        endRemoveRows();
    } else {
        beginInsertRows({}, 1, count);
        m_expanded = true;
        endInsertRows();
    }
    // The label row's last-of-its-kind mark moves.
    emit dataChanged(index(0), index(0), {lastRole});
    emit countChanged();
    if (m_expanded) {
        emit rowsCame();
    }
}

CleanupConfirmationState::CleanupConfirmationState(QObject* parent) : QObject(parent) {
    // Without a workspace this computes the face of an absent plan, so that readers find a filled
    // face from the start.
    refresh(true);
}

CleanupConfirmationState::~CleanupConfirmationState() = default;

QObject* CleanupConfirmationState::workspaceObject() const {
    return m_workspace.data();
}

void CleanupConfirmationState::setWorkspace(QObject* workspace) {
    // An object of another type casts to null and so detaches the present workspace.
    setWorkspace(qobject_cast<WorkspaceState*>(workspace));
}

void CleanupConfirmationState::setWorkspace(WorkspaceState* workspace) {
    if (workspace == m_workspace) {
        return;
    }
    if (m_workspace) {
        // Otherwise the former workspace, if it lives on, would still cause refreshes here. One
        // that was destroyed has left the QPointer null and its connections are gone.
        disconnect(m_workspace, nullptr, this, nullptr);
    }
    m_workspace = workspace;
    if (workspace) {
        // Changes of the plan or its skips may move rows, while the running flags below touch the
        // heading and buttons alone, so they refresh without going to the list.
        const auto plan = [this] {
            refresh(true);
        };
        const auto flags = [this] {
            refresh(false);
        };
        connect(workspace, &WorkspaceState::cleanupPlanChanged, this, plan);
        connect(workspace, &WorkspaceState::cleanupPreparationSkippedItemsChanged, this, plan);
        connect(workspace, &WorkspaceState::cleanupPreparingChanged, this, flags);
        connect(workspace, &WorkspaceState::cleanupRemovingChanged, this, flags);
        connect(workspace, &WorkspaceState::maintenanceRunningChanged, this, flags);
    }
    emit workspaceChanged();
    refresh(true);
}

bool CleanupConfirmationState::open() const {
    WorkspaceState* const ws = m_workspace.data();
    return ws && ws->hasCleanupPlan();
}

bool CleanupConfirmationState::keepsBody() const {
    WorkspaceState* const ws = m_workspace.data();
    return ws && (ws->hasCleanupPlan() || ws->cleanupPreparing());
}

QString CleanupConfirmationState::title() const {
    return qString(m_face.title);
}

QString CleanupConfirmationState::subtitle() const {
    return qString(m_face.subtitle);
}

QString CleanupConfirmationState::cancelText() const {
    return qString(m_face.cancelText);
}

void CleanupConfirmationState::cancel() {
    WorkspaceState* const ws = m_workspace.data();
    // The face is asked again here, so a call that comes while the button is disabled does
    // nothing; execute() and remove() keep the same rule with their own flags.
    if (ws && m_face.cancelEnabled) {
        ws->cancelCleanupPlan();
    }
}

void CleanupConfirmationState::execute() {
    WorkspaceState* const ws = m_workspace.data();
    if (ws && m_face.deleteEnabled) {
        ws->executeCleanup();
    }
}

void CleanupConfirmationState::remove(const QString& id) {
    WorkspaceState* const ws = m_workspace.data();
    if (ws && m_face.removeEnabled) {
        ws->removeFromCleanupPlan(id);
    }
}

// Brings the face, and with `planMoved` the rows, up to what the workspace holds now. Without a
// workspace the plan and skips are null and the flags false, which gives a closed sheet.
void CleanupConfirmationState::refresh(bool planMoved) {
    WorkspaceState* const ws = m_workspace.data();
    std::shared_ptr<const CleanupRemovalPlan> plan =
        ws ? ws->cleanupPlan() : std::shared_ptr<const CleanupRemovalPlan>();
    CleanupConfirmationRows::SharedSkips skipped = ws ? ws->cleanupPreparationSkips() : nullptr;
    // The view model publishes the facts with their plan, under the preparation's
    // token: they are this plan's.
    const std::shared_ptr<const CleanupPlanFacts> facts = plan ? ws->cleanupPlanFacts() : nullptr;
    // Plans are told apart by pointer, so a refresh for a flag alone reuses the notes. Without
    // facts they are made here from the plan itself.
    if (plan != m_notesPlan) {
        m_notes = !plan ? std::vector<std::string>() : facts ? facts->notes : cleanupConfirmationNotes(*plan);
        m_notesPlan = plan;
    }
    m_face = cleanupConfirmationFace({
        .plan = plan.get(),
        .skippedCount = skipped ? skipped->size() : 0,
        .preparing = ws && ws->cleanupPreparing(),
        .removing = ws && ws->cleanupRemoving(),
        .maintenanceRunning = ws && ws->maintenanceRunning(),
        .notes = &m_notes,
    });
    // The face first: the list's header takes its size from it, and a list that
    // starts its rows over places its start by that size. A refresh that a reader of
    // the face brought about meanwhile has shown newer rows already.
    const std::uint64_t refreshed = ++m_refreshes;
    emit changed();
    // The signals for the plan and for the skips both arrive here; if the first has already shown
    // both lists, the second finds the same pointers and leaves the rows alone. `facts` stays
    // owned by this function while show() reads it.
    if (refreshed == m_refreshes && planMoved && (plan != m_rows.plan() || skipped != m_rows.skipped())) {
        m_rows.show(std::move(plan), std::move(skipped), m_face.notes, facts.get());
    }
}

} // namespace sorvel
