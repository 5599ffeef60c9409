#pragma once

// Launch agents built inside a test's temporary home: the property lists, the folder
// and the owner the startup control demands, and a run of the launch tool's replies.

#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <support/TemporaryFolder.hpp>
#include <system/commands/WorkspaceCommandRunner.hpp>

namespace sorvel::test {

// An XML launch-agent property list; `extra` is inserted into the dictionary as is.
inline std::string agentPlist(const std::string& label, const std::string& extra = {}) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>Label</key><string>" +
           label + "</string>\n" + extra + "</dict>\n</plist>\n";
}

// The report the launch tool prints for a loaded service.
inline std::string serviceReport(const std::string& target, const std::string& path) {
    return target + " = {\n\tactive count = 0\n\tpath = " + path +
           "\n\targuments = {\n\t\t/bin/true\n\t}\n}\n";
}

// An override list with the given entry lines.
inline std::string overrideReport(const std::string& entries = {}) {
    return "disabled services = {\n" + entries + "}\n";
}

inline std::uint32_t currentUser() {
    return static_cast<std::uint32_t>(::getuid());
}

// The launch domain of the user running the tests, "gui/<uid>".
inline std::string userDomain() {
    return "gui/" + std::to_string(currentUser());
}

inline std::vector<std::string> printDisabledArguments() {
    return {"print-disabled", userDomain()};
}

inline WorkspaceCommandResult reply(std::string output, std::int32_t status = 0) {
    return {status, std::move(output)};
}

} // namespace sorvel::test
