#pragma once

// Whether a build tool of each cache producer runs now, over every process of the
// machine: the process listing names the tools, and for interpreters the argument
// vector is read and walked (CleanupProducerObservation). A pass that leaves some
// producer unknown is repeated once with a fresh listing; a producer proved active
// in either pass stays active.
//
// Never throws: a failed listing makes every producer unknown with "Инвентаризация
// процессов неполная"; failed argument reads make the affected producers unknown
// with "Проверка процессов сборки недоступна". Blocks for at most two listings;
// cancellation reaches it through the runner and ends as unknown.

#include <map>
#include <stop_token>

#include <core/model/CleanupModels.hpp>
#include <system/activity/CleanupProcessArguments.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::CleanupProducerCensus {

using Verdicts = std::map<CleanupCacheProducer, CleanupProbeState>;

inline constexpr std::string_view incompleteInventory = "Инвентаризация процессов неполная";

Verdicts collect(WorkspaceCommandRunning& runner, CleanupProcessArgumentsReading& argumentReader,
                 std::stop_token stop = {});

// One pass: one listing, each process's arguments read at most once.
Verdicts pass(WorkspaceCommandRunning& runner, CleanupProcessArgumentsReading& argumentReader,
              std::stop_token stop = {});

} // namespace sorvel::CleanupProducerCensus
