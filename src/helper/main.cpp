// The root removal helper: one session, then exit with its status. It writes
// nothing to standard output or standard error and talks only through the socket
// named on its command line.

#include <csignal>
#include <string>
#include <vector>

#include <privileged/RemovalHelper.hpp>

int main(int argc, char** argv) {
    // Every send already passes MSG_NOSIGNAL; this keeps any other write to a closed
    // peer from ending the process before it can report.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index) {
        arguments.emplace_back(argv[index]);
    }
    return sorvel::RemovalHelper::run(arguments);
}
