#pragma once

// Maintenance results as rows, newest first as the view model holds them: all of
// them on the history screen, the newest three on the maintenance screen (a
// limit). A new run inserts its rows at the top; texts are made when a row is
// shown.

#include <QString>
#include <optional>
#include <string_view>
#include <vector>

#include <app/presentation/common/DateText.hpp>
#include <app/state/common/KeyedListModel.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

class MaintenanceResultListModel final : public KeyedListModel {
    Q_OBJECT

public:
    enum Role {
        idRole = Qt::UserRole + 1,
        titleRole,      // the task's title
        dateTextRole,   // "15.12.2026, 14:05" in the user's language
        statusTextRole, // "Пропущено: …"
        statusLightRole,
        statusDarkRole,
    };
    Q_ENUM(Role)

    MaintenanceResultListModel(std::string_view dateLocale, std::string_view timeZone,
                               std::optional<std::size_t> limit = std::nullopt, QObject* parent = nullptr);

    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setResults(const std::vector<MaintenanceResult>& results);

protected:
    int rowTotal() const override { return static_cast<int>(m_rows.size()); }

private:
    ResultDateFormatter m_dates;
    std::optional<std::size_t> m_limit;
    std::vector<MaintenanceResult> m_rows;
};

} // namespace sorvel
