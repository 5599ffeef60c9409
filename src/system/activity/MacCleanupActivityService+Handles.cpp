#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <unistd.h>

#include <platform/FileReadError.hpp>
#include <system/activity/CleanupHandleAnswers.hpp>
#include <system/activity/CleanupHandleJudgement.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/MetadataPath.hpp>

namespace sorvel {

namespace {

using Failure = CleanupHandleProbeFailure;
using Stage = CleanupHandleProbeFailure::DescriptorStage;
using Inventory = CleanupProbeParsing::HandleInventory;
using PathSet = std::set<std::string>;

const URL& handleLister() {
    static const URL url = URL::fileURL("/usr/bin/lsof");
    return url;
}

constexpr std::chrono::seconds inventoryDuration{20};
constexpr double probeCap = 3;
constexpr double listingCap = 8;
constexpr double rerunCap = 3;
constexpr std::int64_t probeLimit = 65'536;
constexpr std::int64_t listingLimit = 16'777'216;
constexpr std::int64_t rerunLimit = 1'048'576;
constexpr std::string_view unrestrictedText = "Anyone can list all files";

std::vector<std::string> handleListingArguments() {
    return {"+w", "-n", "-P", "-F0pfntDi"};
}

// The machine's listing leaves out this program's own process: the folders a scan
// holds open and watches while it judges their entries, a snapshot's descriptors, the
// folder it was started in. None of them is a use of the user's files, and each
// would make every project folder it walks read "in use". Every other process, of
// any user, is listed.
std::vector<std::string> machineListingArguments() {
    std::vector<std::string> arguments = handleListingArguments();
    arguments.emplace_back("-p");
    arguments.push_back("^" + std::to_string(::getpid()));
    return arguments;
}

std::vector<std::string> sorted(const PathSet& paths) {
    return {paths.begin(), paths.end()};
}

// The files a listing's unix sockets are bound at, as the kernel's socket
// diagnostics tell them; `unresolved` where it listed some and the kernel would not.
struct SocketFiles {
    std::vector<CleanupProbeParsing::HandleIdentity> identities;
    bool unresolved = false;
};

// Read after the listing: a socket it saw that has since closed holds nothing now,
// and one it saw still open is told where it lies.
SocketFiles socketFilesOf(CleanupHandleVisibility& visibility, const Inventory& listing) {
    SocketFiles files{{}, listing.socketWithoutInode};
    if (listing.socketInodes.empty()) {
        return files;
    }
    const std::optional<std::vector<platform::BoundUnixSocket>> bound =
        visibility.boundSockets(listing.socketInodes);
    if (!bound) {
        files.unresolved = true;
        return files;
    }
    for (const platform::BoundUnixSocket& socket : *bound) {
        files.identities.push_back({socket.device, socket.inode});
        files.identities.push_back({CleanupProbeParsing::anySocketDevice, socket.inode});
    }
    return files;
}

// What the listings of a call have seen so far.
struct SeenHandles {
    PathSet paths;
    std::set<CleanupProbeParsing::HandleIdentity> identities;
    std::vector<CleanupProbeParsing::UncertainHandleName> uncertainNames;
    PathSet unexaminedMounts;
    bool unresolvedSockets = false;

    // From an inventory, another record or a partial inventory: each has these four.
    template <class Seen>
    void add(const Seen& seen) {
        paths.insert(seen.paths.begin(), seen.paths.end());
        identities.insert(seen.identities.begin(), seen.identities.end());
        for (const auto& name : seen.uncertainNames) {
            if (std::ranges::find(uncertainNames, name) == uncertainNames.end()) {
                uncertainNames.push_back(name);
            }
        }
        unexaminedMounts.insert(seen.unexaminedMounts.begin(), seen.unexaminedMounts.end());
        if constexpr (requires { seen.unresolvedSockets; }) {
            unresolvedSockets = unresolvedSockets || seen.unresolvedSockets;
        }
    }

    void add(const SocketFiles& sockets) {
        identities.insert(sockets.identities.begin(), sockets.identities.end());
        unresolvedSockets = unresolvedSockets || sockets.unresolved;
    }

    CleanupHandleEvidence evidence() const {
        return {sorted(paths),
                {identities.begin(), identities.end()},
                uncertainNames,
                sorted(unexaminedMounts),
                unresolvedSockets};
    }
};

// One run of the steps of a call, with its budget and what it has gathered.
class InventoryAttempt {
public:
    InventoryAttempt(WorkspaceCommandRunning& runner, CleanupHandleVisibility& visibility,
                     const CleanupHandleInventoryBudget& budget, const std::stop_token& stop)
        : m_runner(runner), m_visibility(visibility), m_budget(budget), m_stop(stop) {}

    void cancellationCheck() const {
        if (m_stop.stop_requested()) {
            throw CancellationError();
        }
    }

    void deadlineCheck() const {
        if (m_budget.now() >= m_budget.deadline) {
            throw Failure::timeout();
        }
    }

    void check() const {
        cancellationCheck();
        deadlineCheck();
    }

    WorkspaceCommandResult run(const std::vector<std::string>& arguments, double cap, std::int64_t limit) {
        const double timeout = m_budget.timeout(cap, m_stop);
        return m_runner.run(handleLister(), arguments, timeout, limit, m_stop);
    }

    static Inventory parse(const WorkspaceCommandResult& result) {
        try {
            return CleanupProbeParsing::handleInventory(result);
        } catch (const platform::FileReadError&) {
            throw Failure::inventoryFailure(result);
        }
    }

    // The per-process listing of one flagged process.
    Inventory rerun(std::int32_t pid) {
        std::vector<std::string> arguments = handleListingArguments();
        arguments.emplace_back("-p");
        arguments.push_back(std::to_string(pid));
        const WorkspaceCommandResult result = run(arguments, rerunCap, rerunLimit);
        cancellationCheck();
        Inventory inventory = parse(result);
        seen.add(inventory);
        seen.add(socketFilesOf(m_visibility, inventory));
        return inventory;
    }

    SeenHandles seen;

private:
    WorkspaceCommandRunning& m_runner;
    CleanupHandleVisibility& m_visibility;
    const CleanupHandleInventoryBudget& m_budget;
    const std::stop_token& m_stop;
};

// Whether a pid is confirmed to name no process any more.
bool confirmedGone(std::int32_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Carries a partial inventory past the retry: its only gap is processes that no
// second attempt would read either.
struct UnreadOnly {
    CleanupPartialHandleInventory partial;
};

bool isCancellation(const std::exception_ptr& error, const std::stop_token& stop) {
    return stop.stop_requested() || Failure::classify(error).kind() == Failure::Kind::cancellation;
}

CleanupHandleObservation unavailable(const Failure& failure) {
    return CleanupHandleObservation::unavailable(failure.reason());
}

// The target in the spelling the kernel gives its path, or the failure that
// answers for it.
std::variant<URL, Failure> inspected(const URL& url) {
    try {
        return MetadataPath::inspect(url).canonicalURL;
    } catch (const std::exception& error) {
        return Failure::classify(error);
    }
}

} // namespace

std::vector<std::string> MacCleanupActivityService::handleInventory(std::stop_token stop) {
    return handleEvidence(std::move(stop)).paths;
}

std::optional<CleanupUnreadProcess>
MacCleanupActivityService::unreadProcess(std::int32_t pid, const CleanupHandleProbeFailure& failure) {
    const std::optional<CleanupProcessDescription> description = m_visibility->describe(pid);
    if (!description) {
        if (confirmedGone(pid)) {
            // It exited since it was listed: it holds nothing now.
            return std::nullopt;
        }
        return CleanupUnreadProcess{pid, failure, true, true, {pid, {}, {}}};
    }
    return unreadProcess(pid, *description, failure);
}

CleanupUnreadProcess MacCleanupActivityService::unreadProcess(std::int32_t pid,
                                                              const CleanupProcessDescription& description,
                                                              const CleanupHandleProbeFailure& failure) {
    const uid_t user = ::getuid();
    const bool isUsers = std::ranges::any_of(description.users, [&](std::uint32_t id) { return id == user; });
    return CleanupUnreadProcess{pid, failure, isUsers, description.dumpable, description.names};
}

CleanupHandleEvidence MacCleanupActivityService::handleEvidence(std::stop_token stop) {
    const CleanupHandleInventoryBudget budget{m_handleInventoryNow,
                                              m_handleInventoryNow() + inventoryDuration};
    SeenHandles collected;
    bool retried = false;
    std::optional<Failure> hardFailure;
    while (true) {
        InventoryAttempt attempt(*m_runner, *m_visibility, budget, stop);
        try {
            attempt.check();
            if (!m_unrestrictedLsof.load()) {
                const WorkspaceCommandResult probe = attempt.run({"-h"}, probeCap, probeLimit);
                attempt.check();
                // The lister's own word, and then what it cannot know: processes
                // that /proc hides would make a listing without them look complete.
                if (probe.status != 0 || !probe.output.contains(unrestrictedText) ||
                    !m_visibility->allProcessesVisible()) {
                    throw Failure::capability();
                }
                m_unrestrictedLsof.store(true);
            }
            const WorkspaceCommandResult full =
                attempt.run(machineListingArguments(), listingCap, listingLimit);
            attempt.cancellationCheck();
            Inventory listing = InventoryAttempt::parse(full);
            // A process in another mount namespace is listed in that namespace's
            // spelling: its paths prove nothing about ours, but the device and inode
            // of its files do. Only one with a file known by path alone stays open.
            for (const std::int32_t pid : listing.processes) {
                if (listing.processesWithoutIdentity.contains(pid) &&
                    m_visibility->mountNamespace(pid) == CleanupProcessNamespace::other) {
                    listing.descriptorErrorProcesses.insert(pid);
                    listing.unresolvedProcesses.insert(pid);
                }
            }
            for (const auto& [pid, task] : listing.vanishedTasks) {
                if (m_visibility->taskExists(pid, task)) {
                    listing.descriptorErrorProcesses.insert(pid);
                    listing.unresolvedProcesses.insert(pid);
                }
            }
            // A task that was ending as it was listed left the paths of its folder and
            // program; they are held only while its process is still there.
            // (From here on the paths are gathered in sets: their order does not matter.)
            for (const auto& [pid, paths] : listing.endingTaskPaths) {
                if (m_visibility->taskExists(pid, pid)) {
                    listing.paths.insert(listing.paths.end(), paths.begin(), paths.end());
                }
            }
            const SocketFiles sockets = socketFilesOf(*m_visibility, listing);
            collected.add(listing);
            collected.add(sockets);
            attempt.seen.add(listing);
            attempt.seen.add(sockets);

            std::vector<CleanupUnreadProcess> unread;
            // Whether one of them may pass at a second attempt (see below).
            bool passing = false;
            try {
                attempt.check();
                for (const std::int32_t pid : listing.descriptorErrorProcesses) {
                    attempt.check();
                    // Only a process whose descriptors are open to us can be settled by
                    // a proof and a second listing of its own; for the others (another
                    // user's, a non-dumpable one) the same refusal would come again, and
                    // the answers weigh them as unread (the write lease stands in).
                    const std::optional<CleanupProcessDescription> description = m_visibility->describe(pid);
                    if (description && !description->descriptorsReadable) {
                        unread.push_back(unreadProcess(pid, *description,
                                                       Failure::descriptorProof(Stage::beforeIdentity)));
                        continue;
                    }
                    try {
                        const CleanupHandleProcessIdentity first =
                            m_emptyDescriptorVerifier->emptyIdentity(pid);
                        attempt.check();
                        const Inventory again = attempt.rerun(pid);
                        attempt.check();
                        const bool alone =
                            again.processes == std::set{pid} &&
                            std::ranges::all_of(again.unresolvedProcesses,
                                                [&](std::int32_t other) { return other == pid; });
                        if (!alone) {
                            throw Failure::descriptorProof(Stage::processQueryMismatch);
                        }
                        const CleanupHandleProcessIdentity second =
                            m_emptyDescriptorVerifier->emptyIdentity(pid);
                        attempt.check();
                        if (first != second) {
                            throw Failure::descriptorProof(Stage::afterIdentity);
                        }
                    } catch (const Failure& failure) {
                        if (failure.kind() != Failure::Kind::descriptorProof) {
                            throw;
                        }
                        // This one process stays unread; the others are still proved.
                        if (std::optional<CleanupUnreadProcess> process = unreadProcess(pid, failure)) {
                            passing = passing || process->dumpable;
                            unread.push_back(std::move(*process));
                        }
                    }
                }
                for (const auto& [pid, descriptors] : listing.revokedDescriptors) {
                    attempt.check();
                    const CleanupHandleProcessIdentity first =
                        m_unresolvedVnodeVerifier->unresolvedIdentity(pid, descriptors);
                    attempt.check();
                    const Inventory again = attempt.rerun(pid);
                    attempt.check();
                    const std::map<std::int32_t, std::set<std::int32_t>> expected{{pid, descriptors}};
                    if (again.processes != std::set{pid} || !again.descriptorErrorProcesses.empty() ||
                        again.revokedDescriptors != expected) {
                        throw Failure::descriptorProof(Stage::processQueryMismatch);
                    }
                    const CleanupHandleProcessIdentity second =
                        m_unresolvedVnodeVerifier->unresolvedIdentity(pid, descriptors);
                    attempt.check();
                    if (first != second) {
                        throw Failure::descriptorProof(Stage::afterIdentity);
                    }
                }
            } catch (const std::exception&) {
                const std::exception_ptr error = std::current_exception();
                if (isCancellation(error, stop)) {
                    throw Failure::cancellation();
                }
                throw CleanupPartialHandleInventory(attempt.seen.evidence(), Failure::classify(error));
            }
            if (!listing.revokedDescriptors.empty()) {
                // Proven unresolved files still leave files whose paths nobody knows.
                throw CleanupPartialHandleInventory(attempt.seen.evidence(),
                                                    hardFailure.value_or(Failure::unresolvedVnode()));
            }
            attempt.check();
            collected.add(attempt.seen);
            if (!unread.empty()) {
                // A listing that failed before this one is no gap: this one lists
                // every process anew, as a complete listing after a failed one is the
                // answer.
                // A process of ours whose executable could be read may have been
                // caught in a moment (a thread ending as it was listed): worth one more
                // attempt. Processes that cannot be read stay so: for them no retry.
                if (passing && !retried && m_handleInventoryNow() < budget.deadline) {
                    retried = true;
                    continue;
                }
                const Failure first = unread.front().failure;
                throw UnreadOnly{
                    CleanupPartialHandleInventory(collected.evidence(), first, std::move(unread))};
            }
            return collected.evidence();
        } catch (const UnreadOnly& unreadOnly) {
            throw unreadOnly.partial;
        } catch (const std::exception&) {
            const std::exception_ptr error = std::current_exception();
            if (isCancellation(error, stop)) {
                throw Failure::cancellation();
            }
            const Failure kind = Failure::classify(error);
            try {
                std::rethrow_exception(error);
            } catch (const CleanupPartialHandleInventory& partial) {
                collected.add(partial);
            } catch (const std::exception&) {
                // Only a partial inventory carries paths.
            }
            if (kind.kind() != Failure::Kind::unresolvedVnode) {
                hardFailure = kind;
            }
            if (!retried && m_handleInventoryNow() < budget.deadline) {
                retried = true;
                continue;
            }
            const Failure final = kind.kind() != Failure::Kind::unresolvedVnode
                                      ? kind
                                      : hardFailure.value_or(Failure::unresolvedVnode());
            if (!collected.paths.empty() || !collected.identities.empty() ||
                final.kind() == Failure::Kind::unresolvedVnode) {
                throw CleanupPartialHandleInventory(collected.evidence(), final);
            }
            throw final;
        }
    }
}

CleanupHandleObservation MacCleanupActivityService::openHandleObservation(const URL& url) {
    return openHandleObservation(url, {});
}

CleanupHandleObservation MacCleanupActivityService::openHandleObservation(const URL& url,
                                                                          std::stop_token stop) {
    if (const auto before = inspected(url); const auto* failure = std::get_if<Failure>(&before)) {
        return unavailable(*failure);
    }
    CleanupHandleEvidence evidence;
    CleanupHandleGaps gaps;
    try {
        evidence = handleEvidence(stop);
    } catch (const CleanupPartialHandleInventory& partial) {
        evidence = partial.evidence();
        gaps = {partial.failure, partial.unreadProcesses};
    } catch (const std::exception& error) {
        return unavailable(Failure::classify(error));
    }
    const auto target = inspected(url);
    if (const auto* failure = std::get_if<Failure>(&target)) {
        return unavailable(*failure);
    }
    try {
        if (CleanupProbeParsing::handleState(evidence.paths, std::get<URL>(target)).kind ==
            CleanupProbeState::Kind::active) {
            return CleanupHandleObservation::active();
        }
    } catch (const std::exception& error) {
        return unavailable(Failure::classify(error));
    }
    return judgeHandleTarget(std::get<URL>(target), evidence, gaps, mayUseCaches(),
                             Failure::malformedInventory().reason(), m_handleInventoryNow, stop);
}

CleanupMayUseCaches MacCleanupActivityService::mayUseCaches() {
    // The applications are read once per question, and only when a process asks.
    auto possible = std::make_shared<std::optional<std::set<std::int32_t>>>();
    return [this, possible](const CleanupUnreadProcess& process) {
        if (namesProducerTool(process.names)) {
            return true;
        }
        if (!*possible) {
            std::set<std::int32_t> pids;
            try {
                for (const RunningApplication& application : m_applications->runningApplications()) {
                    if (application.unverified) {
                        pids.insert(application.unverified->pid);
                    }
                }
            } catch (const std::exception&) {
                // Unlisted: any process may be an application.
                return true;
            }
            *possible = std::move(pids);
        }
        return (*possible)->contains(process.pid);
    };
}

CleanupProbeState MacCleanupActivityService::openHandles(const URL& url) {
    return openHandles(url, {});
}

CleanupProbeState MacCleanupActivityService::openHandles(const URL& url, std::stop_token stop) {
    return probeState(openHandleObservation(url, std::move(stop)));
}

} // namespace sorvel
