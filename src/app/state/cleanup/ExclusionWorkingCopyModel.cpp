/*
 * Holds exclusion rules in a vector and presents them as a flat Qt list, where row n is element n.
 * The row edits and the append first ask the callback given at construction, then change the
 * vector and tell views which rows or roles moved. Seeding skips that question and resets the
 * whole model. Whatever changes the rules ends with rulesChanged, so an owner can follow that one
 * signal.
 */
#include <algorithm>
#include <utility>

#include <app/presentation/cleanup/ExclusionsPresentation.hpp>
#include <app/state/cleanup/ExclusionWorkingCopyModel.hpp>
#include <app/state/common/QtStrings.hpp>

namespace sorvel {

namespace {

constexpr auto scopes = EnumCases<ExclusionScope>::all;

// Inverse of the lookup in setScopeIndex: both count positions in `scopes`, the order in which
// scopeTitles lists the names, so a picker's index fits all three.
int scopeIndex(ExclusionScope scope) {
    return static_cast<int>(std::ranges::find(scopes, scope) - scopes.begin());
}

} // namespace

ExclusionWorkingCopyModel::ExclusionWorkingCopyModel(std::function<bool()> editable, QObject* parent)
    : QAbstractListModel(parent), m_editable(std::move(editable)) {
}

int ExclusionWorkingCopyModel::rowCount(const QModelIndex& parent) const {
    // A list has no children: a valid parent is one of the rows, and answering count() for it
    // would make the list look like a tree.
    return parent.isValid() ? 0 : count();
}

QVariant ExclusionWorkingCopyModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const ExclusionRule& rule = m_rules[static_cast<std::size_t>(index.row())];
    switch (role) {
    case idRole:
        return qString(rule.id().string());
    case Qt::DisplayRole:
    case pathRole:
        return qString(rule.url().path());
    case enabledRole:
        return rule.isEnabled;
    case scopeIndexRole:
        return scopeIndex(rule.scope);
    case scopeTitleRole:
        return qString(title(rule.scope));
    case enableLabelRole:
        return qString(ExclusionsPresentation::enableLabel(rule.url()));
    case removeLabelRole:
        return qString(ExclusionsPresentation::removeLabel(rule.url()));
    default:
        return {};
    }
}

QHash<int, QByteArray> ExclusionWorkingCopyModel::roleNames() const {
    return {{idRole, "ruleID"},
            {pathRole, "path"},
            {enabledRole, "ruleEnabled"},
            {scopeIndexRole, "scopeIndex"},
            {scopeTitleRole, "scopeTitle"},
            {enableLabelRole, "enableLabel"},
            {removeLabelRole, "removeLabel"}};
}

QStringList ExclusionWorkingCopyModel::scopeTitles() {
    QStringList titles;
    for (const ExclusionScope scope : scopes) {
        titles.append(qString(title(scope)));
    }
    return titles;
}

void ExclusionWorkingCopyModel::seed(std::vector<ExclusionRule> rules) {
    // Compared before the move replaces the old rules. Three rules replaced by three others emit
    // rulesChanged but not countChanged.
    const bool countChanges = rules.size() != m_rules.size();
    beginResetModel();
    m_rules = std::move(rules);
    endResetModel();
    if (countChanges) {
        emit countChanged();
    }
    emit rulesChanged();
}

std::size_t ExclusionWorkingCopyModel::add(std::span<const URL> chosen, const std::function<UUID()>& newID) {
    if (!m_editable()) {
        return 0;
    }
    // The additions are made on a copy because beginInsertRows needs their number while the model
    // still has its old rows.
    std::vector<ExclusionRule> next = m_rules;
    const std::size_t added = ExclusionsPresentation::addChosen(next, chosen, newID);
    if (added == 0) {
        return 0;
    }
    // The last row is inclusive: with 3 rules and 2 added, next.size() is 5 and the new rows are 3
    // to 4.
    beginInsertRows({}, count(), static_cast<int>(next.size()) - 1);
    m_rules = std::move(next);
    endInsertRows();
    emit countChanged();
    emit rulesChanged();
    return added;
}

void ExclusionWorkingCopyModel::setEnabled(int row, bool enabled) {
    if (!editableRow(row)) {
        return;
    }
    ExclusionRule& rule = m_rules[static_cast<std::size_t>(row)];
    // An unchanged value emits nothing, so a control that writes back what it has just read starts
    // no further round of updates.
    if (rule.isEnabled != enabled) {
        rule.isEnabled = enabled;
        changed(row, {enabledRole});
    }
}

void ExclusionWorkingCopyModel::setScopeIndex(int row, int scopeIndex) {
    if (!editableRow(row) || scopeIndex < 0 || scopeIndex >= static_cast<int>(scopes.size())) {
        return;
    }
    ExclusionRule& rule = m_rules[static_cast<std::size_t>(row)];
    const ExclusionScope scope = scopes[static_cast<std::size_t>(scopeIndex)];
    if (rule.scope != scope) {
        rule.scope = scope;
        // Both roles are derived from the scope; leaving one out would keep a stale title or
        // picker index on screen.
        changed(row, {scopeIndexRole, scopeTitleRole});
    }
}

void ExclusionWorkingCopyModel::remove(int row) {
    if (!editableRow(row)) {
        return;
    }
    // Copied, not referenced, since the loop erases the very rule it comes from.
    const UUID id = m_rules[static_cast<std::size_t>(row)].id();
    // Walks from the end so that an erase shifts only rows already visited. With ids A, B, A and
    // row 0 removed, index 2 goes first, then 0, and B stays. Each match has its own remove notice
    // because equal ids need not be adjacent.
    for (int index = count() - 1; index >= 0; --index) {
        if (m_rules[static_cast<std::size_t>(index)].id() == id) {
            beginRemoveRows({}, index, index);
            m_rules.erase(m_rules.begin() + index);
            endRemoveRows();
        }
    }
    emit countChanged();
    emit rulesChanged();
}

bool ExclusionWorkingCopyModel::editableRow(int row) const {
    return row >= 0 && row < count() && m_editable();
}

void ExclusionWorkingCopyModel::changed(int row, QList<int> roles) {
    const QModelIndex at = index(row);
    emit dataChanged(at, at, roles);
    emit rulesChanged();
}

} // namespace sorvel
