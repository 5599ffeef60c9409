#pragma once

// The whole behaviour of the root removal helper: one session for one application
// process. It proves that the command line, the socket folder, the socket and the
// process at the other end belong to one user (the folder's owner), receives one
// "prepare", validates the bundle completely, answers "ready", and deletes only on a
// "commit" from the same process that follows its own "ready".
//
// Command line (without the program name): "--socket" <path>, "--nonce" <UUID>,
// "--caller-pid" <pid>. The socket path must be exactly what the application's
// folder template can have made. Returns the exit status: 0 after "complete" was
// sent or "cancel" received, 1 otherwise. Before a connection exists every refusal
// is silent; after it, every failure sends one "failure" with a Russian reason (and
// what was deleted, when something was). Right before the deletion changes anything it
// sends "started", naming the private folder it makes beside the bundle; when that
// cannot reach the application, nothing is changed. While it deletes it sends
// "progress" with what went so far, at most once every
// DescriptorRemoval::progressInterval; one that cannot reach the application does not
// stop the deletion, but nothing more is written (the result neither), and the exit
// status is 1.

#include <functional>
#include <string>
#include <vector>

#include <privileged/DescriptorRemoval.hpp>
#include <privileged/RemovalTransport.hpp>

namespace sorvel::RemovalHelper {

struct Options {
    // How long each message from the application may take, in whole seconds.
    int receiveTimeoutSeconds = 30;
    // Reads the process at the other end of the connection; a test seam for a peer
    // that is not the one proven when the session began.
    std::function<RemovalTransport::Peer(int fd)> peer = RemovalTransport::peer;
    // The deletion's own seams, for the tests of a deletion stopped part way.
    DescriptorRemovalSeams removal = {};
};

int run(const std::vector<std::string>& arguments, const Options& options = {});

} // namespace sorvel::RemovalHelper
