#include <app/presentation/ByteSizePresentation.hpp>
#include <app/presentation/DiskPresentation.hpp>
#include <app/state/DiskFolderListModel.hpp>
#include <app/state/QtStrings.hpp>

namespace sorvel {

DiskFolderListModel::DiskFolderListModel(Layout layout, QObject* parent)
    : KeyedListModel(parent), m_layout(layout) {
}

QVariant DiskFolderListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowTotal()) {
        return {};
    }
    const WorkspaceFileItem& row = m_rows[static_cast<std::size_t>(index.row())];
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

void DiskFolderListModel::setItems(const std::vector<WorkspaceFileItem>& items) {
    const std::vector<std::size_t> folders =
        m_layout == Layout::map ? DiskPresentation::largest(items, DiskPresentation::measuredFolders(items))
                                : DiskPresentation::folders(items);
    std::vector<WorkspaceFileItem> next;
    next.reserve(folders.size());
    for (const std::size_t index : folders) {
        next.push_back(items[index]);
    }
    replaceRows(m_rows, std::move(next),
                [](const WorkspaceFileItem& row) -> const std::string& { return row.id; });
}

QList<double> DiskFolderListModel::tileWidths(double width) const {
    std::vector<std::optional<std::uint64_t>> sizes;
    sizes.reserve(m_rows.size());
    for (const WorkspaceFileItem& row : m_rows) {
        sizes.push_back(row.size);
    }
    QList<double> widths;
    for (const double tile : DiskPresentation::tileWidths(sizes, width)) {
        widths.append(tile);
    }
    return widths;
}

} // namespace sorvel
