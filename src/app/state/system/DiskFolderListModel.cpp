/*
 * Lists folders as rows that are pointers into a shared vector of items. shareItems() picks the
 * folders through listed() and splits them into listed and held-back rows; showMoreRows() later
 * appends the held-back ones in portions. m_items keeps the vector alive for both pointer lists,
 * so all three have to be replaced together.
 */
#include <algorithm>
#include <string_view>
#include <utility>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/system/DiskPresentation.hpp>
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/DiskFolderListModel.hpp>

namespace sorvel {

DiskFolderListModel::DiskFolderListModel(Layout layout, QObject* parent)
    : KeyedListModel(parent), m_layout(layout) {
}

QVariant DiskFolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowTotal()) {
        return {};
    }
    const WorkspaceFileItem& row = *m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case idRole:
        return qString(row.id);
    case Qt::DisplayRole:
    case nameRole:
        return qString(row.name);
    case pathRole:
        return qString(row.url.path());
    case sizeTextRole:
        return qString(metricSize(row.size));
    case helpRole:
        return qString(m_layout == Layout::map ? DiskPresentation::tileHelp(row) : row.url.path());
    case accessibilityLabelRole:
        return qString(DiskPresentation::tileAccessibilityLabel(row));
    default:
        return {};
    }
}

QHash<int, QByteArray> DiskFolderListModel::roleNames() const {
    return {{idRole, "id"},     {nameRole, "name"},
            {pathRole, "path"}, {sizeTextRole, "sizeText"},
            {helpRole, "help"}, {accessibilityLabelRole, "accessibilityLabel"}};
}

std::vector<std::size_t> DiskFolderListModel::listed(const std::vector<WorkspaceFileItem>& items) const {
    return m_layout == Layout::map
               ? DiskPresentation::largest(items, DiskPresentation::measuredFolders(items))
               : DiskPresentation::folders(items);
}

void DiskFolderListModel::shareItems(Items items, std::size_t rows) {
    // Static, so that `all` still refers to a living vector when `items` is null.
    static const std::vector<WorkspaceFileItem> none;
    const std::vector<WorkspaceFileItem>& all = items ? *items : none;
    const std::vector<std::size_t> folders = listed(all);
    std::vector<const WorkspaceFileItem*> next;
    next.reserve(std::min(rows, folders.size()));
    std::vector<const WorkspaceFileItem*> heldBack;
    // Order is kept across the split: with 20 folders and `rows` at 6, the first 6 are listed and
    // the other 14 held back.
    for (const std::size_t index : folders) {
        (next.size() < rows ? next : heldBack).push_back(&all[index]);
    }
    // The rows that leave point into the items before: those stay alive until every
    // row has moved.
    const Items before = std::exchange(m_items, std::move(items));
    // Moving the shared pointer leaves the items where they were, so the pointers gathered above
    // stay valid. The held-back state is set first, so heldBackRows() already fits the new list
    // while replaceRows() runs.
    m_heldBack = std::move(heldBack);
    m_nextHeldBack = 0;
    replaceRows(m_rows, std::move(next),
                [](const WorkspaceFileItem* row) { return std::string_view(row->id); });
}

void DiskFolderListModel::showMoreRows(std::size_t count) {
    // With 14 rows held back, calls with a count of 6 list 6, 6 and then 2; SIZE_MAX lists all
    // that remain.
    const std::size_t shown = std::min(count, heldBackRows());
    if (shown == 0) {
        return;
    }
    const auto first = static_cast<int>(m_rows.size());
    // Qt takes the last row inclusively: 6 rows added after 6 listed ones are rows 6 to 11. Zero
    // rows would give a last row before the first, hence the return above.
    beginInsertRows({}, first, first + static_cast<int>(shown) - 1);
    const auto from = m_heldBack.begin() + static_cast<std::ptrdiff_t>(m_nextHeldBack);
    m_rows.insert(m_rows.end(), from, from + static_cast<std::ptrdiff_t>(shown));
    // Only the position advances; the listed pointers stay in m_heldBack until the next
    // shareItems().
    m_nextHeldBack += shown;
    endInsertRows();
    emit countChanged();
}

// Copies just the listed items, so the rows never point into the caller's vector, which may change
// or go away afterwards.
void DiskFolderListModel::setItems(const std::vector<WorkspaceFileItem>& items) {
    std::vector<WorkspaceFileItem> copied;
    for (const std::size_t index : listed(items)) {
        copied.push_back(items[index]);
    }
    // The copy lists the same rows in the same order.
    shareItems(std::make_shared<const std::vector<WorkspaceFileItem>>(std::move(copied)));
}

QList<double> DiskFolderListModel::tileWidths(double width) const {
    std::vector<std::optional<std::uint64_t>> sizes;
    sizes.reserve(m_rows.size());
    for (const WorkspaceFileItem* row : m_rows) {
        sizes.push_back(row->size);
    }
    QList<double> widths;
    for (const double tile : DiskPresentation::tileWidths(sizes, width)) {
        widths.append(tile);
    }
    return widths;
}

} // namespace sorvel
