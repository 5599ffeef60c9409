#pragma once

// The history screen's removal results: one row per result, newest first as the
// view model holds them, and for every entry the user opens a model of its items.
//
// The rows read the view model's own vector (a history of 2,000 results holds
// hundreds of thousands of items, which are never copied): the owner hands it over
// once and calls setHistory() again after every change, before the event loop
// runs. A row is found by its result's id, so a new result at the top inserts one
// row and the rows below keep their delegates. Texts are made when a row is shown.

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <app/presentation/common/DateText.hpp>
#include <app/state/common/KeyedListModel.hpp>
#include <core/model/Models.hpp>
#include <core/model/UUID.hpp>

namespace sorvel {

// The items of one result, in their order: path, status, and the saved copy.
class RemovalEntryItemListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        pathRole = Qt::UserRole + 1,
        statusTextRole, // "Удалено навсегда", "Пропущено: …"
        statusLightRole,
        statusDarkRole,
        recoveryLineRole, // "Сохранённый файл: …"; empty without a saved copy
    };
    Q_ENUM(Role)

    explicit RemovalEntryItemListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const noexcept { return m_result ? static_cast<int>(m_result->items.size()) : 0; }
    // The result shown, owned by the caller; null for none. The rows are reset.
    void setResult(const RemovalResult* result);
    // The same result moved in the owner's vector: nothing is reset.
    void relocate(const RemovalResult* result) noexcept { m_result = result; }
    const RemovalResult* result() const noexcept { return m_result; }

signals:
    void countChanged();

private:
    const RemovalResult* m_result = nullptr;
};

class RemovalHistoryListModel final : public KeyedListModel {
    Q_OBJECT
    Q_PROPERTY(bool containsTrash READ containsTrash NOTIFY contentChanged)

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        dateTextRole, // "15.12.2026, 14:05" in the user's language
        summaryRole,  // "Удалено: 2 · 2 КБ"
        itemCountRole,
    };
    Q_ENUM(Role)

    // `dateLocale` and `timeZone` as ResultDateFormatter takes them.
    RemovalHistoryListModel(std::string_view dateLocale, std::string_view timeZone,
                            QObject* parent = nullptr);
    ~RemovalHistoryListModel() override;

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The owner's history, newest first, each id once; null for none.
    void setHistory(const std::vector<RemovalResult>* history);
    void setHistory(const std::vector<std::shared_ptr<const RemovalResult>>* history);
    void setHistory(std::nullptr_t) { showHistory({}); }
    const RemovalResult* result(int row) const;
    // "Открыть Корзину" is shown when an item of any result went to the Trash.
    bool containsTrash() const noexcept { return m_containsTrash; }

    // The items of the entry at `row`, made when the entry is first opened and kept
    // while it is listed; null for a row that is not listed.
    Q_INVOKABLE QAbstractItemModel* entryItems(int row);
    // Drops the items of a closed entry.
    Q_INVOKABLE void closeEntry(int row);

signals:
    void contentChanged();

protected:
    int rowTotal() const override { return static_cast<int>(m_rows.size()); }

private:
    const RemovalResult* resultOf(const UUID& id) const;

    ResultDateFormatter m_dates;
    // The owner's results, read in place.
    void showHistory(std::vector<const RemovalResult*> history);
    std::vector<const RemovalResult*> m_history;
    std::unordered_map<UUID, std::size_t> m_indexOfID;
    std::vector<UUID> m_rows;
    bool m_containsTrash = false;
    // Whether a result moved an item to the Trash, by id: a recorded result never
    // changes, so a new history scans only the results it has not seen.
    std::unordered_map<UUID, bool> m_trashedByID;
    std::unordered_map<UUID, QPointer<RemovalEntryItemListModel>> m_openEntries;
};

} // namespace sorvel
