#pragma once

// The candidates of a cleanup report in the report's order, one row each, for the
// disk screen's list of large files: a new report moves the rows in place by the
// candidates' ids, and the row's candidate is at hand for the shared file row.

#include <QString>
#include <vector>

#include <app/state/common/KeyedListModel.hpp>
#include <core/model/CleanupModels.hpp>

namespace sorvel {

class CleanupCandidateListModel final : public KeyedListModel {
    Q_OBJECT

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        nameRole,
        pathRole,
        sizeTextRole, // "3 ГБ", "Не менее 3 ГБ" for a partial size, "Размер не измерен"
        personalDataRole,
    };
    Q_ENUM(Role)

    explicit CleanupCandidateListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The report's candidates; an empty list without a report.
    void setCandidates(const std::vector<CleanupCandidate>& candidates);
    const CleanupCandidate& candidate(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

protected:
    int rowTotal() const override { return static_cast<int>(m_rows.size()); }

private:
    std::vector<CleanupCandidate> m_rows;
};

} // namespace sorvel
