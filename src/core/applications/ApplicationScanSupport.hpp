#pragma once

// Steps the application scans share.
//
// The shallow folder listing: every name in byte order,
// hidden ones included, the folder itself not followed if it is a link. A failure
// is CoreError::unsafe "Не удалось прочитать папку: <path> (<reason>)" with the
// Russian text of the errno, so no English system message reaches a warning.

#include <stop_token>
#include <string>
#include <vector>

#include <core/model/Models.hpp>
#include <core/policy/FilePolicy.hpp>

namespace sorvel {

std::vector<std::string> listApplicationFolder(const std::string& path);

// The path of `name` inside the folder path.
std::string childPath(const std::string& folder, const std::string& name);

// CancellationError once a stop was requested.
void throwIfCancelled(const std::stop_token& stopToken);

// An entry of a related root that no protection rule covers: unavailable when it
// or a folder above it is a link or cannot be read, ambiguous in "Containers"
// (whose owner needs its own proof), confirmed otherwise.
CandidateEligibility relatedEntryEligibility(const FilePolicy& policy, const URL& entry,
                                             FileCategory category);

// An entry that is itself a mount point (on another device than its folder, or a bind
// mount: the same device, another mount) is never entered by a removal: unavailable
// with "Точка подключения исключена из удаления". Any other eligibility is kept, and
// so is a protected one, which says more.
void excludeMountPoint(CandidateEligibility& eligibility, const std::string& entryPath, const URL& folder);

} // namespace sorvel
