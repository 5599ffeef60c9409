#pragma once

// How the stores of the data folder read and write their files. Reading goes
// through the file policy's checks (a folder reached without links, a regular file
// that is no link). Writing creates the data folder private to the user (0700) and
// replaces the file atomically with one that only the user can read (0600): a
// temporary file in the same folder, flushed, renamed over the old one, and the
// folder flushed, so that a reader sees the old or the new file and a crash leaves
// one of them.
//
// A read or a write that fails is StoreError naming the store's own file and the
// cause (StoreTexts), never the system call or the temporary file.

#include <optional>
#include <string>
#include <string_view>

#include <core/model/Json.hpp>
#include <core/model/URL.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel {

class FilePolicy;

namespace StoreFiles {

// The whole content of folder/name, or no value when the file does not exist. The
// folder may be missing as long as its nearest existing parent is a folder.
std::optional<std::string> read(const FilePolicy& policy, const URL& folder, std::string_view name);

// The document in the bytes read from folder/name. Malformed JSON is the decoder's
// DecodingError, which the caller tells with the file (StoreTexts::decoding) around
// this and its reading of the records; a document too large for memory is the
// file's read failure (ENOMEM), as it is while reading.
Json parse(const std::string& bytes, const URL& folder, std::string_view name);

// Proves the folder may hold the file, creates it (0700, missing parents with the
// default mode) and, when folder/name exists, proves it is a regular file that can
// be read in full.
void prepareWrite(const FilePolicy& policy, const URL& folder, std::string_view name);

// The compact text of a document. Text that is not valid UTF-8 is refused with an
// error instead of reaching the file.
std::string encode(const Json& document);

// Removes what an earlier save left when it was killed between writing and
// renaming: the entries of `folder` named `prefix`, an upper-case UUID, `suffix`,
// each only when it is a regular file of the user with one link; nothing else.
void removeStaleTemporaries(const UniqueFd& folder, std::string_view prefix, std::string_view suffix);

// Replaces folder/name with `bytes`, mode 0600. A failure leaves the old file and is
// StoreTexts::writeFailure of folder/name. Removes the stale temporary files of
// earlier saves of this file first.
void writeAtomically(const URL& folder, std::string_view name, std::string_view bytes);

} // namespace StoreFiles

} // namespace sorvel
