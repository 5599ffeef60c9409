#include <unistd.h>

#include <platform/KernelThreads.hpp>
#include <system/commands/ProcessListCommands.hpp>

namespace sorvel::ProcessListCommands {

namespace {

// kthreadd, the parent of every kernel thread, in the first pid namespace.
constexpr pid_t kernelThreadParent = 2;

std::vector<std::string> userProcessSelection() {
    // An ordinary user's own processes, by effective or real user (ps takes the union).
    // Kernel threads are root's, so none is among them.
    if (const uid_t user = ::getuid(); user != 0) {
        const std::string id = std::to_string(user);
        return {"-u", id, "-U", id};
    }
    if (platform::isKernelThread(kernelThreadParent)) {
        const std::string parent = std::to_string(kernelThreadParent);
        return {"--ppid", parent, "-p", parent, "--deselect"};
    }
    return {"-e"};
}

ProcessListCommand listing(const char* columns) {
    std::vector<std::string> arguments{"-ww"};
    for (std::string& selection : userProcessSelection()) {
        arguments.push_back(std::move(selection));
    }
    arguments.emplace_back("-o");
    arguments.emplace_back(columns);
    return {URL::fileURL("/bin/ps"), std::move(arguments)};
}

} // namespace

ProcessListCommand census() {
    return listing("pid=,comm=");
}
ProcessListCommand owners() {
    return listing("pid=,exe=");
}
ProcessListCommand snapshot() {
    return owners();
}

} // namespace sorvel::ProcessListCommands
