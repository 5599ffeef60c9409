#pragma once

// Where the authorised command copies the removal helper, chosen before the prompt
// opens. A copy on a file system mounted noexec (the usual hardening of /tmp) can
// never run, so the copy goes into the first of RemovalPaths::helperCopyFolders whose
// file system allows programs; where none does, the removal stays before any password
// is asked for. The choice only picks a name of that fixed list: the command root runs
// stays built from constants and quoted values. A folder whose file system cannot be
// looked at is passed over: nothing shows that a copy could be made or run there.
//
// The mounts may change between the choice and the command; a copy that then cannot
// run ends the command with its own status (RemovalAuthorizationCommand.hpp).

#include <functional>
#include <optional>
#include <string>

#include <privileged/RemovalPaths.hpp>

namespace sorvel {

// The flags of the file system `folder` lies on (statvfs's f_flag: ST_NOEXEC …), or
// nothing when it cannot be looked at.
using MountFlagsReader = std::function<std::optional<unsigned long>(const std::string& folder)>;

// The machine's, through statvfs.
std::optional<unsigned long> mountFlagsOf(const std::string& folder);

// The folder for the helper's copy by `mountFlags`; throws
// PrivilegedRemovalError::unavailable with the reason when no folder allows programs.
RemovalPaths::HelperCopyFolder chooseHelperCopyFolder(const MountFlagsReader& mountFlags);

} // namespace sorvel
