#include <privileged/RemovalPaths.hpp>

#include <system/privileged/RemovalAuthorizationCommand.hpp>

namespace sorvel::RemovalAuthorizationCommand {

std::string quoted(std::string_view text) {
    std::string result = "'";
    for (const char c : text) {
        if (c == '\'') {
            result += "'\\''";
        } else {
            result += c;
        }
    }
    return result + "'";
}

std::string innerCommand(const std::string& helperPath, const std::string& digest, const std::string& socket,
                         const std::string& nonce, pid_t pid, RemovalPaths::HelperCopyFolder copyFolder) {
    // The helper's own call never ends C with the shell's status: a copy the shell
    // cannot run (126, 127) would read as pkexec's dismissed prompt or refusal, so it
    // ends C with helperNotStartedStatus, and a helper that ran and failed with 1. The
    // quoting is named in full: a bare call finds std::quoted too, by the argument's
    // namespace, wherever <iomanip> or <filesystem> is in sight.
    return "set -eu; helper_dir=$(/usr/bin/mktemp -d " +
           std::string(RemovalPaths::helperCopyTemplate(copyFolder)) +
           "); trap '/bin/rm -f \"$helper_dir/helper\"; /bin/rmdir \"$helper_dir\"' EXIT; "
           "/bin/chmod 700 \"$helper_dir\"; /bin/cp " +
           RemovalAuthorizationCommand::quoted(helperPath) +
           " \"$helper_dir/helper\"; "
           "actual=$(/usr/bin/sha256sum \"$helper_dir/helper\"); [ \"${actual%% *}\" = " +
           RemovalAuthorizationCommand::quoted(digest) +
           " ]; "
           "/bin/chmod 500 \"$helper_dir/helper\"; \"$helper_dir/helper\" --socket " +
           RemovalAuthorizationCommand::quoted(socket) + " --nonce " +
           RemovalAuthorizationCommand::quoted(nonce) + " --caller-pid " +
           RemovalAuthorizationCommand::quoted(std::to_string(pid)) + " || case $? in 126 | 127) exit " +
           std::to_string(helperNotStartedStatus) + " ;; *) exit 1 ;; esac";
}

std::vector<std::string> promptArguments(const std::string& helperPath, const std::string& digest,
                                         const std::string& socket, const std::string& nonce, pid_t pid,
                                         RemovalPaths::HelperCopyFolder copyFolder) {
    return {"--disable-internal-agent",
            "/usr/bin/env",
            std::string(promptMark),
            "/usr/bin/env",
            "-i",
            std::string(searchPath),
            "/bin/sh",
            "-c",
            innerCommand(helperPath, digest, socket, nonce, pid, copyFolder)};
}

} // namespace sorvel::RemovalAuthorizationCommand
