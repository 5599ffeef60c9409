#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <variant>

#include <platform/FileReadError.hpp>
#include <system/activity/CleanupHandleAnswers.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/MetadataPath.hpp>

namespace sorvel {

namespace {

using Failure = CleanupHandleProbeFailure;
using Stage = CleanupHandleProbeFailure::DescriptorStage;
using Inventory = CleanupProbeParsing::HandleInventory;
using PathSet = std::set<std::string>;

const URL& lister() {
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

std::vector<std::string> listingArguments() {
    return {"+w", "-n", "-P", "-F0pfnt"};
}

std::vector<std::string> sorted(const PathSet& paths) {
    return {paths.begin(), paths.end()};
}

// One run of the steps of a call, with its budget and what it has gathered.
class InventoryAttempt {
public:
    InventoryAttempt(WorkspaceCommandRunning& runner, const CleanupHandleInventoryBudget& budget,
                     const std::stop_token& stop)
        : m_runner(runner), m_budget(budget), m_stop(stop) {}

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
        return m_runner.run(lister(), arguments, timeout, limit, m_stop);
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
        std::vector<std::string> arguments = listingArguments();
        arguments.emplace_back("-p");
        arguments.push_back(std::to_string(pid));
        const WorkspaceCommandResult result = run(arguments, rerunCap, rerunLimit);
        cancellationCheck();
        Inventory inventory = parse(result);
        paths.insert(inventory.paths.begin(), inventory.paths.end());
        return inventory;
    }

    PathSet paths;

private:
    WorkspaceCommandRunning& m_runner;
    const CleanupHandleInventoryBudget& m_budget;
    const std::stop_token& m_stop;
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
    const CleanupHandleInventoryBudget budget{m_handleInventoryNow,
                                              m_handleInventoryNow() + inventoryDuration};
    PathSet collected;
    bool retried = false;
    std::optional<Failure> hardFailure;
    while (true) {
        InventoryAttempt attempt(*m_runner, budget, stop);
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
            const WorkspaceCommandResult full = attempt.run(listingArguments(), listingCap, listingLimit);
            attempt.cancellationCheck();
            Inventory listing = InventoryAttempt::parse(full);
            for (const std::int32_t pid : listing.processes) {
                if (m_visibility->mountNamespace(pid) == CleanupProcessNamespace::other) {
                    listing.descriptorErrorProcesses.insert(pid);
                    listing.unresolvedProcesses.insert(pid);
                }
            }
            collected.insert(listing.paths.begin(), listing.paths.end());
            attempt.paths.insert(listing.paths.begin(), listing.paths.end());

            try {
                attempt.check();
                for (const std::int32_t pid : listing.descriptorErrorProcesses) {
                    attempt.check();
                    const CleanupHandleProcessIdentity first = m_emptyDescriptorVerifier->emptyIdentity(pid);
                    attempt.check();
                    const Inventory again = attempt.rerun(pid);
                    attempt.check();
                    const bool alone = again.processes == std::set{pid} &&
                                       std::ranges::all_of(again.unresolvedProcesses,
                                                           [&](std::int32_t other) { return other == pid; });
                    if (!alone) {
                        throw Failure::descriptorProof(Stage::processQueryMismatch);
                    }
                    const CleanupHandleProcessIdentity second = m_emptyDescriptorVerifier->emptyIdentity(pid);
                    attempt.check();
                    if (first != second) {
                        throw Failure::descriptorProof(Stage::afterIdentity);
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
                throw CleanupPartialHandleInventory(sorted(attempt.paths), Failure::classify(error));
            }
            if (!listing.revokedDescriptors.empty()) {
                // Proven unresolved files still leave files whose paths nobody knows.
                throw CleanupPartialHandleInventory(sorted(attempt.paths),
                                                    hardFailure.value_or(Failure::unresolvedVnode()));
            }
            attempt.check();
            collected.insert(attempt.paths.begin(), attempt.paths.end());
            return sorted(collected);
        } catch (const std::exception&) {
            const std::exception_ptr error = std::current_exception();
            if (isCancellation(error, stop)) {
                throw Failure::cancellation();
            }
            const Failure kind = Failure::classify(error);
            try {
                std::rethrow_exception(error);
            } catch (const CleanupPartialHandleInventory& partial) {
                collected.insert(partial.paths.begin(), partial.paths.end());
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
            if (!collected.empty() || final.kind() == Failure::Kind::unresolvedVnode) {
                throw CleanupPartialHandleInventory(sorted(collected), final);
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
    std::vector<std::string> paths;
    std::optional<Failure> incomplete;
    try {
        paths = handleInventory(std::move(stop));
    } catch (const CleanupPartialHandleInventory& partial) {
        paths = partial.paths;
        incomplete = partial.failure;
    } catch (const std::exception& error) {
        return unavailable(Failure::classify(error));
    }
    const auto target = inspected(url);
    if (const auto* failure = std::get_if<Failure>(&target)) {
        return unavailable(*failure);
    }
    CleanupProbeState state = CleanupProbeState::inactive();
    try {
        state = CleanupProbeParsing::handleState(paths, std::get<URL>(target));
    } catch (const std::exception& error) {
        return unavailable(Failure::classify(error));
    }
    if (state.kind == CleanupProbeState::Kind::active) {
        return CleanupHandleObservation::active();
    }
    if (!incomplete) {
        return CleanupHandleObservation::inactive();
    }
    if (incomplete->kind() == Failure::Kind::unresolvedVnode) {
        return CleanupHandleObservation::unresolvedVnode(incomplete->reason());
    }
    return unavailable(*incomplete);
}

CleanupProbeState MacCleanupActivityService::openHandles(const URL& url) {
    return openHandles(url, {});
}

CleanupProbeState MacCleanupActivityService::openHandles(const URL& url, std::stop_token stop) {
    return probeState(openHandleObservation(url, std::move(stop)));
}

} // namespace sorvel
