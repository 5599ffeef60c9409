#pragma once

// The running applications of this user, read from /proc: every process whose
// executable lies inside an ".app" folder anywhere ("/" is the one root), in
// ascending pid order. The identifier is the bundle's Info.plist's, the name the
// bundle's display name as the file policy reads it; both are read once per bundle
// and kept while the bundle folder and its Info.plist stay the same files.
//
// A process is held by a pidfd from the moment it is listed. The listing found the
// process by its pid; the number may have passed to another process before the
// handle was opened, so the executable is read again after opening, and a process
// that no longer runs a program of the listed bundle is left out. From then on the
// process is only ever signalled through its handle: a reused pid is never
// signalled. Quitting sends SIGTERM, never SIGKILL.
//
// A running process of the user whose executable cannot be read (non-dumpable) is
// listed after them as an unverified process (ApplicationProcess::unverifiedNames):
// no identifier, no bundle, never signalled.
//
// Throws platform::SystemCallError when /proc cannot be listed to its end, when a
// listed bundle process can no longer be read, or when a process cannot be held.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include <core/policy/FilePolicy.hpp>
#include <platform/RunningApplications.hpp>
#include <system/applications/ApplicationProcess.hpp>

namespace sorvel {

class BundleProcessSource {
public:
    struct Hooks {
        // The processes to hold; by default the whole machine's bundle processes.
        std::function<std::vector<platform::RunningBundleProcess>()> listing;
        // Runs between the listing's read of a live process and the opening of its
        // handle: the moment its pid could pass to another process.
        std::function<void(pid_t)> beforeHolding;
    };

    explicit BundleProcessSource(Hooks hooks = {});
    // The bundles' names read under that user's places, not the account's home.
    BundleProcessSource(Hooks hooks, const ScanConfiguration& configuration);

    ApplicationProcessList processes();

    // A source for the application services, sharing one cache between its copies.
    static ApplicationProcessSource shared(Hooks hooks = {});
    static ApplicationProcessSource shared(Hooks hooks, const ScanConfiguration& configuration);

private:
    struct BundleFacts {
        std::optional<std::string> identifier;
        std::optional<std::string> name;
    };
    // The bundle folder's and its Info.plist's identities and the list's change time.
    struct BundleKey {
        std::string path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t listDevice = 0;
        std::uint64_t listInode = 0;
        std::int64_t listSize = 0;
        std::int64_t listChangedSeconds = 0;
        std::int64_t listChangedNanoseconds = 0;
        auto operator<=>(const BundleKey&) const = default;
    };

    BundleFacts facts(const URL& bundle);
    BundleFacts readFacts(const URL& bundle) const;

    Hooks m_hooks;
    FilePolicy m_policy;
    // guarded by m_mutex
    std::map<BundleKey, BundleFacts> m_facts;
    std::mutex m_mutex;
};

} // namespace sorvel
