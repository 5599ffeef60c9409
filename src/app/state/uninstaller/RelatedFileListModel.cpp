/*
 * Turns a shared list of candidates into rows for a view, either grouped by category or flat.
 * setContent sorts positions by category once and derives groups, selectable flags and rows from
 * that order; data then answers each role from a row's group or position. Ticks are not stored
 * here: they are read through the selection hook, and counts per group are cached until
 * selectionChanged or new content clears them. Whoever changes the selection must therefore call
 * selectionChanged, or the group boxes keep showing old counts.
 */
#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/uninstaller/RelatedFilePresentation.hpp>
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/uninstaller/RelatedFileListModel.hpp>

namespace sorvel {

namespace {

// Whether files are ticked, asked of many files at once. A lookup in the sorted set
// compares most of a long path at every level of the tree (10,000 files under one
// folder took a third of a selection's step); past a few hundred files, one hash of
// each ticked path and one of each file's is cheaper. A set much larger than the
// files asked about is looked up as it is.
class TickedFiles {
public:
    // Hashing needs at least 256 lookups and a selection of no more than about four times as many
    // ids. With 1,000 lookups, 4,003 ids are hashed (4,003 / 4 is 1,000 in whole numbers), while
    // 4,004 are looked up in the set itself.
    TickedFiles(const std::set<std::string>& selection, std::size_t lookups) : m_selection(selection) {
        if (lookups >= hashedFrom && selection.size() / 4 <= lookups) {
            m_hashed.reserve(selection.size());
            for (const std::string& id : selection) {
                // The hash holds views of the set's own strings, so the selection must outlive
                // this object and must not lose an id meanwhile.
                m_hashed.insert(id);
            }
            m_isHashed = true;
        }
    }

    bool contains(const std::string& id) const {
        return m_isHashed ? m_hashed.contains(std::string_view(id)) : m_selection.contains(id);
    }

private:
    static constexpr std::size_t hashedFrom = 256;
    const std::set<std::string>& m_selection;
    std::unordered_set<std::string_view> m_hashed;
    bool m_isHashed = false;
};

} // namespace

RelatedFileListModel::RelatedFileListModel(Hooks hooks, QObject* parent)
    : QAbstractListModel(parent), m_hooks(std::move(hooks)) {
}

// A valid parent is itself a row, and the rows of a list have no children.
int RelatedFileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QHash<int, QByteArray> RelatedFileListModel::roleNames() const {
    return {{kindRole, "kind"},
            {categoryRole, "category"},
            {titleRole, "title"},
            {countTextRole, "countText"},
            {sizeTextRole, "sizeText"},
            {personalDataRole, "personalData"},
            {expandedRole, "expanded"},
            {expandLabelRole, "expandLabel"},
            {markSymbolRole, "markSymbol"},
            {markWarningRole, "markWarning"},
            {markEnabledRole, "markEnabled"},
            {markValueRole, "markValue"},
            {markLabelRole, "markLabel"},
            {pathRole, "path"},
            {reasonRole, "reason"},
            {endsGroupRole, "endsGroup"},
            {lastGroupRole, "lastGroup"},
            {fileIDRole, "fileID"}};
}

const FileCandidate& RelatedFileListModel::fileOf(const Row& row) const {
    return fileAt(row.file);
}

// Goes from a position in the category order to the candidate's index as given. The position is
// not checked, so it must be below m_byCategory.size().
const FileCandidate& RelatedFileListModel::fileAt(std::size_t position) const {
    return (*m_candidates)[m_byCategory[position]];
}

// Meant for file rows: a group row carries file 0, which would give the answer for the first file
// of the whole order.
bool RelatedFileListModel::selectableAt(const Row& row) const {
    return m_selectableByCategory[row.file];
}

bool RelatedFileListModel::excludedAt(const Row& row) const {
    return m_excludedByCategory[row.file];
}

// One lookup in the sorted set is enough for a single row, and nothing is cached, so a file's box
// follows the selection at the next repaint.
bool RelatedFileListModel::isSelected(const FileCandidate& candidate) const {
    const std::set<std::string>* selection = m_hooks.selection();
    return selection != nullptr && selection->contains(candidate.id);
}

// Counts the ticked files of a group on first use and keeps the number for later repaints. The
// group must be an element of m_groups, not a copy, because its index is worked out from its
// address.
std::size_t RelatedFileListModel::selectedIn(const Group& group) const {
    const auto position = static_cast<std::size_t>(&group - m_groups.data());
    std::optional<std::size_t>& cached = m_selectedCounts[position];
    if (!cached) {
        const std::set<std::string>* selection = m_hooks.selection();
        std::size_t selected = 0;
        if (selection != nullptr && !selection->empty()) {
            const TickedFiles ticked(*selection, group.count);
            for (std::size_t file = group.first; file < group.first + group.count; ++file) {
                // A ticked file that cannot be selected is left out, so the count never exceeds
                // group.selectable.
                selected += m_selectableByCategory[file] && ticked.contains(fileAt(file).id) ? 1 : 0;
            }
        }
        cached = selected;
    }
    return *cached;
}

// The mark roles are answered last, after the plain roles have returned, so that asking for a
// title or a size never counts or looks up ticks.
QVariant RelatedFileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= m_rows.size()) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    // Flat rows all carry group 0, so without the m_flat test a content with a single group would
    // report every flat row as part of the last group.
    const bool lastGroup = !m_flat && row.group + 1 == m_groups.size();
    if (role == kindRole) {
        return row.isGroup ? QStringLiteral("group") : QStringLiteral("file");
    }
    if (role == lastGroupRole) {
        return lastGroup;
    }
    if (role == endsGroupRole) {
        if (m_flat) {
            return false;
        }
        const Group& group = m_groups[row.group];
        // A collapsed header is the whole block and so ends it. In an expanded group with first 5
        // and count 3, the files are 5, 6 and 7, and 7 ends the block since 7 + 1 == 5 + 3.
        return row.isGroup ? !group.expanded : row.file + 1 == group.first + group.count;
    }
    if (row.isGroup) {
        const Group& group = m_groups[row.group];
        switch (role) {
        case categoryRole:
            return qString(rawValue(group.category));
        case titleRole:
            return qString(title(group.category));
        case countTextRole:
            return qString(objectCount(static_cast<long long>(group.count)));
        case sizeTextRole:
            return qString(sizeText(group.total));
        case personalDataRole:
            return group.personalData;
        case expandedRole:
            return group.expanded;
        case expandLabelRole:
            return qString(expandLabel(group.category));
        case markLabelRole:
            return qString(selectionMarkLabel(group.category));
        case pathRole:
        case reasonRole:
        case fileIDRole:
            return QString();
        default:
            break;
        }
        const SelectionMarkState mark = selectionMarkState(group.selectable, selectedIn(group));
        switch (role) {
        case markSymbolRole:
            return qString(mark.symbol);
        case markWarningRole:
            return mark.tone == SelectionMarkState::Tone::warning;
        case markEnabledRole:
            return mark.enabled;
        case markValueRole:
            return qString(mark.value);
        default:
            return {};
        }
    }
    const FileCandidate& file = fileOf(row);
    const bool selectable = selectableAt(row);
    switch (role) {
    case categoryRole:
        return qString(rawValue(file.category));
    case titleRole:
        return qString(file.name);
    case sizeTextRole:
        return qString(sizeText(file.size));
    case personalDataRole:
        return file.containsPersonalData;
    case pathRole:
        return qString(file.url.path());
    case fileIDRole:
        return qString(file.id);
    case reasonRole:
        return qString(candidateReason(file.eligibility, excludedAt(row)).value_or(std::string()));
    case markLabelRole:
        return qString(selectionMarkLabel(file.category));
    case countTextRole:
    case expandLabelRole:
        return QString();
    case expandedRole:
        return false;
    default:
        break;
    }
    // A file's box follows the group rule as a group of one: 1 selectable with 1 or 0 ticked, or 0
    // and 0 when the file cannot be selected, even if its id is ticked.
    const SelectionMarkState mark =
        selectionMarkState(selectable ? 1 : 0, selectable && isSelected(file) ? 1 : 0);
    switch (role) {
    case markSymbolRole:
        return qString(mark.symbol);
    case markWarningRole:
        return mark.tone == SelectionMarkState::Tone::warning;
    case markEnabledRole:
        return mark.enabled;
    case markValueRole:
        return qString(mark.value);
    default:
        return {};
    }
}

// Switching replaces all rows, hence the reset. The expanded state stays in m_groups, so returning
// to the grouped list shows the same groups open.
void RelatedFileListModel::setFlat(bool flat) {
    if (flat == m_flat) {
        return;
    }
    beginResetModel();
    m_flat = flat;
    rebuildRows();
    endResetModel();
    emit flatChanged();
}

// The flags in excluded follow the order of candidates; missing ones count as not excluded.
void RelatedFileListModel::setContent(const std::optional<std::string>& entryID,
                                      std::shared_ptr<const std::vector<FileCandidate>> candidates,
                                      std::vector<bool> excluded) {
    // One shared empty list replaces a null one, so the code below can dereference m_candidates
    // without a check.
    static const auto none = std::make_shared<const std::vector<FileCandidate>>();
    std::array<bool, EnumCases<FileCategory>::all.size()> wasExpanded{};
    // Compared before m_entryID is overwritten. A rescan of the same entry keeps its open groups
    // by category, even if the groups' indices shift; for another entry the array stays all false.
    if (entryID == m_entryID) {
        for (const Group& group : m_groups) {
            wasExpanded[static_cast<std::size_t>(group.category)] = group.expanded;
        }
    }
    // The reset begins before the candidates are replaced, because the current rows hold positions
    // that are valid only for the old list.
    beginResetModel();
    m_entryID = entryID;
    // The one the model held may be freed here, off the GUI thread where it was
    // the last holder.
    m_candidates = candidates ? std::move(candidates) : none;
    const std::vector<FileCandidate>& files = *m_candidates;
    excluded.resize(files.size(), false);
    // Stably by category: counted per category, then placed in the given order.
    std::array<std::size_t, EnumCases<FileCategory>::all.size() + 1> starts{};
    // Each count goes one slot too high, so that the running sums below turn slot c into the first
    // position of category c. For files of categories 1, 0, 0 the slots become 0, 2, 1 and then 0,
    // 2, 3.
    for (const FileCandidate& file : files) {
        ++starts[static_cast<std::size_t>(file.category) + 1];
    }
    for (std::size_t category = 1; category < starts.size(); ++category) {
        starts[category] += starts[category - 1];
    }
    m_byCategory.assign(files.size(), 0);
    m_givenOrder.assign(files.size(), 0);
    for (std::size_t file = 0; file < files.size(); ++file) {
        // Takes the next free position of the category and moves it on, which keeps equal
        // categories in the given order. In the example the files land at 2, 0, 1, which is
        // m_givenOrder, and m_byCategory becomes 1, 2, 0.
        const std::size_t position = starts[static_cast<std::size_t>(files[file].category)]++;
        m_byCategory[position] = file;
        m_givenOrder[file] = position;
    }
    m_selectableByCategory.assign(files.size(), false);
    m_excludedByCategory.assign(files.size(), false);
    m_groups.clear();
    for (std::size_t position = 0; position < m_byCategory.size(); ++position) {
        const std::size_t file = m_byCategory[position];
        const FileCandidate& candidate = files[file];
        // Files of one category are adjacent in this order, so a change of category starts a new
        // group, and a category without files gets none.
        if (m_groups.empty() || m_groups.back().category != candidate.category) {
            m_groups.push_back({candidate.category, position, 0, 0, false, std::nullopt,
                                wasExpanded[static_cast<std::size_t>(candidate.category)]});
        }
        Group& group = m_groups.back();
        const bool selectable = candidate.eligibility.isConfirmed() && !excluded[file];
        m_selectableByCategory[position] = selectable;
        m_excludedByCategory[position] = excluded[file];
        group.selectable += selectable ? 1 : 0;
        group.personalData = group.personalData || candidate.containsPersonalData;
        ++group.count;
    }
    // The totals wait for a second pass because a group's span is known only once its count is
    // final.
    for (Group& group : m_groups) {
        group.total =
            total(files, std::span<const std::size_t>(m_byCategory).subspan(group.first, group.count));
    }
    // Resized along with the groups, as selectedIn indexes it by group, and emptied, since the old
    // counts belong to other files.
    m_selectedCounts.assign(m_groups.size(), std::nullopt);
    rebuildRows();
    endResetModel();
    emit contentChanged();
}

// Emits no model signals itself, so callers wrap it in beginResetModel and endResetModel.
void RelatedFileListModel::rebuildRows() {
    m_rows.clear();
    if (m_flat) {
        m_rows.reserve(m_givenOrder.size());
        for (const std::size_t position : m_givenOrder) {
            // Group 0 is only a filler here: flat rows belong to no group, and data does not read
            // it as one.
            m_rows.push_back({false, 0, position});
        }
        return;
    }
    for (std::size_t position = 0; position < m_groups.size(); ++position) {
        const Group& group = m_groups[position];
        m_rows.push_back({true, position, 0});
        if (group.expanded) {
            for (std::size_t file = group.first; file < group.first + group.count; ++file) {
                m_rows.push_back({false, position, file});
            }
        }
    }
}

// The counts are cleared before the signal, because a view may call data while handling it and
// would otherwise get the old ones. Only the mark roles are named, as the rows and their texts do
// not depend on the ticks.
void RelatedFileListModel::selectionChanged() {
    std::ranges::fill(m_selectedCounts, std::nullopt);
    if (!m_rows.empty()) {
        emit dataChanged(index(0), index(static_cast<int>(m_rows.size()) - 1),
                         {markSymbolRole, markWarningRole, markEnabledRole, markValueRole});
    }
}

// Walks all the content rather than the rows, so files in collapsed groups count too. A null or
// empty selection gives an empty tally.
SelectedFilesTally RelatedFileListModel::selectedTally() const {
    SelectedFilesTally tally;
    const std::set<std::string>* selection = m_hooks.selection();
    if (selection == nullptr || selection->empty()) {
        return tally;
    }
    const TickedFiles ticked(*selection, m_byCategory.size());
    for (std::size_t file = 0; file < m_byCategory.size(); ++file) {
        if (m_selectableByCategory[file] && ticked.contains(fileAt(file).id)) {
            tally.add(fileAt(file));
        }
    }
    return tally;
}

// A group's box hands over all its files, including those that cannot be selected. The pointers
// lead into the held candidates and the span into a local, so the hook must not keep the span
// after it returns.
void RelatedFileListModel::toggleMark(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size()) {
        return;
    }
    const Row& target = m_rows[static_cast<std::size_t>(row)];
    if (target.isGroup) {
        const Group& group = m_groups[target.group];
        std::vector<const FileCandidate*> files;
        files.reserve(group.count);
        for (std::size_t file = group.first; file < group.first + group.count; ++file) {
            files.push_back(&fileAt(file));
        }
        m_hooks.toggle(files);
    } else {
        const FileCandidate* const file = &fileOf(target);
        m_hooks.toggle(std::span<const FileCandidate* const>(&file, 1));
    }
}

// Inserts or removes just the group's file rows, so the other rows need no reset. With the header
// at row 2 and 3 files, the range is rows 3 to 5, both ends included as Qt expects.
void RelatedFileListModel::toggleExpanded(int row) {
    if (m_flat || row < 0 || static_cast<std::size_t>(row) >= m_rows.size() ||
        !m_rows[static_cast<std::size_t>(row)].isGroup) {
        return;
    }
    const std::size_t position = m_rows[static_cast<std::size_t>(row)].group;
    Group& group = m_groups[position];
    // An empty group would give Qt a range whose last row lies before its first.
    if (group.count == 0) {
        return;
    }
    const auto first = m_rows.begin() + row + 1;
    if (group.expanded) {
        beginRemoveRows({}, row + 1, row + static_cast<int>(group.count));
        // The flag and the rows change together between the begin and end calls, so the model is
        // consistent again when the view is told.
        group.expanded = false;
        m_rows.erase(first, first + static_cast<std::ptrdiff_t>(group.count));
        endRemoveRows();
    } else {
        beginInsertRows({}, row + 1, row + static_cast<int>(group.count));
        group.expanded = true;
        std::vector<Row> files;
        files.reserve(group.count);
        for (std::size_t file = group.first; file < group.first + group.count; ++file) {
            files.push_back({false, position, file});
        }
        m_rows.insert(first, files.begin(), files.end());
        endInsertRows();
    }
    // The header stays in place but has changed: once collapsed it ends its block, and once
    // expanded its last file does.
    emit dataChanged(index(row), index(row), {expandedRole, endsGroupRole});
}

// Headers have no location of their own, so they are ignored like rows out of range.
void RelatedFileListModel::reveal(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= m_rows.size() ||
        m_rows[static_cast<std::size_t>(row)].isGroup) {
        return;
    }
    m_hooks.reveal(fileOf(m_rows[static_cast<std::size_t>(row)]).url);
}

} // namespace sorvel
