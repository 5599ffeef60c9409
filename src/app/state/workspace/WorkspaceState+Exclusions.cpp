/*
 * Loads and saves the exclusion rules on worker jobs and applies them to the reports the workspace
 * holds. Both jobs return the rules together with their keys; the GUI thread adopts the pair,
 * recomputes which rows are excluded, unticks those rows and passes the rules on to the app state.
 * The ready, loading and saving flags decide which requests are accepted, and a generation token
 * decides whether a finished job may still publish. Rules must be adopted before they are applied,
 * because the row check reads the adopted keys.
 */
#include <app/state/workspace/WorkspaceState.hpp>
#include <app/state/workspace/WorkspaceTexts.hpp>

namespace sorvel {
namespace {

// How a save ended: the store's own failure, or the rules read back (or why they
// could not be).
struct SaveOutcome {
    std::optional<std::string> saveError;
    std::optional<std::string> readError;
    std::vector<ExclusionRule> rules;
    std::shared_ptr<const ExclusionRuleKeys> keys;
};

} // namespace

bool WorkspaceState::excluded(const URL& url, ExclusionScope scope, std::span<const ExclusionRule> rules) {
    // The qualifier is needed: an unqualified call would find this member first and not the free
    // function.
    return sorvel::excluded(url, scope, rules);
}

WorkspaceState::LoadedRules WorkspaceState::keyed(std::vector<ExclusionRule> rules) {
    // The keys are made from the rules before the next line moves the rules away.
    auto keys = std::make_shared<const ExclusionRuleKeys>(rules);
    return {std::move(rules), std::move(keys)};
}

// One read of the store, under the generation current now; `then` runs once it has
// ended, whatever it gave.
void WorkspaceState::loadExclusions(std::function<void()> then) {
    // The token is taken without renewing the generation, so a read does not invalidate other
    // work. A save does renew it, and a read begun earlier then publishes nothing, though its
    // `then` still runs.
    const Generation::Token token = m_exclusionGeneration.current();
    m_quickJobs.run(
        std::stop_source(), [load = m_loadExclusions](std::stop_token) { return keyed(load()); },
        [this, token, then = std::move(then)](JobOutcome<LoadedRules> loaded) {
            if (m_exclusionGeneration.isCurrent(token)) {
                if (loaded) {
                    adoptExclusions(std::move(*loaded));
                    setExclusionsReady(true);
                    setExclusionsLoadError(std::nullopt);
                    applyExclusions();
                    m_appState.applyExclusions(m_exclusions);
                } else {
                    const std::string text = std::string(texts::exclusionsLoadFailed) + errorText(loaded.error());
                    // The rules adopted before stay in place after a failed read; clearing the
                    // ready flag is what stops saveExclusions() from writing over a store that
                    // could not be read.
                    setExclusionsReady(false);
                    setExclusionsLoadError(text);
                    setMessage(text);
                }
                setExclusionsLoading(false);
            }
            if (then) {
                then();
            }
        });
}

void WorkspaceState::reloadExclusions() {
    // A reload is ignored while a load or a save is under way, since it would read the store in
    // the middle of that work.
    if (m_exclusionsLoading || m_exclusionsSaving) {
        return;
    }
    leavePlace();
    setExclusionsLoading(true);
    setExclusionsReady(false);
    setExclusionsLoadError(std::nullopt);
    loadExclusions({});
}

void WorkspaceState::saveExclusions(std::vector<ExclusionRule> rules) {
    // Saving replaces the stored rules, so it is refused until they have been read once and while
    // a reload is running.
    if (!m_exclusionsReady || m_exclusionsLoading) {
        setMessage(std::string(texts::exclusionsNotLoaded));
        return;
    }
    if (m_exclusionsSaving) {
        setMessage(std::string(texts::exclusionsAlreadySaving));
        return;
    }
    setExclusionsSaving(true);
    setExclusionsSaveError(std::nullopt);
    // From here a read started under the earlier generation can no longer overwrite the outcome of
    // this save.
    const Generation::Token token = m_exclusionGeneration.renew();
    // Plans of either view model were made under the old rules.
    leavePlace();
    m_quickJobs.run(
        std::stop_source(),
        [save = m_saveExclusions, load = m_loadExclusions, rules = std::move(rules)](std::stop_token) {
            SaveOutcome outcome;
            try {
                save(rules);
            } catch (...) {
                outcome.saveError = errorText(std::current_exception());
                // After a failed save nothing is read back and the current rules stay published.
                // The ready flag is left set, so the user can try again.
                return outcome;
            }
            // What is published is what the store now holds, not what was handed in.
            try {
                LoadedRules loaded = keyed(load());
                outcome.rules = std::move(loaded.rules);
                outcome.keys = std::move(loaded.keys);
            } catch (...) {
                // This is kept apart from a save error because the write did succeed; the GUI side
                // treats the two differently.
                outcome.readError = errorText(std::current_exception());
            }
            return outcome;
        },
        [this, token](JobOutcome<SaveOutcome> outcome) {
            if (!m_exclusionGeneration.isCurrent(token)) {
                return;
            }
            if (!outcome) {
                // The worker catches what save and load throw, so this covers a job that failed as
                // a whole. It is folded into a save error to be reported by the branch below.
                outcome = SaveOutcome{errorText(outcome.error()), std::nullopt, {}, nullptr};
            }
            if (outcome->saveError) {
                const std::string text = std::string(texts::exclusionsSaveFailed) + *outcome->saveError;
                setExclusionsSaveError(text);
                setMessage(text);
            } else if (outcome->readError) {
                // The file was replaced but cannot be read back: what it holds is not
                // known, so nothing may be saved over it until a reload reads it.
                const std::string text = std::string(texts::exclusionsLoadFailed) + *outcome->readError;
                setExclusionsReady(false);
                setExclusionsLoadError(text);
                setMessage(text);
            } else {
                // The rules and the keys are swapped in together, so the keys always describe the
                // rules shown.
                adoptExclusions({std::move(outcome->rules), std::move(outcome->keys)});
                setExclusionsReady(true);
                applyExclusions();
                m_appState.applyExclusions(m_exclusions);
            }
            setExclusionsSaving(false);
        });
}

void WorkspaceState::adoptExclusions(LoadedRules loaded) {
    m_exclusions = std::move(loaded.rules);
    m_exclusionKeys = std::move(loaded.keys);
    emit exclusionsChanged();
}

// The reports stay as they are (excluded items stay listed); what the rules now
// cover leaves the selections.
void WorkspaceState::applyExclusions() {
    for (const CleanupScanMode mode : EnumCases<CleanupScanMode>::all) {
        ModeState& mine = state(mode);
        if (!mine.report) {
            continue;
        }
        // The flags are refreshed first because the loop below unticks by them.
        refreshExcludedRows(mine);
        // The work is done on a copy that is handed over once, after the last row. With rows 1 and
        // 4 ticked and row 4 excluded, the new selection holds row 1; erasing a row that is not
        // ticked changes nothing.
        CleanupSelection selection = mine.selection;
        for (std::size_t row = 0; row < mine.excluded.size(); ++row) {
            if (mine.excluded[row] != 0) {
                selection.erase(row);
            }
        }
        setSelection(std::move(selection), mode);
    }
}

void WorkspaceState::refreshExcludedRows(ModeState& mode) const {
    // The flags are reset to one zero per item, or to none without a report, so no flag of an
    // earlier report or rule set survives.
    mode.excluded.assign(mode.report ? mode.report->items().size() : 0, 0);
    if (!mode.report) {
        return;
    }
    const PathKeys& keys = mode.report->keys();
    const ExclusionScope scope = mode.report->report().scope;
    for (std::size_t row = 0; row < keys.size(); ++row) {
        // The report's own scope picks the key set, and the keys must have been adopted by now, as
        // the pointer is used unchecked. Key and item share the row number.
        mode.excluded[row] = m_exclusionKeys->covers(keys, row, scope) ? 1 : 0;
    }
}

void WorkspaceState::setExclusionsReady(bool ready) {
    m_exclusionsReady = ready;
    emit exclusionsReadyChanged();
    // Readiness and saving are also announced as a change of the active cleanup; loading and the
    // two error texts are not.
    emit activeCleanupChanged();
}

void WorkspaceState::setExclusionsLoading(bool loading) {
    m_exclusionsLoading = loading;
    emit exclusionsLoadingChanged();
}

void WorkspaceState::setExclusionsSaving(bool saving) {
    m_exclusionsSaving = saving;
    emit exclusionsSavingChanged();
    emit activeCleanupChanged();
}

void WorkspaceState::setExclusionsLoadError(std::optional<std::string> error) {
    m_exclusionsLoadError = std::move(error);
    emit exclusionsLoadErrorChanged();
}

void WorkspaceState::setExclusionsSaveError(std::optional<std::string> error) {
    m_exclusionsSaveError = std::move(error);
    emit exclusionsSaveErrorChanged();
}

} // namespace sorvel
