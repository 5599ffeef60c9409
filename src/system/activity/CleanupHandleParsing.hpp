#pragma once

// The pure side of the open-file check: the field output of
// `lsof +w -n -P -F0pfnt` turned into the open paths of every process, and the
// lookup that asks whether one of them lies at or under a target. Starts no
// program and reads no file; safe from any thread.
//
// The parser never returns a partial result: one entry that departs from the shapes
// below refuses the whole listing with platform::FileReadError (corruptFile), since
// a listing that lost an entry could hide the holder of an item.
//
// Names are bytes. The lister escapes what it cannot print (`\xNN`, `\\`, `\t`,
// `\n`, `\r`, `\b`, `\f`) and writes a control character as "^" and a letter, which
// a literal "^A" in a name also prints as; such a name is recorded in every reading
// (at most four ambiguous pairs, so sixteen readings). Paths are kept in their
// comparison form: each component that is valid UTF-8 in its canonical composition
// (NFC), any other component as its raw bytes. In that form the byte order is the
// code-point order and every path under a folder shares the folder's form as a
// prefix, so two binary searches answer for a whole subtree.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/URL.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::CleanupProbeParsing {

struct HandleInventory {
    // Every recorded name that begins with "/", in comparison form, sorted, without
    // duplicates; with a twin without a trailing note (" (deleted)" and the like)
    // and, for a socket, without its " type=…" suffix.
    std::vector<std::string> paths;
    // Every pid that had a process set. A pid listed once per thread is merged.
    std::set<std::int32_t> processes;
    // Processes with at least one descriptor the lister could not name.
    std::set<std::int32_t> unresolvedProcesses;
    // Processes whose descriptors the lister could not read: a descriptor list it
    // could not open, a descriptor it could not read the link of, an "err" entry.
    std::set<std::int32_t> descriptorErrorProcesses;
    // Per process, the descriptors the lister reported as "(revoked)".
    std::map<std::int32_t, std::set<std::int32_t>> revokedDescriptors;
};

// The inventory of one run's result. Throws platform::FileReadError (corruptFile)
// for a non-zero status and for any output that is not exactly the field form.
HandleInventory handleInventory(const WorkspaceCommandResult& result);

// The same over raw bytes, for a caller (or a fuzzer) that holds the output itself.
HandleInventory handleInventory(std::string_view output, std::int32_t status = 0);

// Active when some path (sorted, in comparison form) equals the target's path or
// lies under it; inactive otherwise; never unknown. Throws
// platform::FileReadError (corruptFile) for a target path that holds a NUL or does
// not begin with "/".
CleanupProbeState handleState(const std::vector<std::string>& paths, const URL& target);

// The comparison form of a path: NFC per component that is valid UTF-8.
std::string handlePathForm(std::string_view path);

} // namespace sorvel::CleanupProbeParsing
