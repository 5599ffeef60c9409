/*
 * Stands in for the service's activity probes and lets a test script, observe and pause them. The
 * overrides without a stop token forward to those that take one, and from there a call is
 * recorded, possibly held, and only then answered from the scripted tables. One mutex and one
 * condition variable guard that state, so scripting, asking and inspecting may come from different
 * threads. A pause runs in a fixed order: hold(), start the service, waitUntilHeld(), act,
 * release(). The snapshotting variant hands out other checkers, and questions put to them are
 * recorded there, not in the checker that gave them out.
 */
#pragma once

// An activity checker for the service tests, answering through the protocol only:
// an answer per question and path (else the question's default), a record of every
// question asked with whether it could be stopped, counted snapshots, and a hold
// that makes one question wait until the test releases it, so that a test can act
// while the service is suspended in a probe. Safe from several threads.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <core/service/CleanupServiceProtocols.hpp>

namespace sorvel::test {

enum class Question { cache, producer, owner, handles, observation, manual, project, worktree };

// Has no default label, so that a compiler can warn when a new enumerator lacks a name; the last
// return is reached only by a value outside the enumeration.
inline const char* questionName(Question question) {
    switch (question) {
    case Question::cache:
        return "cache";
    case Question::producer:
        return "producer";
    case Question::owner:
        return "owner";
    case Question::handles:
        return "handles";
    case Question::observation:
        return "observation";
    case Question::manual:
        return "manual";
    case Question::project:
        return "project";
    case Question::worktree:
        return "worktree";
    }
    return "?";
}

// A virtual base, so that a class which also reaches CleanupActivityChecking virtually through
// another interface holds a single copy of it.
class ScriptedActivityChecker : public virtual CleanupActivityChecking {
public:
    using CleanupActivityChecking::cacheActivity;
    using CleanupActivityChecking::manualActivity;
    using CleanupActivityChecking::openHandleObservation;
    using CleanupActivityChecking::openHandles;
    using CleanupActivityChecking::ownerActivity;
    using CleanupActivityChecking::producerActivity;
    using CleanupActivityChecking::projectProvenance;
    using CleanupActivityChecking::worktreeArtifactProvenance;

    struct Call {
        Question question;
        std::string path; // the URL's path; the owner question records the bundle identifier
        // False when the question came through an overload without a stop token, because that one
        // forwards an empty token. This shows whether the caller passed on a token that could
        // still stop it.
        bool stopPossible;
    };

    // Every probe answers inactive, every handle observation inactive, until scripted.
    ScriptedActivityChecker() = default;

    // Replaces the earlier default and leaves the answers per path in force. It has no effect on
    // Question::observation, whose results come from observe().
    void answer(Question question, CleanupProbeState state) {
        const std::lock_guard lock(m_mutex);
        m_defaults[question] = std::move(state);
    }
    // The path must equal the recorded text exactly; for the owner question that is the bundle
    // identifier.
    void answer(Question question, const std::string& path, CleanupProbeState state) {
        const std::lock_guard lock(m_mutex);
        m_answers[{question, path}] = std::move(state);
    }
    void observe(CleanupHandleObservation observation) {
        const std::lock_guard lock(m_mutex);
        m_observation = std::move(observation);
    }
    void observe(const std::string& path, CleanupHandleObservation observation) {
        const std::lock_guard lock(m_mutex);
        m_observations[path] = std::move(observation);
    }

    // The next question of this kind waits until release().
    void hold(Question question) {
        // Both flags are cleared so that a finished hold can't satisfy the next one. Arm again
        // only once the held question has returned: a question still waiting would find m_released
        // false and go on waiting for another release().
        const std::lock_guard lock(m_mutex);
        m_held = question;
        m_waiting = false;
        m_released = false;
    }
    // Blocks until a held question is waiting.
    void waitUntilHeld() {
        std::unique_lock lock(m_mutex);
        // m_waiting stays true after the release until the next hold(), so a late call returns at
        // once. With no matching question this blocks forever.
        m_changed.wait(lock, [this] { return m_waiting; });
    }
    void release() {
        {
            const std::lock_guard lock(m_mutex);
            // The flag persists, so a release() between hold() and the question isn't lost: the
            // question then passes without blocking.
            m_released = true;
        }
        // Wakes all, since waitUntilHeld() and the held question wait on the same condition
        // variable with different predicates, and a single wake could reach the wrong one.
        m_changed.notify_all();
    }

    std::vector<Call> calls() const {
        const std::lock_guard lock(m_mutex);
        // Returns a copy, so the caller can walk it while other threads go on asking. asked() and
        // count() rely on this and take no lock themselves; the mutex isn't recursive.
        return m_calls;
    }
    // "question path" per call, in order.
    std::vector<std::string> asked() const {
        std::vector<std::string> result;
        for (const Call& call : calls()) {
            result.push_back(std::string(questionName(call.question)) + " " + call.path);
        }
        return result;
    }
    std::size_t count(Question question) const {
        std::size_t result = 0;
        for (const Call& call : calls()) {
            result += call.question == question ? 1 : 0;
        }
        return result;
    }

    CleanupProbeState cacheActivity(const URL& folder, const std::optional<std::string>&) override {
        return cacheActivity(folder, std::nullopt, {});
    }
    CleanupProbeState cacheActivity(const URL& folder, const std::optional<std::string>&,
                                    std::stop_token stop) override {
        return ask(Question::cache, folder.path(), stop);
    }
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer) override {
        return producerActivity(folder, producer, {});
    }
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer,
                                       std::stop_token stop) override {
        return ask(Question::producer, folder.path(), stop);
    }
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                    const std::optional<URL>& applicationURL) override {
        return ownerActivity(bundleIdentifier, applicationURL, {});
    }
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier, const std::optional<URL>&,
                                    std::stop_token stop) override {
        return ask(Question::owner, bundleIdentifier, stop);
    }
    CleanupProbeState openHandles(const URL& url) override { return openHandles(url, {}); }
    CleanupProbeState openHandles(const URL& url, std::stop_token stop) override {
        return ask(Question::handles, url.path(), stop);
    }
    CleanupHandleObservation openHandleObservation(const URL& url) override {
        return openHandleObservation(url, {});
    }
    CleanupHandleObservation openHandleObservation(const URL& url, std::stop_token stop) override {
        std::unique_lock lock(m_mutex);
        // The observation is looked up after the wait, so one scripted during the hold still
        // counts.
        recordAndWait(lock, Question::observation, url.path(), stop);
        const auto found = m_observations.find(url.path());
        return found != m_observations.end() ? found->second : m_observation;
    }
    CleanupProbeState manualActivity(const URL& url, ExclusionScope scope) override {
        return manualActivity(url, scope, {});
    }
    CleanupProbeState manualActivity(const URL& url, ExclusionScope, std::stop_token stop) override {
        return ask(Question::manual, url.path(), stop);
    }
    CleanupProbeState projectProvenance(const URL& url) override { return projectProvenance(url, {}); }
    CleanupProbeState projectProvenance(const URL& url, std::stop_token stop) override {
        return ask(Question::project, url.path(), stop);
    }
    CleanupProbeState worktreeArtifactProvenance(const URL& url) override {
        return worktreeArtifactProvenance(url, {});
    }
    CleanupProbeState worktreeArtifactProvenance(const URL& url, std::stop_token stop) override {
        return ask(Question::worktree, url.path(), stop);
    }

private:
    // The exact path wins over the question's default, and inactive is the last resort. With
    // handles answered X by default and Y for "/a", "/a" gives Y, "/b" gives X, and an unscripted
    // producer question gives inactive.
    CleanupProbeState ask(Question question, const std::string& path, const std::stop_token& stop) {
        std::unique_lock lock(m_mutex);
        recordAndWait(lock, question, path, stop);
        if (const auto found = m_answers.find({question, path}); found != m_answers.end()) {
            return found->second;
        }
        if (const auto found = m_defaults.find(question); found != m_defaults.end()) {
            return found->second;
        }
        return CleanupProbeState::inactive();
    }

    // The caller must already own the lock. Waiting gives it up, so the test can script answers
    // and other questions can proceed meanwhile.
    void recordAndWait(std::unique_lock<std::mutex>& lock, Question question, const std::string& path,
                       const std::stop_token& stop) {
        // Recorded before the wait, so calls() already shows the held question.
        m_calls.push_back({question, path, stop.stop_possible()});
        if (m_held != question) {
            return;
        }
        // Disarmed before waiting, so one hold stops one question: of two cache questions after
        // hold(cache), the first waits and the second is answered at once.
        m_held.reset();
        m_waiting = true;
        m_changed.notify_all();
        // Only release() ends this wait; a stop request on the token does not.
        m_changed.wait(lock, [this] { return m_released; });
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // guarded by m_mutex
    std::map<Question, CleanupProbeState> m_defaults;
    std::map<std::pair<Question, std::string>, CleanupProbeState> m_answers;
    CleanupHandleObservation m_observation = CleanupHandleObservation::inactive();
    std::map<std::string, CleanupHandleObservation> m_observations;
    std::vector<Call> m_calls;
    std::optional<Question> m_held;
    bool m_waiting = false;
    bool m_released = false;
};

// The same checker offering both snapshot kinds; each snapshot is the checker given
// (by default a fresh scripted checker of its own), and every hand-out is counted.
class ScriptedSnapshottingChecker final : public ScriptedActivityChecker,
                                          public CleanupScanActivitySnapshotting,
                                          public CleanupOperationActivitySnapshotting {
public:
    // Pass checkers of your own to script or inspect what the snapshots are asked. The same object
    // is returned for every snapshot of its kind, so its recorded calls add up across snapshots.
    explicit ScriptedSnapshottingChecker(
        std::shared_ptr<CleanupActivityChecking> scanSnapshot = std::make_shared<ScriptedActivityChecker>(),
        std::shared_ptr<CleanupActivityChecking> operationSnapshot =
            std::make_shared<ScriptedActivityChecker>())
        : m_scanSnapshot(std::move(scanSnapshot)), m_operationSnapshot(std::move(operationSnapshot)) {}

    std::shared_ptr<CleanupActivityChecking> scanActivitySnapshot() override {
        const std::lock_guard lock(m_snapshotMutex);
        ++m_scanSnapshots;
        return m_scanSnapshot;
    }
    std::shared_ptr<CleanupActivityChecking> operationActivitySnapshot() override {
        const std::lock_guard lock(m_snapshotMutex);
        ++m_operationSnapshots;
        return m_operationSnapshot;
    }
    int scanSnapshots() const {
        const std::lock_guard lock(m_snapshotMutex);
        return m_scanSnapshots;
    }
    int operationSnapshots() const {
        const std::lock_guard lock(m_snapshotMutex);
        return m_operationSnapshots;
    }

private:
    // Separate from the base's mutex, which is private there; it guards the two counters, while
    // the pointers are const and never change.
    mutable std::mutex m_snapshotMutex;
    const std::shared_ptr<CleanupActivityChecking> m_scanSnapshot;
    const std::shared_ptr<CleanupActivityChecking> m_operationSnapshot;
    // guarded by m_snapshotMutex
    int m_scanSnapshots = 0;
    int m_operationSnapshots = 0;
};

} // namespace sorvel::test
