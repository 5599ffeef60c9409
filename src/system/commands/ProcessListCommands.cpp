#include <platform/KernelThreads.hpp>
#include <system/commands/ProcessListCommands.hpp>

namespace sorvel::ProcessListCommands {

namespace {

// kthreadd, the parent of every kernel thread, in the first pid namespace.
constexpr pid_t kernelThreadParent = 2;

std::vector<std::string> userProcessSelection() {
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
    return listing("exe=");
}
ProcessListCommand snapshot() {
    return listing("pid=,exe=");
}

} // namespace sorvel::ProcessListCommands
