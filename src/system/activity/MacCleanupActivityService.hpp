#pragma once

// The in-use questions of the cleanup engine, answered from this machine: whether
// the application that owns a cache runs, whether a build tool of a cache producer
// runs. Every answer is proved by identity: the path or the bundle is examined
// before and after the activity test, and any doubt is an `unknown` with the
// Russian reason the user sees; nothing here answers `inactive` without proof.
//
// The open-file, provenance, disk-image and snapshot probes are not provided yet:
// the open-file question answers unknown ("Полная инвентаризация открытых файлов
// недоступна"), the others fall back to the interface's unknown answers, and the
// service offers no snapshots, so callers ask it live.
//
// The service keeps no mutable state: its collaborators are fixed at construction
// and every call works in its own frame, so calls may run concurrently from any
// thread without a lock. Construction runs nothing and touches no file.

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <core/service/CleanupServiceProtocols.hpp>
#include <system/activity/CleanupProcessArguments.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view ownerPathUnconfirmed = "Путь владельца не подтверждён";
inline constexpr std::string_view processInventoryUnavailable = "Инвентаризация процессов недоступна";
inline constexpr std::string_view processInventoryIncomplete = "Инвентаризация процессов неполная";
inline constexpr std::string_view ownerChanged = "Владелец изменился во время проверки";
inline constexpr std::string_view cachePathUnsafe = "Путь кэша не прошёл безопасную проверку";
inline constexpr std::string_view cachePathUnconfirmed = "Путь кэша не подтверждён";
inline constexpr std::string_view cachePathChanged = "Путь кэша изменился во время проверки";
inline constexpr std::string_view buildProcessCheckUnavailable = "Проверка процессов сборки недоступна";
inline constexpr std::string_view cacheFolderUnconfirmed = "Каталог кэша не подтверждён";
inline constexpr std::string_view cacheFolderChanged = "Каталог кэша изменился во время проверки";
inline constexpr std::string_view openFileInventoryUnavailable =
    "Полная инвентаризация открытых файлов недоступна";
} // namespace texts

class MacCleanupActivityService final : public CleanupActivityChecking {
public:
    // A null collaborator takes its production default.
    explicit MacCleanupActivityService(std::shared_ptr<WorkspaceCommandRunning> runner);
    MacCleanupActivityService(std::shared_ptr<WorkspaceCommandRunning> runner,
                              std::shared_ptr<CleanupProcessArgumentsReading> argumentReader,
                              std::shared_ptr<RunningApplicationsListing> applications = nullptr);

    using CleanupActivityChecking::cacheActivity;
    using CleanupActivityChecking::openHandles;

    CleanupProbeState cacheActivity(const URL& folder,
                                    const std::optional<std::string>& bundleIdentifier) override;
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer) override;
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                    const std::optional<URL>& applicationURL) override;
    CleanupProbeState openHandles(const URL& url) override;

    // The same questions, ended early through `stop` (then unknown).
    CleanupProbeState producerActivity(const URL& folder, CleanupCacheProducer producer,
                                       std::stop_token stop) override;
    CleanupProbeState ownerActivity(const std::string& bundleIdentifier,
                                    const std::optional<URL>& applicationURL, std::stop_token stop) override;

private:
    const std::shared_ptr<WorkspaceCommandRunning> m_runner;
    const std::shared_ptr<CleanupProcessArgumentsReading> m_argumentReader;
    const std::shared_ptr<RunningApplicationsListing> m_applications;
};

} // namespace sorvel
