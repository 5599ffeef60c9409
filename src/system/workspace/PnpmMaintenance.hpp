#pragma once

// Prunes the user's pnpm store with the user's own pnpm, and only after proving
// that the executable is one installed through a known channel, that the store it
// reports is an ordinary store of the user below the home folder, not excluded from
// cleaning, and that nothing uses it. The program never deletes store files itself.
//
// Every pnpm command runs through /usr/bin/env with an empty environment, a private
// working folder and configuration made for the run (removed on every way out), so
// that nothing of the user's pnpm or npm configuration steers it. Every refusal is
// a skipped status with its Russian reason; nothing is installed or downloaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/model/URL.hpp>
#include <core/service/CleanupServiceProtocols.hpp>
#include <core/stores/WorkspaceExclusionMatching.hpp>
#include <platform/Error.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>
#include <system/workspace/PnpmMaintaining.hpp>

namespace sorvel {

class PnpmMaintenance final : public PnpmMaintaining {
public:
    // An expected outcome, not a failure: the run reports it as skipped.
    class Refusal : public Error {
    public:
        using Error::Error;
    };

    // What tells one file or folder from its replacement between two checks.
    struct Identity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t modificationSeconds = 0;
        std::int64_t modificationNanoseconds = 0;

        bool operator==(const Identity&) const = default;
    };

    // The per-run folder; everything else is below it.
    struct CommandContext {
        std::string root;

        std::string cwd() const { return root + "/cwd"; }
        std::string config() const { return root + "/config"; }
        std::string cache() const { return root + "/cache"; }
    };

    // Without `activity` every idle check asks a fresh activity service over
    // `runner`. Without `temporaryFolder` the context lives in the real path of
    // $TMPDIR, else of /tmp.
    PnpmMaintenance(std::shared_ptr<WorkspaceCommandRunning> runner,
                    std::shared_ptr<WorkspaceExclusionMatching> exclusions, URL home,
                    std::optional<std::vector<URL>> candidates = std::nullopt,
                    std::shared_ptr<CleanupActivityChecking> activity = nullptr,
                    std::optional<std::string> temporaryFolder = std::nullopt);

    MaintenanceStatus run(std::stop_token stop) override;
    // Without a trusted pnpm among the candidates.
    std::optional<std::string> unavailableReason() const override;

    // The building blocks, in the order a run uses them.
    std::vector<URL> executableCandidates() const;
    std::optional<URL> trustedExecutable(const URL& candidate) const;
    Identity identity(const URL& url, bool directory) const;
    bool safeAncestors(const URL& folder, bool userOwned) const;
    CommandContext commandContext() const;
    WorkspaceCommandResult command(const URL& executable, const std::vector<std::string>& arguments,
                                   const CommandContext& context, double timeout, std::stop_token stop) const;
    static void removeContext(const CommandContext& context) noexcept;

private:
    URL storePath(const URL& executable, const CommandContext& context,
                  const std::vector<std::string>& prefix, const std::stop_token& stop) const;
    Identity validateStore(const URL& store) const;
    void ensureIdle(const URL& store) const;
    MaintenanceStatus runChecked(const CommandContext& context, const URL& executable,
                                 const Identity& executableIdentity, const std::stop_token& stop) const;

    const std::shared_ptr<WorkspaceCommandRunning> m_runner;
    const std::shared_ptr<WorkspaceExclusionMatching> m_exclusions;
    const URL m_home;
    const std::optional<std::vector<URL>> m_candidates;
    const std::shared_ptr<CleanupActivityChecking> m_activity;
    const std::optional<std::string> m_temporaryFolder;
};

} // namespace sorvel
