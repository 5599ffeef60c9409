/*
 * Flattens a finished session's result into the rows of one list. Each result signal makes
 * refresh() rebuild the entries, notes and special names and swap them in under a model reset;
 * data() later resolves an entry's position against the view model's current result. Entries and
 * result must therefore belong together, which the rebuild on the result signal provides. Without
 * a result the list is empty.
 */
#include <unordered_map>

#include <app/presentation/smart/SmartCleanupResultPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/smart/SmartCleanupDetailRowsModel.hpp>
#include <app/state/workspace/WorkspaceState.hpp>
#include <core/model/CoreTexts.hpp>

namespace sorvel {

namespace {

std::string_view kindName(SmartCleanupDetailRowsModel::Kind kind) {
    using Kind = SmartCleanupDetailRowsModel::Kind;
    switch (kind) {
    case Kind::outcome:
        return "outcome";
    case Kind::limitedNote:
        return "limitedNote";
    case Kind::savedHeading:
        return "savedHeading";
    case Kind::saved:
        return "saved";
    case Kind::note:
        return "note";
    }
    // Each Kind returns above. A new kind needs its own case there, since reaching this line is
    // undefined behavior.
    std::unreachable();
}

// The report's names of what interrupted deletions left, by removal item; empty where
// the item's folder name is its name.
std::vector<std::string> remainsNames(const CleanupStreamingResult& result) {
    std::vector<std::string> names(result.removalResult.items.size());
    // The values point at the names inside result.report.items, so the map must not outlive the
    // result. If two candidates share a path, emplace keeps the first.
    std::unordered_map<std::string, const std::string*> byPath;
    for (const CleanupCandidate& candidate : result.report.items) {
        if (candidate.name.starts_with(texts::interruptedDeletionRemainsOf)) {
            byPath.emplace(candidate.url.path(), &candidate.name);
        }
    }
    if (byPath.empty()) {
        return names;
    }
    for (std::size_t item = 0; item < names.size(); ++item) {
        const auto found = byPath.find(result.removalResult.items[item].originalURL.path());
        if (found != byPath.end()) {
            names[item] = *found->second;
        }
    }
    return names;
}

} // namespace

SmartCleanupDetailRowsModel::SmartCleanupDetailRowsModel(WorkspaceState& state, QObject* parent)
    : QAbstractListModel(parent), m_state(state) {
    connect(&m_state, &WorkspaceState::smartCleanupResultChanged, this,
            &SmartCleanupDetailRowsModel::refresh);
    // A result may be present before the model is made, and no signal would announce it again, so
    // the rows are built once here.
    refresh();
}

void SmartCleanupDetailRowsModel::refresh() {
    std::vector<Entry> entries;
    std::vector<std::string> notes;
    std::vector<std::string> outcomeNames;
    if (const std::optional<CleanupStreamingResult>& result = m_state.smartCleanupResult()) {
        outcomeNames = remainsNames(*result);
        const std::size_t outcomes = result->removalResult.items.size();
        // The 8 is spare room for the note rows and the heading, not a limit: a longer list only
        // makes the vector grow.
        entries.reserve(outcomes + result->report.items.size() + 8);
        for (std::size_t item = 0; item < outcomes; ++item) {
            entries.push_back({Kind::outcome, static_cast<std::uint32_t>(item)});
        }
        if (!result->unverifiedDeletedItemIDs.empty()) {
            entries.push_back({Kind::limitedNote, 0});
        }
        // Added even when nothing was kept, so the heading can stand without rows under it.
        entries.push_back({Kind::savedHeading, 0});
        // With 2 outcomes, a limited note, saved items {0, 3} and 1 note, the list has 7 rows:
        // outcomes 0 and 1, the limited note, the heading, saved 0 and 3, note 0. Row 5 then reads
        // report.items[3].
        for (const std::size_t row : m_state.smartCleanupSavedItems()) {
            entries.push_back({Kind::saved, static_cast<std::uint32_t>(row)});
        }
        notes = reportNotes(result->report);
        for (std::size_t note = 0; note < notes.size(); ++note) {
            entries.push_back({Kind::note, static_cast<std::uint32_t>(note)});
        }
    }
    // Compared before the swap, because m_entries loses its old size below. The signal itself
    // waits until after endResetModel, when count() gives the new number.
    const bool countMoves = entries.size() != m_entries.size();
    // All three lists change inside one reset, so a view does not read entries of one result with
    // the names or notes of another.
    beginResetModel();
    m_entries = std::move(entries);
    m_notes = std::move(notes);
    m_outcomeNames = std::move(outcomeNames);
    endResetModel();
    if (countMoves) {
        emit countChanged();
    }
}

int SmartCleanupDetailRowsModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : count();
}

QVariant SmartCleanupDetailRowsModel::data(const QModelIndex& index, int role) const {
    // Every role is a text, for one delegate with required properties.
    QVariant value = entryData(index, role);
    return value.isValid() ? value : QVariant(QString());
}

QVariant SmartCleanupDetailRowsModel::entryData(const QModelIndex& index, int role) const {
    const std::optional<CleanupStreamingResult>& result = m_state.smartCleanupResult();
    // The result is tested too, since entries hold only positions and have nothing to point into
    // without it.
    if (!index.isValid() || index.row() < 0 || index.row() >= count() || !result) {
        return {};
    }
    const Entry& entry = m_entries[static_cast<std::size_t>(index.row())];
    if (role == kindRole) {
        return qString(kindName(entry.kind));
    }
    switch (entry.kind) {
    case Kind::outcome: {
        const RemovalItemResult& item = result->removalResult.items[entry.index];
        switch (role) {
        case nameRole:
            return qString(m_outcomeNames[entry.index].empty() ? item.originalURL.lastPathComponent()
                                                               : m_outcomeNames[entry.index]);
        case pathRole:
            return qString(item.originalURL.path());
        case statusRole:
            return qString(resultStatusLine(item.status, limitedCheck(*result, item)));
        case sizeRole:
            return qString(resultSize(item.size));
        default:
            return {};
        }
    }
    case Kind::saved: {
        const CleanupCandidate& item = result->report.items[entry.index];
        switch (role) {
        case nameRole:
            return qString(item.name);
        case pathRole:
            return qString(item.url.path());
        case reasonRole:
            return qString(savedReason(item));
        default:
            return {};
        }
    }
    case Kind::limitedNote:
        return role == textRole ? qOptionalString(limitedReportNote(result->unverifiedDeletedItemIDs.size()))
                                : QVariant();
    case Kind::savedHeading:
        return role == textRole ? qString(smartResultTexts::savedHeading) : QVariant();
    case Kind::note:
        return role == textRole ? qString(m_notes[entry.index]) : QVariant();
    }
    // Reached only by a value outside the enum; the kinds above each return.
    return {};
}

QHash<int, QByteArray> SmartCleanupDetailRowsModel::roleNames() const {
    return {{kindRole, "kind"}, {nameRole, "name"},     {pathRole, "path"}, {statusRole, "status"},
            {sizeRole, "size"}, {reasonRole, "reason"}, {textRole, "text"}};
}

} // namespace sorvel
