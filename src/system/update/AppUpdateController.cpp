/*
 * Works out whether an update applies to the running build and calls one handler when the answer
 * may have changed. configured() gathers the collaborators; startIfNeeded(), refresh() and
 * checkManually() lead to check(), which starts a task thread on runCheck(). That task takes a
 * policy from the cache first and from the fetcher next, and state() derives the requirement from
 * it. Shared state changes under m_mutex, while the fetcher, cache, handler, dismissal saver and
 * URL opener are called with it released.
 */
#include <charconv>
#include <cstdio>
#include <exception>

#include <core/model/Sha256.hpp>
#include <system/update/AppUpdateController.hpp>
#include <system/update/FileUpdatePolicyCache.hpp>

namespace sorvel {

namespace {

// A decimal signed 64-bit number with an optional sign and nothing else; 0 for any
// other text.
std::int64_t buildNumber(std::string_view text) {
    // std::from_chars takes a minus sign but no plus, so the plus is removed by hand. Without the
    // inner test "+-5" would pass as -5; "+42" gives 42.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return 0;
        }
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Empty text and a number beyond 64 bits set the error; trailing characters, as in "42a",
    // leave end short of the text's end.
    if (error != std::errc() || end != text.data() + text.size()) {
        return 0;
    }
    return value;
}

} // namespace

namespace updatetexts {
std::string available(std::string_view version) {
    return "Доступна версия " + std::string(version) + ".";
}
} // namespace updatetexts

// m_initialCheckPending reads the member m_fetcher, since the argument's pointer has been moved
// from by then. That needs m_fetcher to stay declared before it. Without a fetcher no first check
// is pending.
AppUpdateController::AppUpdateController(Collaborators collaborators)
    : m_currentBuild(collaborators.currentBuild), m_fetcher(std::move(collaborators.fetcher)),
      m_cache(std::move(collaborators.cache)), m_now(std::move(collaborators.now)),
      m_steadyNow(std::move(collaborators.steadyNow)),
      m_saveDismissal(std::move(collaborators.saveDismissal)), m_openURL(std::move(collaborators.openURL)),
      m_initialCheckPending(m_fetcher != nullptr), m_dismissedBuild(collaborators.dismissedBuild) {
}

AppUpdateController::~AppUpdateController() {
    {
        // Once the handler is cleared, a later notify() from the task finds nothing to call. A
        // copy that notify() took earlier can still run until the join below ends.
        const Lock lock(m_mutex);
        m_onChange = nullptr;
    }
    const std::lock_guard threadLock(m_threadMutex);
    // The stop request reaches the fetcher through the token given to runCheck(), and has to come
    // before the join to shorten the wait.
    m_thread.request_stop();
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

std::string AppUpdateController::endpointKey(const URL& endpoint) {
    Sha256 digest;
    const std::string& text = endpoint.absoluteString();
    digest.update(std::span(text.data(), text.size()));
    std::string key;
    key.reserve(64);
    for (const std::uint8_t byte : digest.finish()) {
        // Two digits and the terminating zero. The padding in the format keeps every byte two
        // characters wide, so 0x0a becomes "0a" and the 32 bytes give 64 characters.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(byte));
        key += pair;
    }
    return key;
}

std::unique_ptr<AppUpdateController> AppUpdateController::configured(Environment environment) {
    Collaborators collaborators;
    collaborators.now = environment.now;
    collaborators.steadyNow = environment.steadyNow;
    if (environment.openURL) {
        collaborators.openURL = environment.openURL;
    }
    const auto& information = environment.bundleInformation;
    collaborators.currentBuild =
        buildNumber(information ? information->string("CFBundleVersion").value_or("") : std::string());
    // Text that is no number arrives here as 0, so it leaves the controller without a fetcher just
    // as a missing or negative build does. check() then reports notConfigured.
    if (collaborators.currentBuild <= 0 || !information) {
        return std::make_unique<AppUpdateController>(std::move(collaborators));
    }
    const std::optional<std::string> endpointText = information->string("SorvelUpdatePolicyURL");
    const std::optional<URL> endpoint = endpointText ? URL::parse(*endpointText) : std::nullopt;
    if (!endpoint || !UpdatePolicy::isSecureURL(*endpoint)) {
        return std::make_unique<AppUpdateController>(std::move(collaborators));
    }
    // The key goes into both the cache file's name and the dismissal's key, so a change of
    // endpoint starts with neither the old policy nor the old dismissal.
    const std::string key = endpointKey(*endpoint);
    collaborators.fetcher = std::make_shared<HTTPUpdatePolicyService>(
        *endpoint, environment.session, environment.now, HTTPUpdatePolicyService::maximumTimeoutSeconds);
    if (!environment.cacheFolder.empty()) {
        collaborators.cache = std::make_shared<FileUpdatePolicyCache>(environment.cacheFolder +
                                                                      "/UpdatePolicies/" + key + ".json");
    }
    if (environment.defaults) {
        const std::string dismissalKey = std::string(dismissalKeyPrefix) + key;
        collaborators.dismissedBuild = environment.defaults->integer(dismissalKey);
        // The lambda holds its own shared pointer to the defaults, which keeps them alive as long
        // as the controller can save.
        collaborators.saveDismissal = [defaults = environment.defaults, dismissalKey](std::int64_t build) {
            defaults->setInteger(dismissalKey, build);
        };
    }
    return std::make_unique<AppUpdateController>(std::move(collaborators));
}

void AppUpdateController::setOnChange(std::function<void()> onChange) {
    const Lock lock(m_mutex);
    m_onChange = std::move(onChange);
}

void AppUpdateController::notify() {
    std::function<void()> onChange;
    {
        const Lock lock(m_mutex);
        // The handler is copied out and called after the lock is released, because it may call
        // state() or another method that takes m_mutex, which is not recursive.
        onChange = m_onChange;
    }
    if (onChange) {
        onChange();
    }
}

UpdateRequirement AppUpdateController::requirementLocked(const Lock&) const {
    return m_policy ? m_policy->evaluate(m_currentBuild) : UpdateRequirement::none;
}

AppUpdateController::State AppUpdateController::state() const {
    const Lock lock(m_mutex);
    State state{
        .policy = m_policy,
        .checking = m_checking,
        .initialCheckPending = m_initialCheckPending,
        .status = m_status,
        .presentsManualResult = m_presentsManualResult,
        .dismissedBuild = m_dismissedBuild,
        .requirement = requirementLocked(lock),
    };
    // Only a policy can yield a recommended requirement, so m_policy is set when it is read here.
    // With build 120 dismissed, a policy whose latest build is 120 stays hidden, and one with 121
    // is shown again.
    state.showsRecommendation = state.requirement == UpdateRequirement::recommended &&
                                (!m_dismissedBuild || m_policy->latestBuild != *m_dismissedBuild);
    return state;
}

bool AppUpdateController::expireCacheLocked(const Lock&) {
    // m_cached carries the fetch time that decides expiry. It is set and cleared together with
    // m_policy, so after this the requirement falls back to none.
    if (m_cached && !m_cached->isUsable(m_now())) {
        m_cached.reset();
        m_policy.reset();
        return true;
    }
    return false;
}

void AppUpdateController::expireCache() {
    bool changed = false;
    {
        const Lock lock(m_mutex);
        changed = expireCacheLocked(lock);
    }
    if (changed) {
        notify();
    }
}

void AppUpdateController::check(bool throttled) {
    Lock lock(m_mutex);
    // Expiry comes before any early return, so a request that the throttle drops still removes an
    // outdated policy. The caller's lock is kept until each branch has finished with the state.
    const bool expired = expireCacheLocked(lock);
    if (!m_fetcher) {
        m_status = std::string(updatetexts::notConfigured);
        m_initialCheckPending = false;
        lock.unlock();
        notify();
        return;
    }
    const auto now = m_steadyNow();
    // A running check takes the request; a throttled one waits an hour after the
    // last one started.
    if (m_checking || (throttled && m_lastAttempt && now - *m_lastAttempt < throttleInterval)) {
        lock.unlock();
        if (expired) {
            notify();
        }
        return;
    }
    // Set under the same lock as the test above, so two callers cannot both start a task. The
    // attempt counts from its start, whether or not it succeeds: after one at 10:00 a throttled
    // call at 10:59 is dropped and one at 11:00 goes ahead.
    m_checking = true;
    m_lastAttempt = now;
    lock.unlock();
    {
        const std::lock_guard threadLock(m_threadMutex);
        // The old thread has already cleared m_checking, so at most its last notify() is left.
        // Unless detached below, previous joins it when this block ends.
        std::jthread previous = std::exchange(
            m_thread, std::jthread([this](std::stop_token stop) { runCheck(std::move(stop)); }));
        // A handler that checks again from the task's own thread cannot wait for it;
        // that task has nothing left to do but return.
        if (previous.joinable() && previous.get_id() == std::this_thread::get_id()) {
            previous.detach();
        }
    }
    notify();
}

void AppUpdateController::runCheck(std::stop_token stop) {
    bool loadCache = false;
    {
        const Lock lock(m_mutex);
        // Only the first check reads the cache; later ones already have the policy in memory or
        // have let it expire.
        loadCache = m_initialCheckPending && m_cache;
    }
    if (loadCache) {
        std::optional<CachedUpdatePolicy> entry;
        try {
            entry = m_cache->load();
        } catch (const std::exception&) {
            // A cache that cannot be read is as good as none.
        }
        // A stored entry past its use is passed over, so the policy stays empty until the fetch
        // answers. A usable one is announced at once, without waiting for the network.
        if (entry && entry->isUsable(m_now())) {
            {
                const Lock lock(m_mutex);
                m_cached = entry;
                m_policy = entry->policy;
            }
            notify();
        }
    }

    std::optional<UpdatePolicy> fetched;
    try {
        // The value is stored before it is validated, so a policy that fails validation must be
        // reset in the handler below, or it would be taken as good.
        fetched = m_fetcher->fetch(stop);
        // The fetcher's clock may differ from the controller's.
        fetched->validate(m_now());
    } catch (const std::exception&) {
        // Every failure is told alike; its kind is not shown.
        fetched.reset();
    }

    std::optional<CachedUpdatePolicy> toSave;
    {
        const Lock lock(m_mutex);
        if (!fetched) {
            // A failed fetch leaves a still usable policy in force; only an expired one goes. The
            // status changes either way.
            expireCacheLocked(lock);
            m_status = std::string(updatetexts::checkFailed);
        } else {
            m_cached = CachedUpdatePolicy{.policy = *fetched, .fetchedAt = m_now()};
            m_policy = *fetched;
            // requirementLocked() reads m_policy, so the new policy has to be assigned before the
            // status is chosen.
            m_status = requirementLocked(lock) == UpdateRequirement::none
                           ? std::string(updatetexts::upToDate)
                           : updatetexts::available(fetched->latestVersion);
            if (m_cache) {
                toSave = m_cached;
            }
        }
    }
    // Announces the result before the disk write. A failure has nothing to save and is told by the
    // last notify().
    if (fetched) {
        notify();
    }
    if (toSave) {
        try {
            m_cache->save(*toSave);
        } catch (const std::exception&) {
            // The policy is in force all the same; the next good fetch saves again.
        }
    }
    {
        const Lock lock(m_mutex);
        // Cleared only after the save, so no second check can start while this one is still
        // writing the cache.
        m_checking = false;
        m_initialCheckPending = false;
    }
    notify();
}

std::optional<std::string> AppUpdateController::dismissRecommendation() {
    std::int64_t build = 0;
    {
        const Lock lock(m_mutex);
        if (requirementLocked(lock) != UpdateRequirement::recommended) {
            return std::nullopt;
        }
        build = m_policy->latestBuild;
        // Recorded in memory before the save, so the recommendation disappears even when saving
        // throws. No value is returned both on success and when there was nothing to dismiss.
        m_dismissedBuild = build;
    }
    std::optional<std::string> failure;
    try {
        m_saveDismissal(build);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    notify();
    return failure;
}

void AppUpdateController::openDownload() {
    std::optional<URL> page;
    {
        const Lock lock(m_mutex);
        if (!m_policy) {
            return;
        }
        // The address is copied because the policy may be replaced or expire once the lock is
        // released.
        page = m_policy->updateURL;
    }
    if (m_openURL(*page)) {
        return;
    }
    {
        const Lock lock(m_mutex);
        m_status = std::string(updatetexts::openFailed);
        m_presentsManualResult = true;
    }
    notify();
}

void AppUpdateController::startIfNeeded() {
    {
        const Lock lock(m_mutex);
        if (m_started) {
            return;
        }
        // Marked before the check starts, so of several callers only the first gets past the test.
        m_started = true;
    }
    check(false);
}

void AppUpdateController::refresh() {
    expireCache();
    check(true);
}

void AppUpdateController::checkManually() {
    {
        const Lock lock(m_mutex);
        // Set before check(), so the result is presented even when a check already running takes
        // the request.
        m_presentsManualResult = true;
    }
    notify();
    check(false);
}

void AppUpdateController::setPresentsManualResult(bool presents) {
    {
        const Lock lock(m_mutex);
        m_presentsManualResult = presents;
    }
    notify();
}

void AppUpdateController::waitForCheck() {
    const std::lock_guard threadLock(m_threadMutex);
    // The task's own thread cannot join itself, so a call from a handler there returns at once.
    // After a join the thread is no longer joinable and a repeated call does nothing.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        m_thread.join();
    }
}

} // namespace sorvel
