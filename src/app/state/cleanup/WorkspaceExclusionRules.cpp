/*
 * Presents a WorkspaceState through the ExclusionRulesSource interface. Every getter and command
 * forwards to the state's member of the same name, so no copy is kept here and a reader gets what
 * the state holds at that moment. The state's change signals are joined into changed(), which says
 * that something is different but not what.
 */
#include <utility>

#include <app/state/cleanup/WorkspaceExclusionRules.hpp>
#include <app/state/workspace/WorkspaceState.hpp>

namespace sorvel {

WorkspaceExclusionRules::WorkspaceExclusionRules(WorkspaceState& state, QObject* parent)
    : QObject(parent), m_state(state) {
    // The braced list compiles only while all listed signals have the same member-pointer type. A
    // step of the state that emits two of them emits changed() twice.
    for (const auto signal :
         {&WorkspaceState::exclusionsChanged, &WorkspaceState::exclusionsReadyChanged,
          &WorkspaceState::exclusionsLoadingChanged, &WorkspaceState::exclusionsSavingChanged,
          &WorkspaceState::exclusionsLoadErrorChanged, &WorkspaceState::exclusionsSaveErrorChanged}) {
        connect(&m_state, signal, this, &WorkspaceExclusionRules::changed);
    }
}

const std::vector<ExclusionRule>& WorkspaceExclusionRules::exclusions() const {
    return m_state.exclusions();
}

bool WorkspaceExclusionRules::exclusionsReady() const {
    return m_state.exclusionsReady();
}

bool WorkspaceExclusionRules::exclusionsLoading() const {
    return m_state.exclusionsLoading();
}

bool WorkspaceExclusionRules::exclusionsSaving() const {
    return m_state.exclusionsSaving();
}

const std::optional<std::string>& WorkspaceExclusionRules::exclusionsLoadError() const {
    return m_state.exclusionsLoadError();
}

const std::optional<std::string>& WorkspaceExclusionRules::exclusionsSaveError() const {
    return m_state.exclusionsSaveError();
}

void WorkspaceExclusionRules::saveExclusions(std::vector<ExclusionRule> rules) {
    m_state.saveExclusions(std::move(rules));
}

void WorkspaceExclusionRules::reloadExclusions() {
    m_state.reloadExclusions();
}

} // namespace sorvel
