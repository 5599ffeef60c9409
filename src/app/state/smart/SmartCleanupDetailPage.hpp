#pragma once

// The detail page the smart cleanup screen shows, beside the workspace view model:
// the main page, the items left for the user's choice or the full report, with the
// screen's layout for it. The view model announces every assignment of the run's
// state and report, the same value included; the page moves only on a change
// (SmartCleanupDetailState compares), and never on the values it finds when made.

#include <QObject>

#include <app/presentation/smart/SmartCleanupPresentation.hpp>

namespace sorvel {

class WorkspaceState;

class SmartCleanupDetailPage final : public QObject {
    Q_OBJECT
    // SmartCleanupDetail, SmartCleanupPage and SmartCleanupFooterKind as integers.
    Q_PROPERTY(int detail READ detailValue NOTIFY pageChanged)
    Q_PROPERTY(int page READ pageValue NOTIFY pageChanged)
    Q_PROPERTY(bool backButton READ backButton NOTIFY pageChanged)
    Q_PROPERTY(int footer READ footerValue NOTIFY pageChanged)

public:
    explicit SmartCleanupDetailPage(WorkspaceState& state, QObject* parent = nullptr);

    SmartCleanupDetail detail() const noexcept { return m_detail.detail(); }
    const SmartCleanupLayout& layout() const noexcept { return m_layout; }
    int detailValue() const noexcept { return static_cast<int>(detail()); }
    int pageValue() const noexcept { return static_cast<int>(m_layout.page); }
    bool backButton() const noexcept { return m_layout.backButton; }
    int footerValue() const noexcept { return static_cast<int>(m_layout.footer); }

    Q_INVOKABLE void showSummary();
    Q_INVOKABLE void showManual();
    Q_INVOKABLE void showReport();

signals:
    void pageChanged();

private:
    void observe();
    void refresh();

    WorkspaceState& m_state;
    SmartCleanupDetailState m_detail;
    SmartCleanupLayout m_layout;
};

} // namespace sorvel
