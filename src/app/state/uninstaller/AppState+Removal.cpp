#include <QPointer>
#include <algorithm>
#include <mutex>

#include <app/presentation/uninstaller/RemovalPresentation.hpp>
#include <app/state/uninstaller/AppState.hpp>

namespace sorvel {
namespace {

// The owners among `applications`: those whose identifier the plan names, in
// their order (exact comparison).
std::vector<ApplicationRecord> planOwners(const std::vector<ApplicationRecord>& applications,
                                          const RemovalPlan& plan) {
    std::vector<ApplicationRecord> owners;
    for (const ApplicationRecord& application : applications) {
        if (std::ranges::find(plan.affectedBundleIdentifiers, application.bundleIdentifier) !=
            plan.affectedBundleIdentifiers.end()) {
            owners.push_back(application);
        }
    }
    return owners;
}

// Who is asked to quit: every bundle found running at preparation, once, as its
// record in `applications` when it still has one, else as the running record
// says, so that an owner gone from the list since is still asked.
std::vector<ApplicationRecord> quitList(const std::vector<RunningApplicationRecord>& running,
                                        const std::vector<ApplicationRecord>& applications) {
    std::vector<ApplicationRecord> list;
    for (const RunningApplicationRecord& instance : running) {
        const bool listed = std::ranges::any_of(
            list, [&instance](const ApplicationRecord& record) { return record.url == instance.url; });
        if (listed) {
            continue;
        }
        const auto known = std::ranges::find_if(applications, [&instance](const ApplicationRecord& record) {
            return record.url == instance.url;
        });
        if (known != applications.end()) {
            list.push_back(*known);
        } else {
            list.push_back(ApplicationRecord{instance.url.path(), instance.url, instance.bundleIdentifier,
                                             instance.name, std::nullopt, std::nullopt, std::nullopt,
                                             std::nullopt, false});
        }
    }
    return list;
}

} // namespace

void AppState::prepare() {
    if (!mutationAllowed() || m_removing || m_plan) {
        return;
    }
    const std::optional<Generation::Token> token = m_preparationGate.begin();
    if (!token) {
        return;
    }
    setPreparing(true);
    const std::set<std::string>* ticked = currentSelection();
    PhasePrograms::ReadingHook reading = programReadingHook(
        [token = *token](const AppState& state) { return state.m_preparationGate.accepts(token); });
    m_jobs.run(
        std::stop_source(),
        [engine = m_engine, files = candidates(), ticked = ticked ? *ticked : std::set<std::string>(),
         reading = std::move(reading)](std::stop_token stop) {
            return engine->prepare(files, ticked, reading, stop);
        },
        [this, token = *token, apps = m_applications.records](JobOutcome<RemovalPlan> plan) {
            if (!m_preparationGate.accepts(token)) {
                if (plan) {
                    cancelInEngine(plan->id);
                }
                return;
            }
            if (!plan) {
                m_preparationGate.current.reset();
                setPreparing(false);
                setMessage(errorText(plan.error()));
                return;
            }
            std::vector<ApplicationRecord> owners = planOwners(*apps, *plan);
            findRunningOwners(token, std::move(*plan), std::move(owners));
        });
}

void AppState::findRunningOwners(Generation::Token token, RemovalPlan plan,
                                 std::vector<ApplicationRecord> owners) {
    m_jobs.run(
        std::stop_source(),
        [system = m_system, owners = std::move(owners)](std::stop_token) {
            return system->runningApplications(owners);
        },
        [this, token,
         plan = std::move(plan)](JobOutcome<std::vector<RunningApplicationRecord>> running) mutable {
            if (!m_preparationGate.accepts(token)) {
                cancelInEngine(plan.id);
                return;
            }
            publishPlan(std::move(plan),
                        running ? std::move(*running) : std::vector<RunningApplicationRecord>());
        });
}

PhasePrograms::ReadingHook AppState::programReadingHook(std::function<bool(const AppState&)> current) {
    // Called on the engine's thread: posts, nothing else.
    return [self = QPointer(this), current = std::move(current)](bool reading) {
        QMetaObject::invokeMethod(
            self.data(),
            [self, current, reading] {
                if (AppState* const state = self.data(); state != nullptr && current(*state)) {
                    state->setReadingPrograms(reading);
                }
            },
            Qt::QueuedConnection);
    };
}

void AppState::cancelInEngine(const UUID& planID) {
    // The engine may be busy with another plan: never on this thread.
    m_jobs.run(
        std::stop_source(), [engine = m_engine, planID](std::stop_token) { engine->cancel(planID); },
        [](JobOutcome<std::monostate>) {});
}

void AppState::remove(bool quit) {
    if (!mutationAllowed() || m_removing || !m_plan) {
        return;
    }
    const RemovalPlan plan = *m_plan;
    // The plan is of the module shown now: a plan does not outlive leaving it.
    const Module module = m_module;
    setRemoving(true);
    if (m_running.empty()) {
        executePlan(plan.id, module);
        return;
    }
    if (!quit) {
        // The owners must quit first and may not be asked: the plan stays pending.
        setRemoving(false);
        return;
    }
    // Those found running at preparation are asked, each bundle once, also when
    // the list has lost its record since.
    m_jobs.run(
        std::stop_source(),
        [system = m_system, owners = quitList(m_running, apps())](std::stop_token stop) {
            return system->requestQuit(owners, stop);
        },
        [this, id = plan.id, module](JobOutcome<QuitResult> outcome) {
            if (outcome && outcome->kind == QuitResult::Kind::completed) {
                executePlan(id, module);
                return;
            }
            setMessage(outcome ? quitFailureMessage(outcome->names) : errorText(outcome.error()));
            discardPlan();
            setRemoving(false);
        });
}

void AppState::executePlan(const UUID& planID, Module module) {
    // Only the runner's destruction stops this job: the engine then ends between
    // items, and the result, which nobody will be shown, is still saved (by the
    // destructor, once the job has ended).
    auto unrecorded = m_unrecordedRemoval;
    PhasePrograms::ReadingHook removalReading =
        programReadingHook([](const AppState& state) { return state.m_removing; });
    m_jobs.run(
        std::stop_source(),
        [engine = m_engine, planID, unrecorded, reading = std::move(removalReading)](std::stop_token stop) {
            SharedRemovalResult result = sharedList(engine->remove(planID, reading, stop));
            unrecorded->hold(result);
            return result;
        },
        [this, unrecorded, module](JobOutcome<SharedRemovalResult> result) {
            unrecorded->release();
            m_preparedID.reset();
            setPlan(std::nullopt);
            invalidateInventoryAfterMutation();
            if (!result) {
                setMessage(errorText(result.error()));
                setRemoving(false);
                return;
            }
            m_resultOrigin = ResultOrigin{(*result)->id, module};
            recordRemovalResult(std::move(*result), [this] {
                reload();
                setRemoving(false);
            });
        });
}

std::optional<Module> AppState::resultModule(const UUID& resultID) const noexcept {
    if (m_resultOrigin && m_resultOrigin->id == resultID) {
        return m_resultOrigin->module;
    }
    return std::nullopt;
}

void AppState::UnrecordedRemoval::hold(SharedRemovalResult result) {
    const std::lock_guard lock(mutex);
    pending = std::move(result);
}

void AppState::UnrecordedRemoval::release() {
    const std::lock_guard lock(mutex);
    pending.reset();
}

SharedRemovalResult AppState::UnrecordedRemoval::take() {
    const std::lock_guard lock(mutex);
    return std::exchange(pending, nullptr);
}

} // namespace sorvel
