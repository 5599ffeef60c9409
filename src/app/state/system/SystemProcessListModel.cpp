/*
 * Turns each process sample into table rows and keeps the selection apart from them. setSample(),
 * setQuery() and setSort() store their input and end in rebuild(), which gets an order of sample
 * indexes, copies the records in that order and hands them to the base class to replace the old
 * rows. Folded names and sort keys run parallel to the sample by index and are drawn from a cache
 * by name. Selecting rebuilds nothing: it only has the affected rows read again. Signals follow
 * once the rows are in place, so listeners read the finished state.
 */
#include <app/state/common/QtStrings.hpp>
#include <app/state/system/SystemProcessListModel.hpp>

namespace sorvel {

namespace {

struct IdentityHash {
    std::size_t operator()(const SystemProcessIdentity& identity) const noexcept {
        // A process without a known start time gets a constant here, so such identities still
        // differ by their pid.
        const std::size_t start =
            identity.startTime ? std::hash<std::uint64_t>{}(*identity.startTime) : 0x9e37;
        // The factor keeps equal numbers from cancelling out. Where the library hashes an integer
        // to itself, pid 5 with start 5 would give 5 ^ 5 = 0, like every other equal pair; with
        // the factor it is 5 ^ 155 = 158.
        return std::hash<std::int32_t>{}(identity.pid) ^ (start * 31);
    }
};

} // namespace

SystemProcessListModel::SystemProcessListModel(QObject* parent) : KeyedListModel(parent) {
}

// An index outside the current rows gives an empty QVariant, and so does an unknown role.
QVariant SystemProcessListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= rowTotal()) {
        return {};
    }
    const WorkspaceProcessRecord& row = m_rows[static_cast<std::size_t>(index.row())];
    switch (role) {
    case pidRole:
        return row.id;
    case Qt::DisplayRole:
    case nameRole:
        return qString(row.name);
    case pidTextRole:
        return QString::number(row.id);
    case cpuTextRole:
        return qString(SystemMonitorPresentation::processCPU(row));
    case memoryTextRole:
        return qString(SystemMonitorPresentation::processMemory(row));
    case selectedRole:
        // Derived from m_selection on each read, not stored in the row, so a change of selection
        // needs a dataChanged for the rows concerned. Without a selection no row matches.
        return m_selection == identity(row);
    default:
        return {};
    }
}

// Delegates use these names. The map replaces Qt's default names, so a new role must be added here
// as well as to the enum.
QHash<int, QByteArray> SystemProcessListModel::roleNames() const {
    return {{pidRole, "pid"},
            {nameRole, "name"},
            {pidTextRole, "pidText"},
            {cpuTextRole, "cpuText"},
            {memoryTextRole, "memoryText"},
            {selectedRole, "selected"}};
}

void SystemProcessListModel::setSample(const std::optional<std::vector<WorkspaceProcessRecord>>& processes) {
    // Both values derive from m_sample, so they are noted before it is replaced and compared
    // afterwards. Passing no sample returns the table to its loading state.
    const bool wasLoading = loading();
    const QString emptyBefore = emptyText();
    m_sample = processes;
    // Collects the names of the new sample only, which drops those that have gone.
    std::unordered_map<std::string, NameKeys> kept;
    m_foldedNames.clear();
    if (m_sample) {
        m_foldedNames.reserve(m_sample->size());
        for (const WorkspaceProcessRecord& record : *m_sample) {
            // A repeated name must be found here before the old cache is asked, because its entry
            // there has been moved from. For names a, b, a the first a takes over the cached keys
            // and the second reads them from `kept`.
            auto found = kept.find(record.name);
            if (found == kept.end()) {
                const auto cached = m_keysByName.find(record.name);
                found = kept.emplace(record.name, cached != m_keysByName.end()
                                                      ? std::move(cached->second)
                                                      : NameKeys{foldedText(record.name), std::nullopt})
                            .first;
            }
            // One entry per record, duplicates included, so that m_foldedNames[i] belongs to
            // (*m_sample)[i].
            m_foldedNames.push_back(found->second.folded);
        }
    }
    // Has to come before rebuild(), which looks up sort keys through keysOf(); the old map holds
    // moved-from entries by now.
    m_keysByName = std::move(kept);
    rebuild();
    if (loading() != wasLoading) {
        emit loadingChanged();
    }
    if (emptyText() != emptyBefore) {
        emit emptyTextChanged();
    }
    // The card shows the new figures of the selected process, or that it is gone.
    if (m_selection) {
        emit selectionChanged();
    }
}

void SystemProcessListModel::setQuery(std::string query) {
    if (query == m_query) {
        return;
    }
    m_query = std::move(query);
    rebuild();
    emit queryChanged();
}

void SystemProcessListModel::setSort(SystemProcessSort sort) {
    if (sort == m_sort) {
        return;
    }
    m_sort = sort;
    rebuild();
    emit sortChanged();
}

void SystemProcessListModel::setSelection(std::optional<SystemProcessIdentity> selection) {
    // The old selection is kept because its row is repainted after the assignment: data() then
    // answers false for it and true for the new one. Setting the same selection again still
    // repaints and signals.
    const std::optional<SystemProcessIdentity> before = m_selection;
    m_selection = std::move(selection);
    repaintSelection(before);
    repaintSelection(m_selection);
    emit selectionChanged();
}

// A row outside the table is ignored and the selection stays.
void SystemProcessListModel::select(int row) {
    if (row >= 0 && row < rowTotal()) {
        setSelection(identity(m_rows[static_cast<std::size_t>(row)]));
    }
}

std::optional<WorkspaceProcessRecord> SystemProcessListModel::selectedRecord() const {
    if (!m_sample) {
        return std::nullopt;
    }
    return SystemMonitorPresentation::selected(m_selection, *m_sample);
}

QStringList SystemProcessListModel::sortTitles() const {
    QStringList titles;
    for (const SystemProcessSort sort : EnumCases<SystemProcessSort>::all) {
        titles.append(qString(title(sort)));
    }
    return titles;
}

QString SystemProcessListModel::emptyText() const {
    return qString(loading() ? SystemMonitorPresentation::texts::processesLoading
                             : SystemMonitorPresentation::texts::noMatchingProcesses);
}

double SystemProcessListModel::listHeight() const {
    return SystemMonitorPresentation::processListHeight(m_rows.size());
}

bool SystemProcessListModel::selectionFound() const {
    return selectedRecord().has_value();
}

QString SystemProcessListModel::selectedName() const {
    const auto record = selectedRecord();
    return record ? qString(record->name) : QString();
}

QString SystemProcessListModel::selectedFacts() const {
    const auto record = selectedRecord();
    return record ? qString(SystemMonitorPresentation::processFacts(*record)) : QString();
}

QString SystemProcessListModel::queryText() const {
    return qString(m_query);
}

void SystemProcessListModel::setQueryText(const QString& query) {
    setQuery(utf8(query));
}

// A number that matches no sort value changes nothing, so no invalid enum value gets into m_sort.
void SystemProcessListModel::setSortValue(int sort) {
    for (const SystemProcessSort value : EnumCases<SystemProcessSort>::all) {
        if (static_cast<int>(value) == sort) {
            setSort(value);
        }
    }
}

// The reference stays valid while other names are added, since unordered_map doesn't move its
// elements. setSample() has entered the names of the sample, so calls from rebuild() find theirs.
SystemProcessListModel::NameKeys& SystemProcessListModel::keysOf(const std::string& name) {
    auto found = m_keysByName.find(name);
    if (found == m_keysByName.end()) {
        found = m_keysByName.emplace(name, NameKeys{foldedText(name), std::nullopt}).first;
    }
    return found->second;
}

// Without a sample the new rows are empty, which clears the table.
void SystemProcessListModel::rebuild() {
    std::vector<WorkspaceProcessRecord> next;
    m_sortKeys.clear();
    if (m_sample) {
        if (m_sort == SystemProcessSort::name) {
            m_sortKeys.reserve(m_sample->size());
            for (const WorkspaceProcessRecord& record : *m_sample) {
                NameKeys& keys = keysOf(record.name);
                // Made once and stored in the cache entry, so a new query, or a later sample with
                // the same name, reuses it.
                if (!keys.sortKey) {
                    keys.sortKey = processNameCollator().sortKey(record.name);
                }
                m_sortKeys.push_back(*keys.sortKey);
            }
        }
        // The result is a list of indexes into the sample. For three records, an order of {2, 0}
        // gives two rows, record 2 above record 0, and record 1 isn't listed.
        const std::vector<std::size_t> order = SystemMonitorPresentation::processOrder(
            *m_sample, m_foldedNames, SearchQuery(m_query), m_sort, processNameCollator(), m_sortKeys);
        next.reserve(order.size());
        for (const std::size_t index : order) {
            next.push_back((*m_sample)[index]);
        }
    }
    // Rows are matched by identity rather than position, which is what lets a process keep its row
    // when its figures or place change.
    replaceRows(
        m_rows, std::move(next), [](const WorkspaceProcessRecord& row) { return identity(row); },
        IdentityHash{});
}

// Limits the change to selectedRole, so other values needn't be read again. A process that isn't
// listed produces no signal.
void SystemProcessListModel::repaintSelection(const std::optional<SystemProcessIdentity>& selected) {
    if (!selected) {
        return;
    }
    for (std::size_t row = 0; row < m_rows.size(); ++row) {
        if (identity(m_rows[row]) == *selected) {
            const QModelIndex changed = index(static_cast<int>(row));
            emit dataChanged(changed, changed, {selectedRole});
        }
    }
}

} // namespace sorvel
