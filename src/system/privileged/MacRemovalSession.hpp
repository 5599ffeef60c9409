#pragma once

// One prepared privileged removal: the connection to a helper that answered
// "ready". removeItem() sends "commit" and waits for "complete"; cancel() sends
// "cancel". Either ends the session: the connection is shut down and closed, and
// the socket file and its folder are removed. Both take the session's lock for
// their whole duration, so a cancel during removeItem() runs after it; the
// destructor cancels. The prompt's process is kept, never waited for: it ends when
// the helper exits, and its owner reaps it. A helper that had the commit and ended or
// fell silent before its answer fails the removal with
// "Удаление остановилось, не завершившись. Следующее удаление завершит его".

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <privileged/RemovalFD.hpp>
#include <privileged/RemovalMessage.hpp>

#include <core/applications/PrivilegedRemoval.hpp>
#include <system/privileged/AdministratorPrompt.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view removalStoppedPartWay =
    "Удаление остановилось, не завершившись. Следующее удаление завершит его";
} // namespace texts

class MacRemovalSession final : public PrivilegedRemovalSession {
public:
    MacRemovalSession(RemovalFD socket, std::string nonce, std::string directory,
                      std::shared_ptr<AdministratorPrompt::Running> process, int completeTimeoutSeconds);
    ~MacRemovalSession() override { cancel(); }

    void removeItem() override;
    void cancel() noexcept override;

private:
    // The helper's answer to the commit.
    RemovalMessage commitAnswer(int fd) const;
    void finishLocked(const std::unique_lock<std::mutex>&) noexcept;

    std::mutex m_mutex;
    // guarded by m_mutex
    std::optional<RemovalFD> m_socket;
    const std::string m_nonce;
    const std::string m_directory;
    const std::string m_socketPath;
    std::shared_ptr<AdministratorPrompt::Running> m_process;
    const int m_completeTimeoutSeconds;
};

} // namespace sorvel
