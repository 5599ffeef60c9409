/*
 * Launches pkexec as its own process group and answers for it through a small object that two
 * threads may share. Its mutex serialises polling and terminating, and the first end status either
 * of them records is kept, so later polls answer from it without asking the group again.
 */
#include <fcntl.h>

#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/privileged/AdministratorPrompt.hpp>
#include <system/privileged/RemovalAuthorizationCommand.hpp>

namespace sorvel {

namespace {

class RunningPkexec final : public AdministratorPrompt::Running {
public:
    explicit RunningPkexec(SpawnedProcessGroup group) : m_group(std::move(group)) {}

    std::optional<int> exitStatus() override {
        const std::lock_guard lock(m_mutex);
        if (m_ended) {
            return m_ended;
        }
        try {
            m_ended = m_group->exitStatus();
        } catch (const platform::SystemCallError&) {
            // No longer ours to ask: it has ended as far as the caller can tell.
            m_ended = -1;
        }
        return m_ended;
    }

    void terminate() noexcept override {
        const std::lock_guard lock(m_mutex);
        // The group is ended first and marked afterwards: a status that a poll already collected,
        // say 126, stays, and otherwise later polls answer -1.
        m_group->finish();
        if (!m_ended) {
            m_ended = -1;
        }
    }

private:
    std::mutex m_mutex;
    // guarded by m_mutex
    std::optional<SpawnedProcessGroup> m_group;
    std::optional<int> m_ended;
};

} // namespace

std::shared_ptr<AdministratorPrompt::Running>
PkexecPrompt::launch(const std::vector<std::string>& arguments) {
    const UniqueFd nothing(
        platform::retryOnInterrupt([] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }));
    if (!nothing) {
        throw platform::SystemCallError("open", errno, "/dev/null");
    }
    return std::make_shared<RunningPkexec>(SpawnedProcessGroup::spawn(
        m_executablePath, arguments, nothing.get(), {std::string(RemovalAuthorizationCommand::searchPath)}));
}

} // namespace sorvel
