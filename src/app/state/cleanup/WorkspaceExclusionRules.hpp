#pragma once

// The exclusion rules of the workspace view model as the exclusions editor reads
// them: its rules, their flags and failure texts, its save and reload, and a
// signal on every change of any of them, for the editor's sourceChanged().

#include <QObject>

#include <app/state/cleanup/ExclusionRulesSource.hpp>

namespace sorvel {

class WorkspaceState;

class WorkspaceExclusionRules final : public QObject, public ExclusionRulesSource {
    Q_OBJECT

public:
    // The view model outlives this object.
    explicit WorkspaceExclusionRules(WorkspaceState& state, QObject* parent = nullptr);

    const std::vector<ExclusionRule>& exclusions() const override;
    bool exclusionsReady() const override;
    bool exclusionsLoading() const override;
    bool exclusionsSaving() const override;
    const std::optional<std::string>& exclusionsLoadError() const override;
    const std::optional<std::string>& exclusionsSaveError() const override;
    void saveExclusions(std::vector<ExclusionRule> rules) override;
    void reloadExclusions() override;

signals:
    void changed();

private:
    WorkspaceState& m_state;
};

} // namespace sorvel
