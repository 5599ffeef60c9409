/*
 * Turns one process listing into a verdict per cache producer. `pass` runs the listing command,
 * shortens the process names and lets CleanupProducerObservation judge each producer, lending it a
 * reader that fetches argument vectors on demand. `collect` runs `pass` once or twice and merges
 * the verdicts.
 */
#include <algorithm>
#include <exception>
#include <optional>
#include <variant>

#include <core/model/RawValue.hpp>
#include <system/activity/CleanupProbeParsing.hpp>
#include <system/activity/CleanupProducerCensus.hpp>
#include <system/commands/ProcessListCommands.hpp>

namespace sorvel::CleanupProducerCensus {

namespace {

// Walks the same EnumCases list as `pass`, so the map has the same keys whether or not the listing
// failed.
Verdicts allUnknown() {
    Verdicts verdicts;
    for (const CleanupCacheProducer producer : EnumCases<CleanupCacheProducer>::all) {
        verdicts.emplace(producer, CleanupProbeState::unknown(std::string(incompleteInventory)));
    }
    return verdicts;
}

bool anyUnknown(const Verdicts& verdicts) {
    return std::ranges::any_of(
        verdicts, [](const auto& entry) { return entry.second.kind == CleanupProbeState::Kind::unknown; });
}

} // namespace

Verdicts pass(WorkspaceCommandRunning& runner, CleanupProcessArgumentsReading& argumentReader,
              std::stop_token stop) {
    ProcessTable table;
    try {
        const ProcessListCommand command = ProcessListCommands::census();
        const WorkspaceCommandResult result =
            runner.run(command.executable, command.arguments, ProcessListCommands::timeoutSeconds,
                       ProcessListCommands::outputLimit, std::move(stop));
        table = CleanupProbeParsing::inventory(result, true);
    } catch (...) {
        // Whatever went wrong, the listing cannot prove that no tool runs.
        return allUnknown();
    }
    // Done before any producer is judged, so the observation and the argument reader both get the
    // bare name: "/usr/bin/python3" becomes "python3".
    for (auto& [pid, name] : table) {
        name = std::string(CleanupProbeParsing::lastPathComponent(name));
    }

    using Outcome = std::variant<std::vector<std::string>, std::exception_ptr>;
    // Keyed by pid alone and local to one pass: producers that ask about the same process share
    // one outcome, while a second pass starts empty and reads again.
    std::map<std::int32_t, Outcome> memo;
    const CleanupProducerObservation::ArgumentReader arguments = [&](std::int32_t pid,
                                                                     const std::string& name) {
        auto found = memo.find(pid);
        if (found == memo.end()) {
            Outcome outcome;
            try {
                outcome = argumentReader.arguments(pid, name);
            } catch (...) {
                // A failure is remembered like a success, so later producers get the same error
                // without another read.
                outcome = std::current_exception();
            }
            found = memo.emplace(pid, std::move(outcome)).first;
        }
        if (const auto* error = std::get_if<std::exception_ptr>(&found->second)) {
            std::rethrow_exception(*error);
        }
        return std::get<std::vector<std::string>>(found->second);
    };

    Verdicts verdicts;
    for (const CleanupCacheProducer producer : EnumCases<CleanupCacheProducer>::all) {
        verdicts.emplace(producer, CleanupProducerObservation::state(table, producer, arguments));
    }
    return verdicts;
}

Verdicts collect(WorkspaceCommandRunning& runner, CleanupProcessArgumentsReading& argumentReader,
                 std::stop_token stop) {
    const Verdicts first = pass(runner, argumentReader, stop);
    if (!anyUnknown(first)) {
        return first;
    }
    Verdicts second = pass(runner, argumentReader, stop);
    // The second pass is the base and the first adds only its active verdicts: with A active and B
    // unknown, then both inactive, the result is A active and B inactive. An inactive from the
    // first pass is dropped, so it cannot hide a later unknown.
    for (const auto& [producer, state] : first) {
        if (state.kind == CleanupProbeState::Kind::active) {
            second[producer] = CleanupProbeState::active();
        }
    }
    return second;
}

} // namespace sorvel::CleanupProducerCensus
