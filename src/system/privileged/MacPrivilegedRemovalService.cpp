/*
 * Takes a removal request to the point where a root helper has confirmed it, then hands the open
 * conversation to a session. One preparation object serves one call: it refuses what it can before
 * asking the administrator, opens a listening socket, launches the prompt, waits for the helper to
 * connect and exchanges the first two messages. A stop request runs its cancel, possibly on
 * another thread, and the two sides share a flag, two descriptors and the prompt under one mutex.
 * Failures from the launch onwards pass through one handler, which clears that shared state before
 * it closes the channel.
 */
#include <cerrno>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <privileged/DescriptorRemoval.hpp>
#include <privileged/RemovalFD.hpp>
#include <privileged/RemovalPaths.hpp>
#include <privileged/RemovalScope.hpp>
#include <privileged/RemovalTransport.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/model/Sha256.hpp>
#include <core/model/UUID.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/FilePolicy.hpp>
#include <platform/BootClock.hpp>
#include <platform/MainBundle.hpp>
#include <platform/SystemCall.hpp>
#include <system/privileged/HelperCopyFolderChoice.hpp>
#include <system/privileged/MacPrivilegedRemovalService.hpp>
#include <system/privileged/MacRemovalSession.hpp>
#include <system/privileged/RemovalAuthorizationCommand.hpp>

namespace sorvel {

namespace {

constexpr const char* helperLocation = "Contents/Helpers/SorvelRemovalHelper";
constexpr std::size_t hashChunkBytes = 16'384;
// pkexec's status when the administrator dismissed its dialog.
constexpr int dismissedStatus = 126;

[[noreturn]] void unavailable(const char* message) {
    throw PrivilegedRemovalError::unavailable(message);
}

std::string bundlePath(const std::optional<std::string>& configured) {
    std::string path;
    if (configured) {
        path = *configured;
    } else if (const auto bundle = platform::MainBundle::locate(); bundle && bundle->isApplication()) {
        path = bundle->path();
    }
    const auto slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Without a configured path or a running application bundle the path is empty and is refused
    // here. So are a bare ".app" (four bytes) and a path with a trailing slash, whose last
    // component is empty. The UTF-8 check comes before the lowercasing, so that only valid text
    // reaches it.
    if (name.size() <= 4 || !unicode::isValidUTF8(name) || !unicode::lowercased(name).ends_with(".app")) {
        unavailable("Запрос прав администратора доступен в собранном Sorvel.app");
    }
    return path;
}

// The item as the request recorded it among the folders on its way.
std::optional<RemovalPlace> placeOf(const PrivilegedRemovalRequest& request) {
    const std::string path = standardizedPath(request.item.url);
    const auto recorded = request.ancestors.find(path);
    if (recorded == request.ancestors.end()) {
        return std::nullopt;
    }
    return RemovalPlace{path, recorded->second};
}

// The owner-only socket folder and the socket in it, removed when released unless
// handed to a session.
class SocketFolder {
public:
    explicit SocketFolder(std::string directory) : m_directory(std::move(directory)) {}
    SocketFolder(const SocketFolder&) = delete;
    SocketFolder& operator=(const SocketFolder&) = delete;
    ~SocketFolder() {
        // An empty name means the folder was handed on by release(). The socket goes first because
        // rmdir removes only an empty folder; if bind never created it, the unlink fails and the
        // rmdir still works.
        if (!m_directory.empty()) {
            ::unlink(socketPath().c_str());
            ::rmdir(m_directory.c_str());
        }
    }

    std::string socketPath() const { return m_directory + "/" + std::string(RemovalPaths::socketName); }
    std::string release() { return std::exchange(m_directory, {}); }

private:
    std::string m_directory;
};

// One call of prepareRemoval. cancel() may run on another thread at any time: it
// shuts the sockets down and terminates the prompt, which ends every wait of
// prepare(); the fields both touch are guarded by m_mutex.
class RemovalPreparation {
public:
    explicit RemovalPreparation(const MacPrivilegedRemovalService::Options& options) : m_options(options) {}

    std::unique_ptr<PrivilegedRemovalSession> prepare(const PrivilegedRemovalRequest& request);

    void cancel() noexcept {
        std::shared_ptr<AdministratorPrompt::Running> process;
        {
            const std::lock_guard lock(m_mutex);
            m_cancelled = true;
            // The shutdown happens under the lock because prepare() sets these fields to -1 under
            // the same lock before it closes the descriptors. Outside it, a number could already
            // belong to another file.
            for (const int fd : {m_listener, m_channel}) {
                if (fd >= 0) {
                    ::shutdown(fd, SHUT_RDWR);
                }
            }
            process = std::move(m_process);
        }
        // Terminated after the lock is released, so that prepare() can read the flag meanwhile. A
        // null process means the launch has not stored one yet, or that it was already given up.
        if (process) {
            process->terminate();
        }
    }

private:
    bool isCancelled() {
        const std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    void checkFlag() {
        if (isCancelled()) {
            throw PrivilegedRemovalError::cancelled();
        }
    }
    std::string helperDigest(const std::string& helper);
    void waitForHelper(int listener, AdministratorPrompt::Running& process);
    // Forgets what cancel() may touch, then ends the prompt unless a session has it.
    void tearDown(const std::shared_ptr<AdministratorPrompt::Running>& process) noexcept {
        {
            const std::lock_guard lock(m_mutex);
            m_listener = -1;
            m_channel = -1;
            m_process.reset();
        }
        if (process) {
            process->terminate();
        }
    }

    // Borrowed from the service, which therefore has to outlive the call.
    const MacPrivilegedRemovalService::Options& m_options;
    std::mutex m_mutex;
    // guarded by m_mutex
    bool m_cancelled = false;
    std::shared_ptr<AdministratorPrompt::Running> m_process;
    int m_listener = -1;
    int m_channel = -1;
};

std::string RemovalPreparation::helperDigest(const std::string& helper) {
    // O_NONBLOCK: a FIFO planted as the helper would block the open for good.
    const RemovalFD file(platform::retryOnInterrupt([&] {
                             return ::open(helper.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
                         }),
                         "файл");
    struct stat status {};
    // Checked on the open descriptor and not on the path, so the file measured here is the one
    // hashed below even if the path is replaced in between.
    if (::fstat(file.value(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1 ||
        status.st_size >= removalHelperSizeLimit) {
        unavailable("Не найден проверенный помощник удаления. Пересоберите Sorvel.app");
    }
    Sha256 hash;
    std::vector<char> buffer(hashChunkBytes);
    std::size_t total = 0;
    for (;;) {
        // A cancel cannot interrupt a file read, so the flag is looked at before each chunk of at
        // most 16,384 bytes.
        checkFlag();
        const ssize_t count = ::read(file.value(), buffer.data(), buffer.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            unavailable("Помощник удаления недоступен");
        }
        if (count == 0) {
            return lowercaseHex(hash.finish());
        }
        // Counted again because the file may have grown since fstat. The limit is exclusive: a
        // total equal to it is already refused.
        total += static_cast<std::size_t>(count);
        if (total >= static_cast<std::size_t>(removalHelperSizeLimit)) {
            unavailable("Помощник удаления слишком велик");
        }
        hash.update(std::span<const char>(buffer.data(), static_cast<std::size_t>(count)));
    }
}

// Waits in short turns so that one thread can watch the listener, the prompt's exit, the cancel
// flag and the deadline. With the defaults, 120 s in turns of 100 ms, that is about 1,200 turns.
// The deadline is tested between turns, so the wait can overrun it by about one interval.
void RemovalPreparation::waitForHelper(int listener, AdministratorPrompt::Running& process) {
    const auto deadline = platform::BootClock::now() + m_options.connectTimeout;
    while (platform::BootClock::now() < deadline) {
        checkFlag();
        pollfd waiting{listener, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(m_options.pollInterval.count()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PrivilegedRemovalError::failed("Защищённый канал недоступен");
        }
        // A shut-down listener reads as ready too; accept then tells.
        if (ready > 0 && waiting.revents != 0) {
            return;
        }
        // Asked only after the listener proved quiet in this turn, so a helper that has connected
        // wins over a prompt that has ended. Statuses without a case of their own, -1 included,
        // end in the general refusal.
        if (const std::optional<int> status = process.exitStatus()) {
            if (*status == dismissedStatus) {
                throw PrivilegedRemovalError::cancelled();
            }
            if (*status == RemovalAuthorizationCommand::helperNotStartedStatus) {
                unavailable("Помощник удаления не запустился после получения прав администратора");
            }
            unavailable("Система не предоставила доступ помощнику удаления");
        }
    }
    unavailable("Истёк срок ожидания прав администратора");
}

std::unique_ptr<PrivilegedRemovalSession>
RemovalPreparation::prepare(const PrivilegedRemovalRequest& request) {
    checkFlag();
    const uid_t user = ::getuid();
    if (request.userID != user || user == 0) {
        throw PrivilegedRemovalError::unsafe("Непроверенный пользователь запроса");
    }
    // Built only for the checks its constructor makes, then dropped. A request that fails them
    // throws here, before a socket exists or the dialog opens.
    static_cast<void>(DescriptorRemoval(request, RemovalScope::production(user, ::getpid()), false));

    const std::string helper = bundlePath(m_options.bundlePath) + "/" + helperLocation;
    const std::string digest = helperDigest(helper);

    // mkdtemp writes the unique name into this buffer, so it has to be a modifiable copy of the
    // template.
    std::string directory(RemovalPaths::socketFolderTemplate);
    if (::mkdtemp(directory.data()) == nullptr) {
        unavailable("Не удалось подготовить защищённый канал");
    }
    // Owns the folder from here on, so later throws remove it. Being declared before the listener,
    // it is destroyed after it: the descriptor closes first, then the name goes.
    SocketFolder folder(directory);
    const std::string socketPath = folder.socketPath();
    const RemovalFD listener(UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)));
    if (listener.value() < 0) {
        throw PrivilegedRemovalError::failed("Не удалось безопасно открыть файл (" + std::to_string(errno) +
                                             ")");
    }
    RemovalTransport::configure(listener.value(), m_options.receiveTimeoutSeconds);
    // The mode is narrowed between bind and listen. Until listen, a connect is refused, so the
    // wider mode that bind leaves never lets anybody in.
    const sockaddr_un address = RemovalTransport::address(socketPath);
    // The umask would leave the socket open to the group and others; only the user
    // (and root) may connect.
    if (::bind(listener.value(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::fchmodat(AT_FDCWD, socketPath.c_str(), 0600, 0) != 0 || ::listen(listener.value(), 1) != 0) {
        unavailable("Не удалось создать защищённый канал");
    }
    // The same nonce goes into the prompt's arguments, the "prepare" message, the reading of the
    // answer and the session, which ties them to one conversation.
    const std::string nonce = UUID::random().string();
    const std::vector<std::string> arguments = RemovalAuthorizationCommand::promptArguments(
        helper, digest, socketPath, nonce, ::getpid(), chooseHelperCopyFolder(m_options.mountFlags));
    {
        const std::lock_guard lock(m_mutex);
        // Testing the flag and publishing the listener under one lock leaves no gap: an earlier
        // cancel is seen here, a later one finds the listener to shut down.
        if (m_cancelled) {
            throw PrivilegedRemovalError::cancelled();
        }
        m_listener = listener.value();
    }

    std::shared_ptr<AdministratorPrompt::Running> process;
    std::optional<RemovalFD> channel;
    try {
        try {
            process = m_options.prompt->launch(arguments);
        } catch (const std::exception&) {
            unavailable("Не удалось открыть системный запрос прав администратора");
        }
        {
            const std::lock_guard lock(m_mutex);
            m_process = process;
        }
        // A cancel during the launch found no process to terminate. This check catches it, and the
        // handler below ends the prompt.
        checkFlag();
        waitForHelper(listener.value(), *process);
        channel.emplace(platform::retryOnInterrupt(
                            [&] { return ::accept4(listener.value(), nullptr, nullptr, SOCK_CLOEXEC); }),
                        "файл");
        {
            const std::lock_guard lock(m_mutex);
            m_channel = channel->value();
        }
        // Likewise for a cancel between the accept and the storing of the channel, which had no
        // channel to shut down.
        checkFlag();
        RemovalTransport::configure(channel->value(), m_options.receiveTimeoutSeconds);
        // The socket's mode also admits the user's own processes, so the peer must prove to be
        // root before the request is sent to it.
        if (RemovalTransport::peer(channel->value()).uid != 0) {
            throw PrivilegedRemovalError::unsafe("Непроверенная сторона защищённого канала");
        }
        RemovalTransport::write(RemovalMessage{RemovalOpcode::prepare, nonce, request, std::nullopt},
                                channel->value());
        // Set again before the read, because validating takes the helper longer than an ordinary
        // message: 100 s against 30 s by default.
        RemovalTransport::configure(channel->value(), m_options.readyTimeoutSeconds);
        const RemovalMessage answer = RemovalTransport::read(channel->value(), nonce);
        checkFlag();
        // Only a bare "ready" counts; one that carries a request or a reason is refused too. A
        // given reason becomes the error's text.
        if (answer.opcode != RemovalOpcode::ready || answer.request || answer.reason) {
            throw PrivilegedRemovalError::unsafe(
                answer.reason ? *answer.reason : "Помощник не подтвердил безопасное удаление");
        }
        {
            // From here the session answers for the channel and the prompt, so a late cancel must
            // find nothing to shut down or terminate.
            const std::lock_guard lock(m_mutex);
            m_listener = -1;
            m_channel = -1;
            m_process.reset();
        }
        // release() passes on the duty to remove the socket folder. The listener is not passed on
        // and closes on return, so no second peer can connect.
        return std::make_unique<MacRemovalSession>(std::move(*channel), nonce, folder.release(), process,
                                                   m_options.completeTimeoutSeconds, placeOf(request));
    } catch (const std::exception&) {
        // Before channel.reset(), so that a cancel arriving now cannot shut down a closed
        // descriptor's number. The process is null when the launch itself failed.
        tearDown(process);
        channel.reset();
        // A cancel interrupts whatever call was waiting; that call's own error (an
        // accept on a shut-down listener fails with EINVAL) is the cancel.
        if (isCancelled()) {
            throw PrivilegedRemovalError::cancelled();
        }
        throw;
    }
}

} // namespace

MacPrivilegedRemovalService::MacPrivilegedRemovalService(Options options) : m_options(std::move(options)) {
    // prepare() uses the prompt without a null check and relies on this default.
    if (!m_options.prompt) {
        m_options.prompt = std::make_shared<PkexecPrompt>();
    }
}

std::unique_ptr<PrivilegedRemovalSession>
MacPrivilegedRemovalService::prepareRemoval(const PrivilegedRemovalRequest& request,
                                            std::stop_token stopToken) {
    if (stopToken.stop_requested()) {
        throw PrivilegedRemovalError::cancelled();
    }
    // Declared before the callback and so destroyed after it. The callback's destructor waits for
    // a cancel still running on another thread, which therefore never touches a destroyed
    // preparation.
    RemovalPreparation preparation(m_options);
    const std::stop_callback onStop(stopToken, [&preparation] { preparation.cancel(); });
    return preparation.prepare(request);
}

} // namespace sorvel
