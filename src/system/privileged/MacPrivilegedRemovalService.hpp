#pragma once

// The application's side of a privileged removal. prepareRemoval re-checks the
// request as the user (every check the helper repeats except the walk of the
// bundle's contents), fingerprints the helper inside the application bundle, opens
// a private listening socket in a fresh owner-only folder, asks for administrator
// rights through the prompt with the command that copies, verifies and starts the
// helper as root, and exchanges "prepare" and "ready" with it. The session it
// returns sends "commit" and waits for "complete", or "cancel".
//
// prepareRemoval runs on the caller's thread; a stop request runs the
// preparation's cancel, which shuts the sockets down and terminates the prompt, so
// every wait ends and the call throws PrivilegedRemovalError::cancelled(). The
// socket file and its folder are removed on every way out: by the preparation when
// it fails, by the session when it ends (its destructor ends it too).

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <system/privileged/AdministratorPrompt.hpp>
#include <system/privileged/HelperCopyFolderChoice.hpp>

namespace sorvel {

// The helper the application starts is 1 byte up to this size, exclusive, by its
// status and by the bytes read while hashing it. A helper built with AddressSanitizer
// or ThreadSanitizer carries their instrumentation of every function and its
// debugging information, several times an ordinary build's; those builds, which
// only tests run, accept what such a helper may be.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr off_t removalHelperSizeLimit = 256'000'000;
#else
inline constexpr off_t removalHelperSizeLimit = 32'000'000;
#endif

class MacPrivilegedRemovalService final : public PrivilegedRemovalPreparing {
public:
    struct Options {
        // The application bundle holding the helper; absent: the running program's.
        std::optional<std::string> bundlePath;
        // Absent: pkexec.
        std::shared_ptr<AdministratorPrompt> prompt;
        // The mounts' flags that choose where the helper's copy runs.
        MountFlagsReader mountFlags = mountFlagsOf;
        // From the prompt's launch until the helper connects.
        std::chrono::milliseconds connectTimeout = std::chrono::seconds(120);
        // How often the listener and the prompt are looked at meanwhile.
        std::chrono::milliseconds pollInterval = std::chrono::milliseconds(100);
        // Each message of the conversation, in whole seconds.
        int receiveTimeoutSeconds = 30;
        // The helper validates for up to 90 s before "ready": its deadline and a margin.
        int readyTimeoutSeconds = 100;
        // The deletion after "commit".
        int completeTimeoutSeconds = 120;
    };

    MacPrivilegedRemovalService() : MacPrivilegedRemovalService(Options{}) {}
    explicit MacPrivilegedRemovalService(Options options);

    std::unique_ptr<PrivilegedRemovalSession> prepareRemoval(const PrivilegedRemovalRequest& request,
                                                             std::stop_token stopToken) override;

private:
    Options m_options;
};

} // namespace sorvel
