#pragma once

// The components browser's list as one flat model for one lazily built list view:
// a header row per owner group (in the order of the groups' first items), and
// after the header of an open group one row per item of the group. The model
// holds the browser's selection and its open groups and keeps them consistent
// with the listed groups (SystemComponentSelection::reconcile) whenever the items
// or the search change, so on first display the first group opens with its first
// item selected.
//
// Each row draws its own part of its group's card (segment): a closed group's
// header the whole card, an open one's header the top, its rows the middle and its
// last row the bottom; the first row under a header stands farther from it than
// the rows from each other (followsHeader).
//
// A new search or a new inventory moves the rows in place (KeyedListModel); the
// texts, summaries and badges of a row are made when the rows are built. The
// items are folded for the search once per inventory, so a keystroke folds only
// the typed text.

#include <QString>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <app/presentation/system/SystemComponentsPresentation.hpp>
#include <app/presentation/system/SystemItemPresentation.hpp>
#include <app/state/common/KeyedListModel.hpp>
#include <core/model/Models.hpp>
#include <system/startup/SystemItem.hpp>

namespace sorvel {

class SystemComponentListModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(QString query READ queryText WRITE setQueryText NOTIFY queryChanged)
    Q_PROPERTY(bool startup READ startup WRITE setStartup NOTIFY startupChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY queryChanged)
    Q_PROPERTY(int componentCount READ componentCount NOTIFY contentChanged)
    Q_PROPERTY(int groupCount READ groupCount NOTIFY contentChanged)
    Q_PROPERTY(QString selectedID READ selectedIDText NOTIFY selectionChanged)

public:
    enum Role {
        kindRole = Qt::UserRole + 1, // "group" or "item"
        keyRole,                     // unique among the rows
        titleRole,                   // the group's title, or the item's name
        summaryRole,                 // groups: "2 компонента · …"
        expandedRole,                // groups
        expandedTextRole,            // groups: "Развёрнуто" or "Свёрнуто"
        hasApplicationRole,          // groups: an installed application owns the group
        applicationPathRole,         // groups: its bundle's path, for the icon
        accessibilityLabelRole,      // "<title>, <summary>" or "<name>, <kind title>"
        itemIDRole,                  // items
        kindTitleRole,               // items: "Фоновый компонент пользователя"
        statusTextRole,              // items: the badge's text
        badgeTextLightRole,          // items: the badge's colours as 0xRRGGBB
        badgeTextDarkRole,
        badgeBackgroundLightRole,
        badgeBackgroundDarkRole,
        selectedRole,      // items
        segmentRole,       // "whole", "top", "middle" or "bottom" of the group's card
        followsHeaderRole, // items: the first row of the group, right below its header
    };
    Q_ENUM(Role)

    explicit SystemComponentListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // A newly published inventory (AppState.systemItems), in its order.
    void setItems(std::vector<SystemItem> items);
    // The installed applications, for the owner icons of the groups.
    void setApplications(std::vector<ApplicationRecord> applications);
    const std::string& query() const noexcept { return m_query; }
    void setQuery(std::string query);
    // The startup tab: the badges follow the autostart state, not the permission.
    bool startup() const noexcept { return m_startup; }
    void setStartup(bool startup);

    const SystemComponentSelection& selection() const noexcept { return m_selection; }
    const std::vector<SystemItemGroup>& groups() const noexcept { return m_groups; }
    const std::vector<SystemItem>& items() const noexcept { return m_items; }
    // The item the details pane shows, and its group's application; null for none.
    const SystemItem* selectedItem() const;
    const ApplicationRecord* selectedApplication() const;
    int componentCount() const noexcept { return m_componentCount; }
    int groupCount() const noexcept { return static_cast<int>(m_groups.size()); }
    bool searching() const;

    // The header's click: opens or closes the group without touching the selection.
    Q_INVOKABLE void toggle(int row);
    // The item row's click: selects it without opening or closing anything.
    Q_INVOKABLE void select(int row);
    // Runs the reconcile rule again.
    Q_INVOKABLE void reconcile();
    // A browser made anew: an empty search and no selection, then reconciled, so
    // that the first group is open and its first item selected.
    void startFresh();

signals:
    void queryChanged();
    void startupChanged();
    void contentChanged();
    void selectionChanged();

protected:
    int rowTotal() const override { return static_cast<int>(m_rows.size()); }

private:
    struct Row {
        std::string key;
        bool group = false;
        SystemOwnerGroup::Identity identity; // of the row's group
        std::string title;
        std::string summary;
        std::optional<std::string> applicationPath;
        std::string itemID;
        std::string kindTitle;
        std::string statusText;
        BadgeColors badge;
        SystemCardSegment segment = SystemCardSegment::whole;
        bool followsHeader = false;
    };

    QString queryText() const;
    void setQueryText(const QString& query);
    QString selectedIDText() const;
    void regroup();
    void rebuildRows();
    void repaintSelection(const std::optional<std::string>& itemID);

    std::vector<SystemItem> m_items;
    std::vector<SystemItemSearchKeys> m_keys;
    std::vector<ApplicationRecord> m_applications;
    // The first application of each bundle identifier.
    std::unordered_map<std::string, std::size_t> m_applicationOfIdentifier;
    std::string m_query;
    bool m_startup = true;
    SystemComponentSelection m_selection;
    std::vector<SystemItemGroup> m_groups;
    int m_componentCount = 0;
    std::vector<Row> m_rows;
};

} // namespace sorvel
