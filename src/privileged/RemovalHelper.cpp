#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include <privileged/DescriptorRemoval.hpp>
#include <privileged/RemovalFD.hpp>
#include <privileged/RemovalHelper.hpp>
#include <privileged/RemovalPaths.hpp>
#include <privileged/RemovalTransport.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/UUID.hpp>

namespace sorvel::RemovalHelper {

namespace {

// What the silent checks establish.
struct Session {
    std::string socketPath;
    std::string nonce;
    pid_t callerPID;
    std::uint32_t user;
};

std::optional<pid_t> parsePID(const std::string& text) {
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, code] = std::from_chars(text.data(), end, value);
    if (code != std::errc() || stop != end || value <= 0) {
        return std::nullopt;
    }
    return value;
}

// Steps that refuse without a word: nothing is connected yet, and nobody who could
// read an answer has been proven.
std::optional<Session> checkSilently(const std::vector<std::string>& arguments) {
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    if (arguments.size() != 6 || arguments[0] != "--socket" || arguments[2] != "--nonce" ||
        arguments[4] != "--caller-pid") {
        return std::nullopt;
    }
    const std::optional<pid_t> callerPID = parsePID(arguments[5]);
    if (!callerPID || !UUID::parse(arguments[3])) {
        return std::nullopt;
    }
    const std::string& socketPath = arguments[1];
    if (!RemovalPaths::isSessionSocketPath(socketPath)) {
        return std::nullopt;
    }
    const std::string folder = socketPath.substr(0, socketPath.rfind('/'));
    struct stat folderStatus {};
    if (::lstat(folder.c_str(), &folderStatus) != 0 || !S_ISDIR(folderStatus.st_mode) ||
        (folderStatus.st_mode & 0777) != 0700 || folderStatus.st_uid == 0) {
        return std::nullopt;
    }
    struct stat socketStatus {};
    if (::lstat(socketPath.c_str(), &socketStatus) != 0 || !S_ISSOCK(socketStatus.st_mode) ||
        socketStatus.st_uid != folderStatus.st_uid) {
        return std::nullopt;
    }
    return Session{socketPath, arguments[3], *callerPID, folderStatus.st_uid};
}

void requirePeer(int fd, const Session& session, const Options& options) {
    const RemovalTransport::Peer peer = options.peer ? options.peer(fd) : RemovalTransport::peer(fd);
    if (peer.uid != session.user || peer.pid != session.callerPID) {
        throw PrivilegedRemovalError::unsafe("Непроверенная сторона защищённого канала");
    }
}

// The helper's end of the conversation. A write that failed may have sent part of a
// frame, and whatever followed it would read as garbage: after one, nothing more is
// written, and the application learns the end from the channel's.
class Channel {
public:
    Channel(int fd, const Session& session) : m_fd(fd), m_nonce(session.nonce) {}

    int fd() const noexcept { return m_fd; }

    void send(RemovalOpcode opcode, std::optional<std::string> privateFolder = std::nullopt,
              std::optional<std::string> reason = std::nullopt,
              std::optional<PartialDeletion> deleted = std::nullopt) {
        if (m_lost) {
            throw PrivilegedRemovalError::failed(std::string(RemovalTransport::texts::closedOrTimedOut));
        }
        try {
            RemovalTransport::write(RemovalMessage{opcode, m_nonce, std::nullopt, std::move(reason), deleted,
                                                   std::move(privateFolder)},
                                    m_fd);
        } catch (...) {
            m_lost = true;
            throw;
        }
    }

    // What the deletion has deleted so far. A report that cannot reach the application
    // (it went, or read nothing for the send time-out) does not stop the deletion the
    // administrator approved, which each entry's proofs keep to what was approved:
    // stopped there, it would only leave the bundle part deleted. The deletion goes on
    // unheard, at most one send time-out later, and the application, whose channel
    // ends without the result, keeps the last report it read as a lower bound.
    void tell(const PartialDeletion& deleted) noexcept {
        if (m_lost) {
            return;
        }
        try {
            send(RemovalOpcode::progress, std::nullopt, std::nullopt, deleted);
        } catch (const std::exception&) {
            // Lost: nothing more is written.
        }
    }

private:
    const int m_fd;
    const std::string m_nonce;
    bool m_lost = false;
};

// Returns 0 when the session ends normally; throws for every failure.
int converse(Channel& channel, const Session& session, const Options& options) {
    const int fd = channel.fd();
    RemovalTransport::configure(fd, options.receiveTimeoutSeconds);
    const sockaddr_un address = RemovalTransport::address(session.socketPath);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw PrivilegedRemovalError::failed("Защищённый канал недоступен");
    }
    requirePeer(fd, session, options);

    RemovalMessage prepare = RemovalTransport::read(fd, session.nonce);
    if (prepare.opcode != RemovalOpcode::prepare || prepare.reason || !prepare.request ||
        prepare.request->userID != session.user) {
        throw PrivilegedRemovalError::unsafe("Непроверенный запрос удаления");
    }
    RemovalScope scope = RemovalScope::production(prepare.request->userID, session.callerPID);
    DescriptorRemoval removal(std::move(*prepare.request), std::move(scope), true, options.removal);
    channel.send(RemovalOpcode::ready);

    const RemovalMessage decision = RemovalTransport::read(fd, session.nonce);
    if (decision.opcode == RemovalOpcode::cancel) {
        return 0;
    }
    if (decision.opcode != RemovalOpcode::commit || decision.request || decision.reason) {
        throw PrivilegedRemovalError::unsafe("Недопустимая команда удаления");
    }
    // On Linux the peer's credentials are those of its listen(), fixed for the life of
    // the connection, so this reading cannot differ from the one after connect(): that
    // check covers it here. It stays because the commit must come from the process
    // proven for the session wherever a peer can change under a connection.
    requirePeer(fd, session, options);
    // Said before anything changes, so that an application whose helper ends without
    // it knows the bundle untouched, and one whose helper ends after it knows where the
    // remains may lie; an application no longer listening stops it here.
    removal.remove(
        [&](const std::string& privateFolder) {
            channel.send(RemovalOpcode::started,
                         privateFolder.empty() ? std::nullopt : std::optional<std::string>(privateFolder));
        },
        [&](const PartialDeletion& deleted) { channel.tell(deleted); });
    channel.send(RemovalOpcode::complete);
    return 0;
}

} // namespace

int run(const std::vector<std::string>& arguments, const Options& options) {
    std::optional<Session> session;
    try {
        session = checkSilently(arguments);
    } catch (const std::exception&) {
        // Out of memory while reading the command line: still silent.
    }
    if (!session) {
        return 1;
    }
    const RemovalFD socket(UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    if (socket.value() < 0) {
        return 1;
    }
    Channel channel(socket.value(), *session);
    try {
        return converse(channel, *session, options);
    } catch (const std::exception& error) {
        try {
            const auto* privileged = dynamic_cast<const PrivilegedRemovalError*>(&error);
            channel.send(RemovalOpcode::failure, std::nullopt, removalFailureText(error),
                         privileged != nullptr ? privileged->partlyDeleted() : std::nullopt);
        } catch (const std::exception&) {
            // Nobody may be listening any more; the exit status still says it failed.
        }
        return 1;
    }
}

} // namespace sorvel::RemovalHelper
