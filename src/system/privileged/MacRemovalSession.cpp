#include <privileged/RemovalPaths.hpp>
#include <privileged/RemovalTransport.hpp>
#include <sys/socket.h>
#include <unistd.h>

#include <system/privileged/MacRemovalSession.hpp>

namespace sorvel {

namespace {

bool channelEnded(const PrivilegedRemovalError& error) {
    return error.kind() == PrivilegedRemovalError::Kind::failed &&
           error.what() == RemovalTransport::texts::closedOrTimedOut;
}

} // namespace

MacRemovalSession::MacRemovalSession(RemovalFD socket, std::string nonce, std::string directory,
                                     std::shared_ptr<AdministratorPrompt::Running> process,
                                     int completeTimeoutSeconds)
    : m_socket(std::move(socket)), m_nonce(std::move(nonce)), m_directory(std::move(directory)),
      m_socketPath(m_directory + "/" + std::string(RemovalPaths::socketName)), m_process(std::move(process)),
      m_completeTimeoutSeconds(completeTimeoutSeconds) {
}

void MacRemovalSession::removeItem() {
    std::unique_lock lock(m_mutex);
    if (!m_socket) {
        throw PrivilegedRemovalError::cancelled();
    }
    struct Finish {
        MacRemovalSession& session;
        std::unique_lock<std::mutex>& lock;
        ~Finish() { session.finishLocked(lock); }
    } finish{*this, lock};
    const int fd = m_socket->value();
    if (RemovalTransport::peer(fd).uid != 0) {
        throw PrivilegedRemovalError::unsafe("Непроверенная сторона защищённого канала");
    }
    RemovalTransport::configure(fd, m_completeTimeoutSeconds);
    RemovalTransport::write(RemovalMessage{RemovalOpcode::commit, m_nonce, std::nullopt, std::nullopt}, fd);
    const RemovalMessage answer = commitAnswer(fd);
    if (answer.opcode == RemovalOpcode::complete && !answer.request && !answer.reason) {
        return;
    }
    throw PrivilegedRemovalError::failed(answer.reason ? *answer.reason : "Помощник не подтвердил удаление");
}

RemovalMessage MacRemovalSession::commitAnswer(int fd) const {
    try {
        return RemovalTransport::read(fd, m_nonce);
    } catch (const PrivilegedRemovalError& error) {
        // The helper took the commit and went without an answer (killed, crashed) or
        // never gave one in time: it may have stopped anywhere in the deletion. What it
        // left, the bundle or its private folder beside it, the next uninstall lists and
        // takes to the helper again.
        if (channelEnded(error)) {
            throw PrivilegedRemovalError::failed(std::string(texts::removalStoppedPartWay));
        }
        throw;
    }
}

void MacRemovalSession::cancel() noexcept {
    std::unique_lock lock(m_mutex);
    if (m_socket) {
        try {
            RemovalTransport::write(
                RemovalMessage{RemovalOpcode::cancel, m_nonce, std::nullopt, std::nullopt},
                m_socket->value());
        } catch (const std::exception&) {
            // The helper may have gone; ending the session is all that is left.
        }
    }
    finishLocked(lock);
}

void MacRemovalSession::finishLocked(const std::unique_lock<std::mutex>&) noexcept {
    if (m_socket) {
        ::shutdown(m_socket->value(), SHUT_RDWR);
        m_socket.reset();
    }
    ::unlink(m_socketPath.c_str());
    ::rmdir(m_directory.c_str());
}

} // namespace sorvel
