#pragma once

// The overview's values for QML: the four cards, the empty-history note and the
// recent removals, recomputed whenever one of the values they follow changes.

#include <QObject>
#include <QString>
#include <QVariantList>
#include <memory>

#include <app/presentation/common/DateText.hpp>

namespace sorvel {

class AppState;
class WorkspaceState;

class OverviewSummary final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString diskValue READ diskValue NOTIFY changed)
    Q_PROPERTY(QString cleanupValue READ cleanupValue NOTIFY changed)
    Q_PROPERTY(QString applicationsValue READ applicationsValue NOTIFY changed)
    Q_PROPERTY(QString systemValue READ systemValue NOTIFY changed)
    Q_PROPERTY(bool showsEmptyNote READ showsEmptyNote NOTIFY changed)
    // Maps of "date" and "detail", newest first.
    Q_PROPERTY(QVariantList recentRows READ recentRows NOTIFY changed)

public:
    // `dateLocale` and `timeZone` as ResultDateFormatter takes them; empty: the
    // process's own.
    OverviewSummary(AppState& appState, WorkspaceState& workspace, std::string_view dateLocale = {},
                    std::string_view timeZone = {}, QObject* parent = nullptr);
    ~OverviewSummary() override;

    QString diskValue() const;
    QString cleanupValue() const;
    QString applicationsValue() const;
    QString systemValue() const;
    bool showsEmptyNote() const;
    QVariantList recentRows() const;

signals:
    void changed();

private:
    AppState& m_appState;
    WorkspaceState& m_workspace;
    std::unique_ptr<ResultDateFormatter> m_dates;
};

} // namespace sorvel
