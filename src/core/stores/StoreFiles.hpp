#pragma once

// How the stores of the data folder read and write their files. Reading goes
// through the file policy's checks (a folder reached without links, a regular file
// that is no link). Writing creates the data folder private to the user (0700) and
// replaces the file atomically with one that only the user can read (0600): a
// temporary file in the same folder, flushed, renamed over the old one, and the
// folder flushed, so that a reader sees the old or the new file and a crash leaves
// one of them.

#include <optional>
#include <string>
#include <string_view>

#include <core/model/Json.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class FilePolicy;

namespace StoreFiles {

// The whole content of folder/name, or no value when the file does not exist. The
// folder may be missing as long as its nearest existing parent is a folder.
std::optional<std::string> read(const FilePolicy& policy, const URL& folder, std::string_view name);

// Proves the folder may hold the file, creates it (0700, missing parents with the
// default mode) and, when folder/name exists, proves it is a regular file that can
// be read in full.
void prepareWrite(const FilePolicy& policy, const URL& folder, std::string_view name);

// The compact text of a document. Text that is not valid UTF-8 is refused with an
// error instead of reaching the file.
std::string encode(const Json& document);

// Replaces folder/name with `bytes`, mode 0600. A failure leaves the old file.
void writeAtomically(const URL& folder, std::string_view name, std::string_view bytes);

} // namespace StoreFiles

} // namespace sorvel
