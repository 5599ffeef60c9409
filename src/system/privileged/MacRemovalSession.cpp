#include <cerrno>

#include <privileged/RemovalPaths.hpp>
#include <privileged/RemovalTransport.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/HelperRemains.hpp>
#include <core/policy/LocalFiles.hpp>
#include <system/privileged/MacRemovalSession.hpp>

namespace sorvel {

namespace {

bool channelEnded(const PrivilegedRemovalError& error) {
    return error.kind() == PrivilegedRemovalError::Kind::failed &&
           error.what() == RemovalTransport::texts::closedOrTimedOut;
}

// The helper's end of the channel is closed, which only its end does: a helper that
// is merely silent may still go on.
bool peerClosed(int fd) {
    char byte = 0;
    const ssize_t received = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return received == 0 || (received < 0 && errno == ECONNRESET);
}

} // namespace

MacRemovalSession::MacRemovalSession(RemovalFD socket, std::string nonce, std::string directory,
                                     std::shared_ptr<AdministratorPrompt::Running> process,
                                     int completeTimeoutSeconds, std::optional<RemovalPlace> place)
    : m_socket(std::move(socket)), m_nonce(std::move(nonce)), m_directory(std::move(directory)),
      m_socketPath(m_directory + "/" + std::string(RemovalPaths::socketName)), m_process(std::move(process)),
      m_completeTimeoutSeconds(completeTimeoutSeconds), m_place(std::move(place)) {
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
    if (answer.opcode == RemovalOpcode::complete && !answer.request && !answer.reason && !answer.deleted) {
        return;
    }
    throw PrivilegedRemovalError::failed(answer.reason ? *answer.reason : "Помощник не подтвердил удаление")
        .partlyDeleting(answer.opcode == RemovalOpcode::failure ? answer.deleted : std::nullopt);
}

RemovalMessage MacRemovalSession::commitAnswer(int fd) const {
    bool started = false;
    try {
        RemovalMessage answer = RemovalTransport::read(fd, m_nonce);
        if (answer.opcode == RemovalOpcode::started && !answer.request && !answer.reason && !answer.deleted) {
            started = true;
            answer = RemovalTransport::read(fd, m_nonce);
        }
        return answer;
    } catch (const PrivilegedRemovalError& error) {
        // The helper took the commit and went without an answer (killed, crashed) or
        // never gave one in time: it may have stopped anywhere in the deletion. What it
        // left, the bundle or its private folder beside it, the next uninstall lists and
        // takes to the helper again.
        if (channelEnded(error)) {
            if (!started && peerClosed(fd) && placeUntouched()) {
                throw PrivilegedRemovalError::failed(std::string(texts::removalStoppedBeforeStart));
            }
            throw PrivilegedRemovalError::failed(std::string(texts::removalStoppedPartWay));
        }
        throw;
    }
}

bool MacRemovalSession::placeUntouched() const noexcept {
    if (!m_place) {
        return false;
    }
    try {
        const platform::FileStatus status = LocalFiles::status(m_place->path);
        if (!S_ISDIR(status.mode) || m_place->identity.kind != FileKind::directory ||
            status.device != m_place->identity.device || status.inode != m_place->identity.inode) {
            return false;
        }
        const std::size_t slash = m_place->path.rfind('/');
        if (slash == std::string::npos) {
            return false;
        }
        const std::string parent = slash == 0 ? std::string("/") : m_place->path.substr(0, slash);
        for (const std::string& name : LocalFiles::directoryEntries(parent)) {
            // Any of them may be this deletion's: its name is the helper's to choose.
            if (name.starts_with(HelperRemains::folderPrefix)) {
                return false;
            }
        }
        return true;
    } catch (const std::exception&) {
        return false;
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
