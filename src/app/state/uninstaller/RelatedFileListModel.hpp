#pragma once

// The related files of the selected entry as one flat list for one lazily built
// list view: grouped, a header row per category that has files (in the
// categories' declaration order), followed by the category's file rows while the
// group is expanded; flat, one file row per candidate in the candidates' order.
// Every group starts collapsed for every entry.
//
// The rows carry what the group header, the selection box and the file row show
// (texts, symbol, tone, enabled state, accessibility value), made by the rules of
// the presentation library. The selection lives in the view model: a box calls
// toggleMark(row), which hands the group's or the file's candidates to it; a change
// of the selection repaints the boxes without rebuilding a row.

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <app/presentation/uninstaller/DetailPresentation.hpp>
#include <core/model/Models.hpp>

namespace sorvel {

class RelatedFileListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(bool flat READ flat WRITE setFlat NOTIFY flatChanged)
    Q_PROPERTY(int fileCount READ fileCount NOTIFY contentChanged)
    Q_PROPERTY(int categoryCount READ categoryCount NOTIFY contentChanged)

public:
    enum Role {
        kindRole = Qt::UserRole + 1, // "group" or "file"
        categoryRole,                // the FileCategory's raw value
        titleRole,                   // the category's title, or the file's name
        countTextRole,               // "3 объекта" (groups)
        sizeTextRole,                // the group's total, or the file's size
        personalDataRole,            // a group holding personal data shows the badge
        expandedRole,
        expandLabelRole,
        markSymbolRole,
        markWarningRole, // the box is drawn in the warning colour
        markEnabledRole,
        markValueRole,
        markLabelRole,
        pathRole,
        reasonRole,    // why the file cannot be selected; empty when it can
        endsGroupRole, // the last row of a group's block
        lastGroupRole, // the row belongs to the last group
        fileIDRole,
    };
    Q_ENUM(Role)

    struct Hooks {
        // The ticked ids of the selected entry; null for none.
        std::function<const std::set<std::string>*()> selection;
        // The files of a box: one, or a whole group.
        std::function<void(std::span<const FileCandidate* const>)> toggle;
        std::function<void(const URL&)> reveal;
    };

    explicit RelatedFileListModel(Hooks hooks, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool flat() const noexcept { return m_flat; }
    void setFlat(bool flat);
    int fileCount() const noexcept { return static_cast<int>(m_byCategory.size()); }
    int categoryCount() const noexcept { return static_cast<int>(m_groups.size()); }

    // New candidates of the entry `entryID` (null for none), with whether each is
    // excluded. They are shared, never copied, and must not change while held.
    // Groups collapse when the entry differs from the last one.
    void setContent(const std::optional<std::string>& entryID,
                    std::shared_ptr<const std::vector<FileCandidate>> candidates, std::vector<bool> excluded);
    // The view model's selection changed: every box repaints.
    void selectionChanged();
    // The ticked files that may be removed (confirmed, not excluded), counted in
    // place: what the command bar shows of the content last set.
    SelectedFilesTally selectedTally() const;

    Q_INVOKABLE void toggleMark(int row);
    Q_INVOKABLE void toggleExpanded(int row);
    Q_INVOKABLE void reveal(int row);

signals:
    void flatChanged();
    void contentChanged();

private:
    struct Group {
        FileCategory category;
        std::size_t first = 0; // into m_byCategory
        std::size_t count = 0;
        std::size_t selectable = 0;
        bool personalData = false;
        std::optional<std::uint64_t> total;
        bool expanded = false;
    };
    struct Row {
        bool isGroup = false;
        std::size_t group = 0;
        std::size_t file = 0; // into m_byCategory
    };

    void rebuildRows();
    const FileCandidate& fileOf(const Row& row) const;
    // The candidate at `position` of the category order.
    const FileCandidate& fileAt(std::size_t position) const;
    bool selectableAt(const Row& row) const;
    bool excludedAt(const Row& row) const;
    std::size_t selectedIn(const Group& group) const;
    bool isSelected(const FileCandidate& candidate) const;

    Hooks m_hooks;
    bool m_flat = false;
    std::optional<std::string> m_entryID;
    // The candidates as given (shared with the view model: an entry may have
    // 100,000 of them), and their positions there stably ordered by category, so
    // that a group is one span of this order.
    std::shared_ptr<const std::vector<FileCandidate>> m_candidates;
    std::vector<std::size_t> m_byCategory;
    std::vector<bool> m_excludedByCategory;
    std::vector<bool> m_selectableByCategory;
    // Where each candidate went, in the order given: the flat list's rows.
    std::vector<std::size_t> m_givenOrder;
    std::vector<Group> m_groups;
    std::vector<Row> m_rows;
    // Per group, cleared when the selection changes.
    mutable std::vector<std::optional<std::size_t>> m_selectedCounts;
};

} // namespace sorvel
