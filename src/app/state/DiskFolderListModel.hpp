#pragma once

// The measured folders of the disk screen: either every folder of the report in
// its order (the sidebar), or the six largest measured ones (the map). A new
// report of the same root moves the rows in place; the map gives the widths of
// its tiles for the strip's width.

#include <QList>
#include <QString>
#include <optional>
#include <vector>

#include <app/state/KeyedListModel.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

class DiskFolderListModel final : public KeyedListModel {
    Q_OBJECT

public:
    enum class Layout { sidebar, map };

    enum Role {
        idRole = Qt::UserRole + 1,
        nameRole,
        pathRole,
        sizeTextRole,           // "3 ГБ" or "Недоступно"
        helpRole,               // map: "<path> · <size>"; sidebar: the path
        accessibilityLabelRole, // map: "Открыть <name> в файловом менеджере, <size>"
    };
    Q_ENUM(Role)

    explicit DiskFolderListModel(Layout layout, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The report's items; none before a report.
    void setItems(const std::vector<WorkspaceFileItem>& items);
    const WorkspaceFileItem& item(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

    // The width of each tile, in row order, for a strip `width` wide.
    Q_INVOKABLE QList<double> tileWidths(double width) const;

protected:
    int rowTotal() const override { return static_cast<int>(m_rows.size()); }

private:
    Layout m_layout;
    std::vector<WorkspaceFileItem> m_rows;
};

} // namespace sorvel
