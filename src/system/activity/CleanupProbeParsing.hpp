#pragma once

// The pure layer under the build-tool check: a process listing turned into a table
// of pids and names, and the rules that decide, for one cache producer, whether a
// process is one of its build tools, by executable name and, for interpreters, by
// walking the argument vector. Starts no program and reads no file; safe from any
// thread.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <system/activity/CleanupArgumentErrors.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel {

// Process id (always at least 1) to process name, in ascending pid order.
using ProcessTable = std::map<std::int32_t, std::string>;

namespace CleanupProbeParsing {

// The table of a listing whose every line is a pid and a name. One bad line, a
// non-zero status, an empty output, a missing final line feed or a replaced byte
// fails the whole listing with platform::FileReadError (corruptFile): a partial
// table could hide a running tool. With `executableNames` every name must be a
// bare name or an absolute path.
ProcessTable inventory(const WorkspaceCommandResult& result, bool executableNames);

// Whether a process of that executable name is one of the producer's tools.
bool executableBlocks(std::string_view name, CleanupCacheProducer producer);

// Whether a process of that name may run one of the producer's tools, so that its
// arguments must be read (node, python, ruby, the shells, java, corepack).
bool needsArguments(std::string_view name, CleanupCacheProducer producer);

// Whether the process with that argument vector (element 0 the invoked program)
// runs one of the producer's tools. Throws CleanupArgumentClassificationError for
// a command line whose shape the rules cannot judge.
bool argumentsBlock(const std::vector<std::string>& arguments, CleanupCacheProducer producer);

// The last component of a path text: "/usr/local/bin/npm" gives "npm", "npm/" gives
// "npm", a text without "/" is its own last component.
std::string_view lastPathComponent(std::string_view path);

} // namespace CleanupProbeParsing

namespace CleanupProducerObservation {

// Maps a pid and its table name to the argument vector of that process; throws
// CleanupArgumentReadError (or any other error) when it cannot be read.
using ArgumentReader = std::function<std::vector<std::string>(std::int32_t pid, const std::string& name)>;

// The verdict for one producer over a whole table: active as soon as one process
// proves it, unknown when some interpreter could not be judged, inactive otherwise.
// `arguments` is called at most once per entry, in ascending pid order.
CleanupProbeState state(const ProcessTable& names, CleanupCacheProducer producer,
                        const ArgumentReader& arguments);

} // namespace CleanupProducerObservation

} // namespace sorvel
