#pragma once

// One prepared privileged removal: the connection to a helper that answered
// "ready". removeItem() sends "commit" and waits for "complete"; cancel() sends
// "cancel". Either ends the session: the connection is shut down and closed, and
// the socket file and its folder are removed. Both take the session's lock for
// their whole duration, so a cancel during removeItem() runs after it; the
// destructor cancels. The prompt's process is kept, never waited for: it ends when
// the helper exits, and its owner reaps it. A helper that had the commit and ended or
// fell silent before its answer fails the removal with
// "Удаление остановилось, не завершившись. Следующее удаление завершит его", unless
// everything proves that it changed nothing: it ended (its end of the channel closed,
// not merely silent) before it said "started", the item is still the recorded object at
// its path, and no private folder of a deletion lies beside it. Then the text is
// "Удаление остановилось, не начавшись: пакет остался на месте без изменений". A
// failure after part of the item was deleted carries what was (partlyDeleted()). After
// "started" the helper may say "progress" any number of times before its answer, each
// read within the same time-out; any end short of its answer after "started" (the
// channel ended or fell silent, a message refused) carries the last progress as a lower
// bound (PartialDeletion::atLeast), and with none heard a lower bound of nothing, since
// what went is then unknown. Any end short of "complete" after a "started" that named
// the helper's private folder carries that folder's "item" (recoveryURL()) while the
// folder is there beside the bundle in the helper's form: what is left of the bundle
// may lie in it.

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
inline constexpr std::string_view removalStoppedBeforeStart =
    "Удаление остановилось, не начавшись: пакет остался на месте без изменений";
} // namespace texts

// The object a privileged removal was asked for, where the request found it.
struct RemovalPlace {
    std::string path;
    FileIdentity identity;
};

class MacRemovalSession final : public PrivilegedRemovalSession {
public:
    MacRemovalSession(RemovalFD socket, std::string nonce, std::string directory,
                      std::shared_ptr<AdministratorPrompt::Running> process, int completeTimeoutSeconds,
                      std::optional<RemovalPlace> place = std::nullopt);
    ~MacRemovalSession() override { cancel(); }

    void removeItem() override;
    void cancel() noexcept override;

private:
    // What the helper said of its deletion before its answer.
    struct Heard {
        bool started = false;
        // The path of the private folder "started" named.
        std::optional<std::string> privateFolder;
        // The last "progress".
        std::optional<PartialDeletion> progress;

        // What is known to have gone once the helper ends without its own count: at
        // least the last progress; none before "started".
        std::optional<PartialDeletion> lowerBound() const;
    };
    // The helper's answer to the commit, after its "started" and "progress" if it said
    // them, which fill `heard`.
    RemovalMessage commitAnswer(int fd, Heard& heard) const;
    // Where the private folder that "started" names lies: beside the bundle, when the
    // name is of the helper's form.
    std::optional<std::string> privateFolderOf(const RemovalMessage& started) const;
    // The place still holds the requested object, with no deletion's private folder
    // beside it. Never throws: what cannot be examined is not proven.
    bool placeUntouched() const noexcept;
    void finishLocked(const std::unique_lock<std::mutex>&) noexcept;

    std::mutex m_mutex;
    // guarded by m_mutex
    std::optional<RemovalFD> m_socket;
    const std::string m_nonce;
    const std::string m_directory;
    const std::string m_socketPath;
    std::shared_ptr<AdministratorPrompt::Running> m_process;
    const int m_completeTimeoutSeconds;
    const std::optional<RemovalPlace> m_place;
};

} // namespace sorvel
