#pragma once

// The measured folders of the disk screen: either every folder of the report in
// its order (the sidebar), or the six largest measured ones (the map). A new
// report of the same root moves the rows in place; the map gives the widths of
// its tiles for the strip's width.
//
// The rows point into the report's items, which the model shares with whoever
// measured them: thousands of folders are not copied again at every scan, and the
// rows' keys are views of the items' own ids.

#include <QList>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <app/state/common/KeyedListModel.hpp>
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

    using Items = std::shared_ptr<const std::vector<WorkspaceFileItem>>;

    // The report's items, shared; none (null) before a report. Only the first
    // `rows` of them are listed, the others held back until showMoreRows().
    void shareItems(Items items, std::size_t rows = SIZE_MAX);
    // Lists up to `count` more of the rows held back, after the listed ones.
    void showMoreRows(std::size_t count);
    std::size_t heldBackRows() const noexcept { return m_heldBack.size() - m_nextHeldBack; }
    // A copy of the items of `items` the layout lists (the map copies six).
    void setItems(const std::vector<WorkspaceFileItem>& items);
    const WorkspaceFileItem& item(int row) const { return *m_rows[static_cast<std::size_t>(row)]; }

    // The width of each tile, in row order, for a strip `width` wide.
    Q_INVOKABLE QList<double> tileWidths(double width) const;

protected:
    int rowTotal() const override { return static_cast<int>(m_rows.size()); }

private:
    // The positions of the items the layout lists, in their order.
    std::vector<std::size_t> listed(const std::vector<WorkspaceFileItem>& items) const;

    Layout m_layout;
    Items m_items;
    std::vector<const WorkspaceFileItem*> m_rows;
    std::vector<const WorkspaceFileItem*> m_heldBack;
    std::size_t m_nextHeldBack = 0;
};

} // namespace sorvel
