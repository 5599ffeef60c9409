#pragma once

// Two small tests the whole cleanup engine shares: whether a name suggests personal
// or secret data, and whether a project manifest lies, as a safe regular file of the
// user, directly in a folder.

#include <string>
#include <string_view>

#include <core/model/URL.hpp>
#include <core/policy/FileSystemRoot.hpp>

namespace sorvel::CleanupDescriptor {

// True when one path component suggests keys, credentials, databases, browser
// profiles, virtual disks or machine-learning models. Case does not matter. Never
// fails.
bool sensitive(std::string_view name);

// The same test without the texts a name may contain ("token", "cookie", "session",
// "backup", …), for the names a package manager writes inside a project's dependency
// folder: packages such as js-tokens, tough-cookie or express-session carry them as a
// matter of course, and none is the user's data. Every other rule (".env…", the key
// names and dot-folders, the key, database and model extensions, "-wal" and "-shm")
// still holds, so a secret planted there is still found.
bool sensitiveInDependencies(std::string_view name);

// True when `name` lies directly in `folder` as a regular file of the current user
// with one link and no group or other write bit; a missing manifest is false. The
// folder is reached from "/" without links. A refused folder fails with
// CleanupAccessError, other failed calls with "Путь недоступен или содержит ссылку";
// a name that is not a single component fails with "Неоднозначный путь".
bool manifestExists(const std::string& name, const URL& folder,
                    const FileSystemRoot& root = FileSystemRoot::system());

} // namespace sorvel::CleanupDescriptor
