#pragma once

// The application's one holder of update state: the policy in force, whether a
// check runs, whether the first check is still pending, the last status text and
// the dismissed build. It loads the last good policy from the cache on the first
// check, fetches a fresh one, keeps it while it is usable and remembers a
// dismissal per endpoint.
//
// No Qt here. The state lives under a mutex; every change calls `onChange` on the
// thread that made it, outside the lock (a handler only posts to its own thread and
// reads state() there). The check task runs on a thread the controller owns; the
// destructor stops it and waits for it, which the fetch's own deadline bounds.
//
// The throttle counts on the steady clock that keeps running in sleep, so a wall
// clock set back cannot stop the periodic checks; the policy's freshness and its
// fetch time use the wall clock.
//
// The user defaults and the opening of a page are seams: the application gives its
// settings store and the desktop's URL opener.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <core/model/PropertyList.hpp>
#include <core/update/UpdatePolicy.hpp>
#include <platform/BootClock.hpp>
#include <system/update/HTTPUpdatePolicyService.hpp>

namespace sorvel {

// Integer values of the user's defaults, by key.
class UpdateDefaults {
public:
    virtual ~UpdateDefaults() = default;
    // No value when the key is absent or holds anything but an integer.
    virtual std::optional<std::int64_t> integer(const std::string& key) = 0;
    // Fails with an Error saying why the value was not kept (it still counts for the run).
    virtual void setInteger(const std::string& key, std::int64_t value) = 0;
};

namespace updatetexts {
inline constexpr std::string_view notConfigured = "Проверка обновлений пока не настроена.";
inline constexpr std::string_view checkFailed =
    "Не удалось проверить обновления. Проверьте подключение и повторите попытку.";
inline constexpr std::string_view upToDate = "Установлена актуальная версия.";
inline constexpr std::string_view openFailed = "Не удалось открыть страницу загрузки. Повторите попытку.";
// "Доступна версия 2.4.1."
std::string available(std::string_view version);
} // namespace updatetexts

class AppUpdateController {
public:
    using WallClock = std::function<Date()>;
    using SteadyClock = std::function<platform::BootClock::time_point()>;
    using SaveDismissal = std::function<void(std::int64_t)>;
    using OpenURL = std::function<bool(const URL&)>;

    static constexpr std::chrono::seconds throttleInterval{3'600};
    static constexpr std::string_view dismissalKeyPrefix = "update.dismissedBuild.";

    // The published state, in one copy.
    struct State {
        std::optional<UpdatePolicy> policy;
        bool checking = false;
        bool initialCheckPending = false;
        std::optional<std::string> status;
        bool presentsManualResult = false;
        std::optional<std::int64_t> dismissedBuild;
        UpdateRequirement requirement = UpdateRequirement::none;
        bool showsRecommendation = false;
    };

    struct Collaborators {
        std::int64_t currentBuild = 0;
        std::shared_ptr<UpdatePolicyFetching> fetcher;
        std::shared_ptr<UpdatePolicyCaching> cache;
        WallClock now = [] {
            return std::chrono::system_clock::now();
        };
        SteadyClock steadyNow = [] {
            return platform::BootClock::now();
        };
        std::optional<std::int64_t> dismissedBuild;
        SaveDismissal saveDismissal = [](std::int64_t) {
        };
        OpenURL openURL = [](const URL&) {
            return false;
        };
    };

    // Where the application finds what it needs to configure itself.
    struct Environment {
        // The string values of the main bundle's information list; none without a
        // bundle.
        std::optional<PropertyListDictionary> bundleInformation;
        std::shared_ptr<UpdateDefaults> defaults;
        OpenURL openURL;
        // Sorvel's own cache folder (SorvelPlaces::cacheFolder); the policy cache
        // lies in its "UpdatePolicies" folder. Empty: no cache.
        std::string cacheFolder;
        UpdateSessionOptions session;
        WallClock now = [] {
            return std::chrono::system_clock::now();
        };
        SteadyClock steadyNow = [] {
            return platform::BootClock::now();
        };
    };

    explicit AppUpdateController(Collaborators collaborators);
    AppUpdateController(const AppUpdateController&) = delete;
    AppUpdateController& operator=(const AppUpdateController&) = delete;
    ~AppUpdateController();

    // Build number and endpoint from the bundle; unconfigured when either is
    // missing, not usable or not secure.
    static std::unique_ptr<AppUpdateController> configured(Environment environment);

    // The endpoint key: lowercase hexadecimal SHA-256 of the endpoint's text.
    static std::string endpointKey(const URL& endpoint);

    void setOnChange(std::function<void()> onChange);

    State state() const;
    std::int64_t currentBuild() const noexcept { return m_currentBuild; }

    void check(bool throttled);
    void expireCache();
    // The dismissal holds for this run in any case; why it could not be kept for the
    // next runs, when the save failed.
    std::optional<std::string> dismissRecommendation();
    void openDownload();
    void startIfNeeded();
    void refresh();
    void checkManually();
    // The owner closed the presentation of a manual result.
    void setPresentsManualResult(bool presents);

    // Waits for a running check task to end; for the owner's shutdown and tests.
    void waitForCheck();

private:
    using Lock = std::unique_lock<std::mutex>;

    void runCheck(std::stop_token stop);
    bool expireCacheLocked(const Lock& lock);
    UpdateRequirement requirementLocked(const Lock& lock) const;
    void notify();

    const std::int64_t m_currentBuild;
    const std::shared_ptr<UpdatePolicyFetching> m_fetcher;
    const std::shared_ptr<UpdatePolicyCaching> m_cache;
    const WallClock m_now;
    const SteadyClock m_steadyNow;
    const SaveDismissal m_saveDismissal;
    const OpenURL m_openURL;

    mutable std::mutex m_mutex;
    // guarded by m_mutex
    std::optional<UpdatePolicy> m_policy;
    bool m_checking = false;
    bool m_initialCheckPending;
    std::optional<std::string> m_status;
    bool m_presentsManualResult = false;
    std::optional<std::int64_t> m_dismissedBuild;
    std::optional<CachedUpdatePolicy> m_cached;
    bool m_started = false;
    std::optional<platform::BootClock::time_point> m_lastAttempt;
    std::function<void()> m_onChange;

    // Only the thread that starts a check replaces the task thread, under its own
    // lock; the task never takes it.
    std::mutex m_threadMutex;
    std::jthread m_thread;
};

} // namespace sorvel
