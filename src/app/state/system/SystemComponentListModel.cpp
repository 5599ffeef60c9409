/*
 * Turns an inventory of system items into the rows of a grouped, searchable list. Data flows one
 * way: items and their search keys give the groups, the groups and the selection give the rows,
 * and data only reads finished rows. A change of the items or the query has to start at regroup,
 * while a change of applications, startup mode or open groups needs only rebuildRows. Groups refer
 * to items by index into m_items, so they hold only until the items are replaced, and setItems
 * regroups at once for that reason.
 */
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/SystemComponentListModel.hpp>

namespace sorvel {

namespace {

// The prefix keeps an owner group and a group of the other kind apart when their texts are equal:
// "x" becomes "o:x" or "c:x". Item rows use "i:", so a header never shares a key with an item.
std::string groupKey(const SystemOwnerGroup::Identity& identity) {
    return (identity.kind == SystemOwnerGroup::Identity::Kind::owner ? "o:" : "c:") + identity.text;
}

} // namespace

SystemComponentListModel::SystemComponentListModel(QObject* parent) : KeyedListModel(parent) {
}

QVariant SystemComponentListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowTotal()) {
        return {};
    }
    const Row& row = m_rows[static_cast<std::size_t>(index.row())];
    // Item rows carry the identity of their group too, so the group flag is needed to keep them
    // from reporting themselves as expanded.
    const bool expanded = row.group && m_selection.expanded.contains(row.identity);
    switch (role) {
    case kindRole:
        return row.group ? QStringLiteral("group") : QStringLiteral("item");
    case keyRole:
        return qString(row.key);
    case Qt::DisplayRole:
    case titleRole:
        return qString(row.title);
    case summaryRole:
        return qString(row.summary);
    case expandedRole:
        return expanded;
    case expandedTextRole:
        return row.group ? (expanded ? QStringLiteral("Развёрнуто") : QStringLiteral("Свёрнуто")) : QString();
    case hasApplicationRole:
        return row.applicationPath.has_value();
    case applicationPathRole:
        return qOptionalString(row.applicationPath);
    case accessibilityLabelRole:
        return qString(row.title + ", " + (row.group ? row.summary : row.kindTitle));
    case itemIDRole:
        return qString(row.itemID);
    case kindTitleRole:
        return qString(row.kindTitle);
    case statusTextRole:
        return qString(row.statusText);
    case badgeTextLightRole:
        return row.badge.text.light;
    case badgeTextDarkRole:
        return row.badge.text.dark;
    case badgeBackgroundLightRole:
        return row.badge.background.light;
    case badgeBackgroundDarkRole:
        return row.badge.background.dark;
    case selectedRole:
        // Selection is compared at read time and not stored in the row, so a click needs only a
        // repaint and no rebuild. With nothing selected the empty optional equals no item id.
        return !row.group && m_selection.selectedID == row.itemID;
    case segmentRole:
        return qString(SystemPresentation::segmentName(row.segment));
    case followsHeaderRole:
        return row.followsHeader;
    default:
        return {};
    }
}

QHash<int, QByteArray> SystemComponentListModel::roleNames() const {
    return {{kindRole, "kind"},
            {keyRole, "key"},
            {titleRole, "title"},
            {summaryRole, "summary"},
            {expandedRole, "expanded"},
            {expandedTextRole, "expandedText"},
            {hasApplicationRole, "hasApplication"},
            {applicationPathRole, "applicationPath"},
            {accessibilityLabelRole, "accessibilityLabel"},
            {itemIDRole, "itemID"},
            {kindTitleRole, "kindTitle"},
            {statusTextRole, "statusText"},
            {badgeTextLightRole, "badgeTextLight"},
            {badgeTextDarkRole, "badgeTextDark"},
            {badgeBackgroundLightRole, "badgeBackgroundLight"},
            {badgeBackgroundDarkRole, "badgeBackgroundDark"},
            {selectedRole, "selected"},
            {segmentRole, "segment"},
            {followsHeaderRole, "followsHeader"}};
}

void SystemComponentListModel::setItems(std::vector<SystemItem> items) {
    m_items = std::move(items);
    // m_keys runs parallel to m_items, one entry per item at the same index, so both must be
    // refilled together before regroup uses them.
    m_keys.clear();
    m_keys.reserve(m_items.size());
    for (const SystemItem& item : m_items) {
        m_keys.push_back(searchKeys(item));
    }
    regroup();
}

void SystemComponentListModel::setApplications(std::vector<ApplicationRecord> applications) {
    m_applications = std::move(applications);
    m_applicationOfIdentifier.clear();
    // try_emplace keeps the entry that is already there, so if records 0 and 3 share a bundle
    // identifier, it stays mapped to 0. The map stores indexes into m_applications and must be
    // rebuilt whenever that vector is replaced.
    for (std::size_t index = 0; index < m_applications.size(); ++index) {
        m_applicationOfIdentifier.try_emplace(m_applications[index].bundleIdentifier, index);
    }
    // Header rows hold a copy of the application path, so they have to be made again; the grouping
    // itself does not use the applications.
    rebuildRows();
}

void SystemComponentListModel::setQuery(std::string query) {
    if (query == m_query) {
        return;
    }
    m_query = std::move(query);
    regroup();
    emit queryChanged();
}

void SystemComponentListModel::setStartup(bool startup) {
    if (startup == m_startup) {
        return;
    }
    m_startup = startup;
    // Status text and badge colours are stored in the rows and depend on the mode, while groups
    // and selection do not.
    rebuildRows();
    emit startupChanged();
}

// Looks through the groups rather than all items, so an item that the current search leaves out is
// not returned. The pointer leads into m_items and must not be kept across setItems.
const SystemItem* SystemComponentListModel::selectedItem() const {
    if (!m_selection.selectedID) {
        return nullptr;
    }
    for (const SystemItemGroup& group : m_groups) {
        for (const std::size_t index : group.items) {
            if (m_items[index].id == *m_selection.selectedID) {
                return &m_items[index];
            }
        }
    }
    return nullptr;
}

// Finds the group that holds the selected item and looks up that group's owner. The result is null
// when nothing listed is selected, when the group has no owner identifier, or when no known
// application has that identifier. The pointer is good only until setApplications replaces the
// records.
const ApplicationRecord* SystemComponentListModel::selectedApplication() const {
    if (!m_selection.selectedID) {
        return nullptr;
    }
    for (const SystemItemGroup& group : m_groups) {
        for (const std::size_t index : group.items) {
            if (m_items[index].id == *m_selection.selectedID) {
                if (!group.ownerBundleIdentifier) {
                    return nullptr;
                }
                const auto found = m_applicationOfIdentifier.find(*group.ownerBundleIdentifier);
                return found == m_applicationOfIdentifier.end() ? nullptr : &m_applications[found->second];
            }
        }
    }
    return nullptr;
}

// A query of spaces alone does not count as a search, although it is stored and returned as typed.
bool SystemComponentListModel::searching() const {
    return !trimmedWhitespace(m_query).empty();
}

void SystemComponentListModel::toggle(int row) {
    if (row < 0 || row >= rowTotal() || !m_rows[static_cast<std::size_t>(row)].group) {
        return;
    }
    const SystemOwnerGroup::Identity identity = m_rows[static_cast<std::size_t>(row)].identity;
    // erase returns the number of removed entries: 1 means the group was open and is now closed, 0
    // means it was closed and has to be inserted.
    if (!m_selection.expanded.erase(identity)) {
        m_selection.expanded.insert(identity);
    }
    rebuildRows();
}

void SystemComponentListModel::select(int row) {
    if (row < 0 || row >= rowTotal() || m_rows[static_cast<std::size_t>(row)].group) {
        return;
    }
    // The old id is copied before it is overwritten, because both the row that loses the selection
    // and the row that gains it must be repainted.
    const std::optional<std::string> before = m_selection.selectedID;
    m_selection.selectedID = m_rows[static_cast<std::size_t>(row)].itemID;
    repaintSelection(before);
    repaintSelection(m_selection.selectedID);
    emit selectionChanged();
}

void SystemComponentListModel::reconcile() {
    const SystemComponentSelection before = m_selection;
    m_selection.reconcile(m_groups, m_items);
    // The rows are rebuilt even if only the set of open groups changed, since it decides which
    // item rows exist.
    if (m_selection != before) {
        rebuildRows();
        emit selectionChanged();
    }
}

void SystemComponentListModel::startFresh() {
    m_query.clear();
    m_selection = {};
    regroup();
    emit queryChanged();
    // regroup compares with the selection already cleared above, so it stays silent if reconciling
    // selects nothing. This signal reports the loss of the former selection in that case too.
    emit selectionChanged();
}

QString SystemComponentListModel::queryText() const {
    return qString(m_query);
}

void SystemComponentListModel::setQueryText(const QString& query) {
    setQuery(utf8(query));
}

QString SystemComponentListModel::selectedIDText() const {
    return qOptionalString(m_selection.selectedID);
}

// Recomputes everything that depends on the items or the query. The order matters: the selection
// is reconciled against the new groups before the rows are built from it, and the signals go out
// last, so that listeners read groups, count and rows that agree with each other.
void SystemComponentListModel::regroup() {
    m_groups = SystemPresentation::itemGroups(m_items, m_keys, SearchQuery(m_query));
    m_componentCount = 0;
    for (const SystemItemGroup& group : m_groups) {
        m_componentCount += static_cast<int>(group.items.size());
    }
    const SystemComponentSelection before = m_selection;
    m_selection.reconcile(m_groups, m_items);
    rebuildRows();
    emit contentChanged();
    if (m_selection != before) {
        emit selectionChanged();
    }
}

// Flattens the groups into rows, with items only under open groups. For example, an open group of
// three items and a closed one of two give 1 + 3 + 1 = 5 rows, while m_componentCount still counts
// 5 items.
void SystemComponentListModel::rebuildRows() {
    std::vector<Row> next;
    // Only an estimate: one header per group and two items per open group. A larger list makes the
    // vector grow.
    next.reserve(m_groups.size() + m_selection.expanded.size() * 2);
    for (const SystemItemGroup& group : m_groups) {
        Row header;
        header.key = groupKey(group.id);
        header.group = true;
        header.identity = group.id;
        header.title = group.title;
        header.summary = SystemPresentation::summary(group, m_items);
        if (group.ownerBundleIdentifier) {
            const auto found = m_applicationOfIdentifier.find(*group.ownerBundleIdentifier);
            if (found != m_applicationOfIdentifier.end()) {
                header.applicationPath = m_applications[found->second].url.path();
            }
        }
        const bool expanded = m_selection.expanded.contains(group.id);
        header.segment = SystemPresentation::headerSegment(expanded, group.items.size());
        next.push_back(std::move(header));
        if (!expanded) {
            continue;
        }
        for (std::size_t position = 0; position < group.items.size(); ++position) {
            const SystemItem& item = m_items[group.items[position]];
            Row row;
            row.key = "i:" + item.id;
            row.identity = group.id;
            row.title = item.name;
            row.itemID = item.id;
            row.kindTitle = kindTitle(item.kind);
            row.statusText = statusText(item, m_startup);
            row.badge = badgeColors(item, m_startup);
            row.segment = SystemPresentation::rowSegment(position, group.items.size());
            row.followsHeader = position == 0;
            next.push_back(std::move(row));
        }
    }
    // The key identifies a row across rebuilds, so it must be unique and must not depend on
    // position or on texts that can change, such as the summary or status.
    replaceRows(m_rows, std::move(next), [](const Row& row) -> const std::string& { return row.key; });
}

// Announces only selectedRole for the matching item row. An item in a closed group has no row, so
// nothing is emitted for it, and its row reads the current selection once the group is opened.
void SystemComponentListModel::repaintSelection(const std::optional<std::string>& itemID) {
    if (!itemID) {
        return;
    }
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (!m_rows[row].group && m_rows[row].itemID == *itemID) {
            const QModelIndex changed = index(static_cast<int>(row));
            emit dataChanged(changed, changed, {selectedRole});
        }
    }
}

} // namespace sorvel
