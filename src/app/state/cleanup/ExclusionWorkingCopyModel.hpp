#pragma once

// The exclusions editor's working copy of the rules as rows, one per rule in the
// copy's order: edited in memory only (a rule's switch and scope, its removal, the
// files and folders chosen appended) until the editor hands the whole copy to a
// save. Every edit asks `editable` first, the editor's own rule of when editing is
// allowed, so that a late click or a chooser's late answer cannot change the copy
// while the rules are read or saved.

#include <QAbstractListModel>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <span>
#include <vector>

#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>
#include <core/stores/ExclusionRule.hpp>

namespace sorvel {

// Not final: registered for QML, which derives from a type it can make.
class ExclusionWorkingCopyModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The scope picker's entries, in the order a row's scopeIndex counts.
    Q_PROPERTY(QStringList scopeTitles READ scopeTitles CONSTANT)

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        pathRole,        // the rule's path, to show whole and selectable
        enabledRole,     // the rule's switch
        scopeIndexRole,  // into scopeTitles
        scopeTitleRole,  // "Все разделы"
        enableLabelRole, // the switch to a screen reader: "Исключить …"
        removeLabelRole, // the remove button to a screen reader: "Удалить исключение …"
    };
    Q_ENUM(Role)

    explicit ExclusionWorkingCopyModel(
        std::function<bool()> editable = [] { return true; }, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const noexcept { return static_cast<int>(m_rules.size()); }
    static QStringList scopeTitles();
    const std::vector<ExclusionRule>& rules() const noexcept { return m_rules; }

    // Takes the workspace's rules as the copy, whatever `editable` says: seeding is
    // the editor's step, made once per sheet.
    void seed(std::vector<ExclusionRule> rules);
    // Appends one enabled rule of scope all for each chosen URL whose path is no
    // rule's yet (earlier ones of the same choice included); how many were added.
    std::size_t add(std::span<const URL> chosen, const std::function<UUID()>& newID = UUID::random);

    Q_INVOKABLE void setEnabled(int row, bool enabled);
    Q_INVOKABLE void setScopeIndex(int row, int scopeIndex);
    // Drops every rule that has this row's id.
    Q_INVOKABLE void remove(int row);

signals:
    void countChanged();
    // After every change of the copy, seeding included.
    void rulesChanged();

private:
    bool editableRow(int row) const;
    void changed(int row, QList<int> roles);

    std::function<bool()> m_editable;
    std::vector<ExclusionRule> m_rules;
};

} // namespace sorvel
