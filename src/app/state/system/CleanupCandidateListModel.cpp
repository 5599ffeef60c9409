/*
 * Serves cleanup candidates as rows of a Qt list. setCandidates() passes a new list to
 * replaceRows(), which tells rows apart by candidate id, and data() turns the fields of the stored
 * candidate into a value for the requested role.
 */
#include <app/presentation/cleanup/CleanupPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/CleanupCandidateListModel.hpp>

namespace sorvel {

CleanupCandidateListModel::CleanupCandidateListModel(QObject* parent) : KeyedListModel(parent) {
}

QVariant CleanupCandidateListModel::data(const QModelIndex& index, int role) const {
    // The range is checked before the cast to std::size_t, which would turn a negative row into a
    // huge position.
    if (!index.isValid() || index.row() < 0 || index.row() >= rowTotal()) {
        return {};
    }
    const CleanupCandidate& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case idRole:
        return qString(row.id);
    case Qt::DisplayRole:
    case nameRole:
        return qString(row.name);
    case pathRole:
        return qString(row.url.path());
    case sizeTextRole:
        return qString(CleanupPresentation::fileSize(row.size, row.sizeIsPartial));
    case personalDataRole:
        return row.containsPersonalData;
    default:
        return {};
    }
}

QHash<int, QByteArray> CleanupCandidateListModel::roleNames() const {
    return {{idRole, "id"},
            {nameRole, "name"},
            {pathRole, "path"},
            {sizeTextRole, "sizeText"},
            {personalDataRole, "personalData"}};
}

void CleanupCandidateListModel::setCandidates(const std::vector<CleanupCandidate>& candidates) {
    // The spelled-out return type matters: without it the lambda would return a copy of the id.
    replaceRows(m_rows, candidates, [](const CleanupCandidate& row) -> const std::string& { return row.id; });
}

} // namespace sorvel
