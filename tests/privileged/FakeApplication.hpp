#pragma once

// The application's end of a helper session, played by a forked child that has
// dropped to a given user. The child binds "socket" in a fresh folder made on the
// product's socket-folder template (owned by that user, mode 0700), listens, and once
// the helper connects runs a script on the connection; the script's transcript
// comes back through a pipe. finish() says the helper is done: a child still waiting
// reports "no connection".

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <privileged/RemovalPaths.hpp>
#include <privileged/RemovalTransport.hpp>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/UniqueFd.hpp>

namespace sorvel::test {

// One received message as text: "<opcode>", "<opcode>: <reason>", or "error: <text>";
// what the helper says it deleted follows as " (deleted <entries>, <bytes> bytes)".
inline std::string receiveText(int fd, const std::string& nonce) {
    try {
        const RemovalMessage message = RemovalTransport::read(fd, nonce);
        std::string text(rawValue(message.opcode));
        if (message.reason) {
            text += ": " + *message.reason;
        }
        if (message.deleted) {
            text += " (deleted " + std::to_string(message.deleted->entries) + ", " +
                    std::to_string(message.deleted->bytes) + " bytes)";
        }
        return text;
    } catch (const Error& error) {
        return std::string("error: ") + error.what();
    }
}

// The helper's next word past the "progress" it says while it deletes, whose number
// depends on how fast the machine deletes; the tests of the progress read each.
inline std::string receiveAnswer(int fd, const std::string& nonce) {
    for (;;) {
        std::string text = receiveText(fd, nonce);
        if (!text.starts_with("progress")) {
            return text;
        }
    }
}

inline void sendMessage(int fd, const RemovalMessage& message) {
    try {
        RemovalTransport::write(message, fd);
    } catch (const Error&) {
        // The transcript shows what the helper did with it.
    }
}

class FakeApplication {
public:
    using Script = std::function<std::string(int connection)>;
    enum class Listen : bool { no, yes };

    FakeApplication(unsigned user, Script script, Listen listen = Listen::yes) {
        std::string folder(RemovalPaths::socketFolderTemplate);
        if (::mkdtemp(folder.data()) == nullptr || ::chown(folder.c_str(), user, user) != 0) {
            std::abort();
        }
        m_folder = folder;
        int status[2];
        int control[2];
        if (::pipe2(status, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) {
            std::abort();
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(status[0]);
            ::close(control[1]);
            ::_exit(serve(user, script, listen, status[1], control[0]));
        }
        ::close(status[1]);
        ::close(control[0]);
        m_status = UniqueFd(status[0]);
        m_control = UniqueFd(control[1]);
        char ready = 0;
        while (::read(m_status.get(), &ready, 1) < 0 && errno == EINTR) {
        }
    }
    FakeApplication(const FakeApplication&) = delete;
    FakeApplication& operator=(const FakeApplication&) = delete;
    ~FakeApplication() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::unlink(socketPath().c_str());
        ::rmdir(m_folder.c_str());
    }

    const std::string& folder() const noexcept { return m_folder; }
    std::string socketPath() const { return m_folder + "/socket"; }
    pid_t pid() const noexcept { return m_pid; }

    std::string finish() {
        m_control.reset();
        std::string transcript;
        char buffer[512];
        for (;;) {
            const ssize_t got = ::read(m_status.get(), buffer, sizeof buffer);
            if (got > 0) {
                transcript.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        return transcript;
    }

private:
    int serve(unsigned user, const Script& script, Listen listen, int status, int control) const {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
            return 1;
        }
        const UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_un address = RemovalTransport::address(socketPath());
        if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            (listen == Listen::yes && ::listen(listener.get(), 1) != 0)) {
            return 1;
        }
        static_cast<void>(::write(status, "L", 1));
        pollfd waiting[2] = {{listener.get(), POLLIN, 0}, {control, POLLIN, 0}};
        std::string transcript = "no connection";
        if (listen == Listen::yes && ::poll(waiting, 2, 30'000) > 0 && (waiting[0].revents & POLLIN) != 0) {
            const UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            RemovalTransport::configure(connection.get(), 10);
            transcript = script(connection.get());
        } else {
            char byte = 0;
            static_cast<void>(::read(control, &byte, 1));
        }
        static_cast<void>(::write(status, transcript.data(), transcript.size()));
        return 0;
    }

    std::string m_folder;
    pid_t m_pid = -1;
    UniqueFd m_status;
    UniqueFd m_control;
};

} // namespace sorvel::test
