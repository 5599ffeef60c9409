#pragma once

// The rows of the smart cleanup's full report as one flat list model: one outcome
// row per removal item, the note on deletions whose open-file check was limited,
// the heading of the kept items, one row per kept item, then the report's notes.
// The blocks above them (heading, summary card, the error note) are fixed and sit in
// the list view's header.
//
// The model reads the view model's result in place and keeps only positions: the
// kept items come with the result, found on the session's worker; every text is
// made in data(). An outcome of what an interrupted deletion left keeps the name the
// report gave it ("Остаток прерванного удаления: node_modules"), not its folder's.

#include <QAbstractListModel>
#include <QByteArray>
#include <QHash>
#include <QVariant>
#include <cstdint>
#include <string>
#include <vector>

namespace sorvel {

class WorkspaceState;

class SmartCleanupDetailRowsModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum class Kind : std::uint8_t { outcome, limitedNote, savedHeading, saved, note };
    struct Entry {
        Kind kind;
        std::uint32_t index; // removal item, report item or note position

        bool operator==(const Entry&) const = default;
    };

    enum Role {
        kindRole = Qt::UserRole + 1, // "outcome", "limitedNote", "savedHeading", "saved", "note"
        nameRole,
        pathRole,
        statusRole, // of an outcome
        sizeRole,   // of an outcome
        reasonRole, // of a kept item
        textRole,   // of a note or the heading
    };
    Q_ENUM(Role)

    explicit SmartCleanupDetailRowsModel(WorkspaceState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const noexcept { return static_cast<int>(m_entries.size()); }
    const std::vector<Entry>& entries() const noexcept { return m_entries; }

signals:
    void countChanged();

private:
    void refresh();
    QVariant entryData(const QModelIndex& index, int role) const;

    WorkspaceState& m_state;
    std::vector<Entry> m_entries;
    std::vector<std::string> m_notes;
    // Per removal item, the report's name where it is not the last path component.
    std::vector<std::string> m_outcomeNames;
};

} // namespace sorvel
