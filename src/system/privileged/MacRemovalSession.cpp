#include <cerrno>
#include <exception>
#include <optional>
#include <string>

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

// The folder holding `path`, an absolute path of a folder below "/".
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// "item" of the helper's private folder at `folder`, while that folder is there in the
// helper's form; none otherwise. The user cannot look inside, so what is left there is
// never told apart from nothing.
std::optional<URL> remainsIn(const std::optional<std::string>& folder) {
    if (!folder || !HelperRemains::isHelperFolder(*folder)) {
        return std::nullopt;
    }
    try {
        return URL::fileURL(*folder + "/" + std::string(HelperRemains::itemName), true);
    } catch (const std::exception&) {
        return std::nullopt;
    }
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
    // Whatever ends the removal short of "complete", the remains it left in the private
    // folder it named go into the result, so that the history keeps whose they are; and
    // short of the helper's own count, what it told went.
    Heard heard;
    std::optional<RemovalMessage> answer;
    try {
        answer = commitAnswer(fd, heard);
    } catch (const PrivilegedRemovalError& error) {
        throw error.partlyDeleting(heard.lowerBound()).leavingRemainsAt(remainsIn(heard.privateFolder));
    }
    if (answer->opcode == RemovalOpcode::complete && !answer->request && !answer->reason &&
        !answer->deleted) {
        return;
    }
    throw PrivilegedRemovalError::failed(answer->reason ? *answer->reason : "Помощник не подтвердил удаление")
        .partlyDeleting(answer->opcode == RemovalOpcode::failure ? answer->deleted : heard.lowerBound())
        .leavingRemainsAt(remainsIn(heard.privateFolder));
}

std::optional<PartialDeletion> MacRemovalSession::Heard::lowerBound() const {
    if (!started) {
        return std::nullopt;
    }
    PartialDeletion bound = progress.value_or(PartialDeletion{});
    bound.atLeast = true;
    return bound;
}

std::optional<std::string> MacRemovalSession::privateFolderOf(const RemovalMessage& started) const {
    // A name of any other form could lead anywhere: only the helper's own is taken,
    // and only beside the bundle.
    if (!m_place || !started.privateFolder || !HelperRemains::isFolderName(*started.privateFolder)) {
        return std::nullopt;
    }
    const std::string parent = parentOf(m_place->path);
    return (parent == "/" ? parent : parent + "/") + *started.privateFolder;
}

RemovalMessage MacRemovalSession::commitAnswer(int fd, Heard& heard) const {
    try {
        RemovalMessage answer = RemovalTransport::read(fd, m_nonce);
        if (answer.opcode == RemovalOpcode::started && !answer.request && !answer.reason && !answer.deleted) {
            heard.started = true;
            heard.privateFolder = privateFolderOf(answer);
            answer = RemovalTransport::read(fd, m_nonce);
            // A progress of any other form is no progress: it ends the removal as the answer.
            while (answer.opcode == RemovalOpcode::progress && answer.deleted && !answer.request &&
                   !answer.reason && !answer.privateFolder) {
                heard.progress = answer.deleted;
                answer = RemovalTransport::read(fd, m_nonce);
            }
        }
        return answer;
    } catch (const PrivilegedRemovalError& error) {
        // The helper took the commit and went without an answer (killed, crashed) or
        // never gave one in time: it may have stopped anywhere in the deletion. What it
        // left, the bundle or its private folder beside it, the next uninstall lists and
        // takes to the helper again.
        if (channelEnded(error)) {
            if (!heard.started && peerClosed(fd) && placeUntouched()) {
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
        if (!m_place->path.starts_with('/')) {
            return false;
        }
        for (const std::string& name : LocalFiles::directoryEntries(parentOf(m_place->path))) {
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
