#pragma once

// The process table of the status screen: the processes of the latest sample,
// searched and sorted by the rules of the presentation library, one row per
// process, and the process the user selected, named by its id and start time.
//
// Every sample moves the rows in place (KeyedListModel): a process that stays
// keeps its row's delegate, and the view keeps its scroll position while the
// rows reorder by their new figures. The selection lives here, not in the view's
// current index, so it follows the process and never lands on a later one that
// reuses the id; it survives the process leaving the table (by the search) or the
// sample (it exited), and the card then reads the process from the full sample.
// Names are folded for the search, and keyed for the name order while that order is
// chosen, once per distinct name: a name keeps its keys from sample to sample.

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <app/presentation/system/SystemProcessPresentation.hpp>
#include <app/state/common/KeyedListModel.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

class SystemProcessListModel : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(QString query READ queryText WRITE setQueryText NOTIFY queryChanged)
    // The picker's entries, in the order of SystemProcessSort.
    Q_PROPERTY(QStringList sortTitles READ sortTitles CONSTANT)
    Q_PROPERTY(int sort READ sortValue WRITE setSortValue NOTIFY sortChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY emptyTextChanged)
    Q_PROPERTY(double listHeight READ listHeight NOTIFY countChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(bool selectionFound READ selectionFound NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedFacts READ selectedFacts NOTIFY selectionChanged)

public:
    enum Role {
        pidRole = Qt::UserRole + 1,
        nameRole,
        pidTextRole,
        cpuTextRole,    // "3,4 %" or "Недоступно"
        memoryTextRole, // "182,4 МБ" or "Недоступно"
        selectedRole,
    };
    Q_ENUM(Role)

    explicit SystemProcessListModel(QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The processes of a new sample; none before the first sample.
    void setSample(const std::optional<std::vector<WorkspaceProcessRecord>>& processes);

    const std::string& query() const noexcept { return m_query; }
    void setQuery(std::string query);
    SystemProcessSort sort() const noexcept { return m_sort; }
    void setSort(SystemProcessSort sort);
    const std::optional<SystemProcessIdentity>& selection() const noexcept { return m_selection; }
    void setSelection(std::optional<SystemProcessIdentity> selection);
    // The selected record of the whole sample, not only of the listed rows.
    std::optional<WorkspaceProcessRecord> selectedRecord() const;
    const WorkspaceProcessRecord& record(int row) const { return m_rows[static_cast<std::size_t>(row)]; }

    // A click on a row.
    Q_INVOKABLE void select(int row);

    bool loading() const noexcept { return !m_sample.has_value(); }
    QStringList sortTitles() const;
    QString emptyText() const;
    double listHeight() const;
    bool hasSelection() const noexcept { return m_selection.has_value(); }
    bool selectionFound() const;
    QString selectedName() const;
    QString selectedFacts() const;

signals:
    void queryChanged();
    void sortChanged();
    void loadingChanged();
    void emptyTextChanged();
    void selectionChanged();

protected:
    int rowTotal() const override { return static_cast<int>(m_rows.size()); }

private:
    QString queryText() const;
    void setQueryText(const QString& query);
    int sortValue() const noexcept { return static_cast<int>(m_sort); }
    void setSortValue(int sort);
    void rebuild();
    void repaintSelection(const std::optional<SystemProcessIdentity>& identity);

    std::optional<std::vector<WorkspaceProcessRecord>> m_sample;
    struct NameKeys {
        std::string folded;
        std::optional<std::string> sortKey; // made when the name order is first asked for
    };
    NameKeys& keysOf(const std::string& name);

    // foldedText() of every name of the sample, in the sample's order; the sort keys
    // likewise while the name order is chosen, else empty.
    std::vector<std::string> m_foldedNames;
    std::vector<std::string> m_sortKeys;
    // The names of the current sample only, so it never outgrows one.
    std::unordered_map<std::string, NameKeys> m_keysByName;
    std::string m_query;
    SystemProcessSort m_sort = SystemProcessSort::cpu;
    std::optional<SystemProcessIdentity> m_selection;
    std::vector<WorkspaceProcessRecord> m_rows;
};

} // namespace sorvel
