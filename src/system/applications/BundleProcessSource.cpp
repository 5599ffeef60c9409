#include <cerrno>
#include <csignal>
#include <memory>
#include <utility>

#include <core/policy/LocalFiles.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <platform/ProcessEntry.hpp>
#include <platform/ProcessHandle.hpp>
#include <platform/RunningApplications.hpp>
#include <platform/SystemCall.hpp>
#include <system/activity/RunningApplications.hpp>
#include <system/applications/BundleProcessSource.hpp>

namespace sorvel {

namespace {

// Enough for every bundle a session meets; a cache that outgrows it starts again.
constexpr std::size_t maximumCachedBundles = 1024;

class BundleProcess final : public ApplicationProcess {
public:
    struct Held {
        platform::ProcessHandle handle;
        platform::ProcessEntry entry;
    };

    BundleProcess(pid_t pid, URL bundle, std::optional<std::string> identifier,
                  std::optional<std::string> name, std::optional<Held> held)
        : m_pid(pid), m_bundle(std::move(bundle)), m_identifier(std::move(identifier)),
          m_name(std::move(name)), m_held(std::move(held)) {}

    std::optional<std::string> bundleIdentifier() const override { return m_identifier; }
    std::optional<URL> bundleURL() const override { return m_bundle; }
    std::optional<std::string> localizedName() const override { return m_name; }
    pid_t processIdentifier() const override { return m_pid; }

    bool isTerminated() override {
        if (!m_held) {
            return true;
        }
        if (m_held->handle.hasExited()) {
            return true;
        }
        try {
            const char state = m_held->entry.status().state;
            return state == 'Z' || state == 'X';
        } catch (const Error&) {
            // The entry can no longer be read: the process has been reaped.
            return true;
        }
    }

    bool terminate() override {
        if (!m_held) {
            return false;
        }
        const int result = m_held->handle.sendSignal(SIGTERM);
        // A process that has ended in the meantime has done what was asked.
        return result == 0 || result == ESRCH;
    }

private:
    pid_t m_pid;
    URL m_bundle;
    std::optional<std::string> m_identifier;
    std::optional<std::string> m_name;
    // None for a process that had already ended when it was listed.
    std::optional<Held> m_held;
};

// A process of the user whose executable could not be read, as it names itself. It
// is never signalled: nothing proves it is the application it may be.
class UnverifiedBundleProcess final : public ApplicationProcess {
public:
    explicit UnverifiedBundleProcess(platform::UnreadableProcess names) : m_names(std::move(names)) {
        try {
            m_entry = platform::ProcessEntry::open(m_names.pid);
        } catch (const platform::SystemCallError&) {
            // Gone already.
        }
    }

    std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
    std::optional<URL> bundleURL() const override { return std::nullopt; }
    std::optional<std::string> localizedName() const override {
        return SystemRunningApplications::processName(m_names);
    }
    pid_t processIdentifier() const override { return m_names.pid; }

    bool isTerminated() override {
        if (!m_entry) {
            return true;
        }
        try {
            const char state = m_entry->status().state;
            return state == 'Z' || state == 'X';
        } catch (const Error&) {
            return true;
        }
    }

    bool terminate() override { return false; }

    std::optional<platform::UnreadableProcess> unverifiedNames() const override { return m_names; }

private:
    platform::UnreadableProcess m_names;
    std::optional<platform::ProcessEntry> m_entry;
};

// The listed process, held by its handle and proven to run a program of its bundle;
// none when it is gone or now runs another program.
std::optional<BundleProcess::Held> hold(const platform::RunningBundleProcess& listed) {
    std::optional<platform::ProcessHandle> handle;
    try {
        handle = platform::ProcessHandle::open(listed.pid);
    } catch (const platform::SystemCallError& error) {
        if (error.code() == ESRCH) {
            return std::nullopt;
        }
        throw;
    }
    std::optional<platform::ProcessEntry> entry;
    try {
        entry = platform::ProcessEntry::open(listed.pid);
    } catch (const platform::SystemCallError&) {
        // No entry for the pid: nothing holds it any more, so the process is gone.
        return std::nullopt;
    }
    // Read after the handle was opened: the executable is the held process's, or the
    // held process has ended and is never signalled.
    const std::optional<std::string> executable = entry->executablePath();
    if (!executable) {
        if (handle->hasExited()) {
            return std::nullopt;
        }
        throw platform::SystemCallError("readlink", EACCES, "/proc/" + std::to_string(listed.pid) + "/exe");
    }
    if (platform::bundlePathOf(*executable, {"/"}) != listed.bundlePath) {
        return std::nullopt;
    }
    return BundleProcess::Held{std::move(*handle), std::move(*entry)};
}

} // namespace

BundleProcessSource::BundleProcessSource(Hooks hooks)
    : BundleProcessSource(std::move(hooks), ScanConfiguration::currentUser()) {
}

BundleProcessSource::BundleProcessSource(Hooks hooks, const ScanConfiguration& configuration)
    : m_hooks(std::move(hooks)), m_policy(configuration, ProtectedApplicationAlias::standard()) {
}

ApplicationProcessSource BundleProcessSource::shared(Hooks hooks) {
    return shared(std::move(hooks), ScanConfiguration::currentUser());
}

ApplicationProcessSource BundleProcessSource::shared(Hooks hooks, const ScanConfiguration& configuration) {
    auto source = std::make_shared<BundleProcessSource>(std::move(hooks), configuration);
    return [source] {
        return source->processes();
    };
}

ApplicationProcessList BundleProcessSource::processes() {
    ApplicationProcessList processes;
    const platform::BundleProcessListing listing = m_hooks.listing
                                                       ? platform::BundleProcessListing{m_hooks.listing(), {}}
                                                       : platform::listBundleProcesses({"/"});
    for (const platform::RunningBundleProcess& listed : listing.processes) {
        std::optional<BundleProcess::Held> held;
        if (!listed.isTerminated) {
            if (m_hooks.beforeHolding) {
                m_hooks.beforeHolding(listed.pid);
            }
            held = hold(listed);
            if (!held) {
                continue;
            }
        }
        URL bundle = URL::fileURL(listed.bundlePath, true);
        BundleFacts known = facts(bundle);
        processes.push_back(std::make_unique<BundleProcess>(listed.pid, std::move(bundle),
                                                            std::move(known.identifier),
                                                            std::move(known.name), std::move(held)));
    }
    for (const platform::UnreadableProcess& unreadable : listing.unreadable) {
        processes.push_back(std::make_unique<UnverifiedBundleProcess>(unreadable));
    }
    return processes;
}

BundleProcessSource::BundleFacts BundleProcessSource::facts(const URL& bundle) {
    BundleKey key{.path = bundle.path()};
    try {
        const platform::FileStatus folder = LocalFiles::status(bundle.path());
        const platform::FileStatus list =
            LocalFiles::status(bundle.appendingPathComponent("Contents/Info.plist").path());
        key.device = folder.device;
        key.inode = folder.inode;
        key.listDevice = list.device;
        key.listInode = list.inode;
        key.listSize = list.size;
        key.listChangedSeconds = list.changedSeconds;
        key.listChangedNanoseconds = list.changedNanoseconds;
    } catch (const platform::SystemCallError&) {
        // Nothing to recognise the bundle by: read it, and keep nothing.
        return readFacts(bundle);
    }
    {
        const std::lock_guard lock(m_mutex);
        if (const auto found = m_facts.find(key); found != m_facts.end()) {
            return found->second;
        }
    }
    BundleFacts read = readFacts(bundle);
    const std::lock_guard lock(m_mutex);
    if (m_facts.size() >= maximumCachedBundles) {
        m_facts.clear();
    }
    m_facts.insert_or_assign(std::move(key), read);
    return read;
}

BundleProcessSource::BundleFacts BundleProcessSource::readFacts(const URL& bundle) const {
    BundleFacts read{.identifier = SystemRunningApplications::bundleIdentifier(bundle), .name = std::nullopt};
    try {
        read.name = m_policy.application(bundle).name;
    } catch (const Error&) {
        // A bundle the policy cannot read has no name; the caller names it otherwise.
    }
    return read;
}

} // namespace sorvel
