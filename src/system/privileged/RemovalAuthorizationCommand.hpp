#pragma once

// The command that starts the removal helper with root rights once the
// administrator has agreed. The prompt is pkexec: it asks for the administrator's
// password through the desktop's authentication agent and then runs
//
//     /usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin /bin/sh -c C
//
// as root, where C copies the helper out of the application bundle into a fresh
// root-owned folder (in /tmp, or /var/tmp where /tmp runs no programs:
// HelperCopyFolderChoice.hpp), proves the copy byte for byte against the digest the
// application took, makes it read-and-execute only, runs it with the session's
// socket, nonce and process id, and removes the copy and its folder however the
// shell ends.
//
// Every value enters C through Q (single quotes, an apostrophe written '\''), and
// C itself is one argument of the prompt's argument vector: no outside text is
// ever parsed by a shell other than as one quoted word. There is no second
// quoting layer (the AppleScript string of other systems) to get wrong.

#include <string>
#include <string_view>
#include <vector>

#include <privileged/RemovalPaths.hpp>
#include <sys/types.h>

namespace sorvel::RemovalAuthorizationCommand {

// The one variable of the shell's environment.
inline constexpr std::string_view searchPath = "PATH=/usr/bin:/bin:/usr/sbin:/sbin";

// The first argument of the prompt's program, by which polkit finds the action
// that words the prompt; the environment of the next program drops it.
inline constexpr std::string_view promptMark = "SORVEL_REMOVAL=1";

// C's status when the shell could not run the verified copy (126: found but not
// runnable, as on a file system mounted noexec; 127: not found, as with a missing
// program interpreter). Those two are pkexec's own for a dismissed prompt and a
// refused authorisation; a helper that ran and failed ends C with 1. No other step
// of C, nor pkexec or env, ends with 3.
inline constexpr int helperNotStartedStatus = 3;

// An apostrophe, `text` with every apostrophe written as '\'', an apostrophe.
std::string quoted(std::string_view text);

// The inner command C.
std::string innerCommand(const std::string& helperPath, const std::string& digest, const std::string& socket,
                         const std::string& nonce, pid_t pid, RemovalPaths::HelperCopyFolder copyFolder);

// The prompt's arguments after its own name: "--disable-internal-agent" (so that
// pkexec never falls back to a password prompt on a terminal), then env with the
// prompt's mark, then the shell line in an emptied environment.
std::vector<std::string> promptArguments(const std::string& helperPath, const std::string& digest,
                                         const std::string& socket, const std::string& nonce, pid_t pid,
                                         RemovalPaths::HelperCopyFolder copyFolder);

} // namespace sorvel::RemovalAuthorizationCommand
