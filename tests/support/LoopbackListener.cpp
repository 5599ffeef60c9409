#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <support/LoopbackListener.hpp>

namespace sorvel::test {

namespace {

void requireListening(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("test listener: ") + what);
    }
}

} // namespace

LoopbackListener::LoopbackListener(Serve serve) : m_serve(std::move(serve)) {
    m_listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    requireListening(m_listener.valid(), "socket failed");
    // The port stays 0, which lets the kernel choose a free one; getsockname then reads back which
    // it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    requireListening(::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                         ::listen(m_listener.get(), 16) == 0,
                     "bind or listen failed");
    socklen_t length = sizeof address;
    ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    int wake[2] = {-1, -1};
    requireListening(::pipe2(wake, O_CLOEXEC) == 0, "pipe failed");
    m_wakeRead.reset(wake[0]);
    m_wakeWrite.reset(wake[1]);
    // Started last, because acceptLoop uses the socket and the pipe at once.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LoopbackListener::~LoopbackListener() {
    stop();
}

void LoopbackListener::stop() {
    // Lets an owner stop the listener early; the destructor's own call then does nothing.
    if (m_stopped) {
        return;
    }
    m_stopped = true;
    const char byte = 0;
    static_cast<void>(::write(m_wakeWrite.get(), &byte, 1));
    // The acceptor is joined first, so no connection can be added after the list is taken below.
    m_acceptor.join();
    std::vector<std::thread> connections;
    {
        const std::lock_guard lock(m_mutex);
        // Taken out under the lock but joined outside it, so the mutex is not held while
        // connections finish.
        connections.swap(m_connections);
    }
    for (std::thread& connection : connections) {
        connection.join();
    }
}

void LoopbackListener::acceptLoop() {
    for (;;) {
        pollfd waits[2] = {{m_listener.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            continue;
        }
        // Looked at before the listening socket, so a stop wins over a client that arrives at the
        // same moment. The byte is not read, so the pipe stays readable.
        if (waits[1].revents != 0) {
            return;
        }
        const int client = ::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        const std::lock_guard lock(m_mutex);
        m_connections.emplace_back([this, client] { m_serve(client); });
    }
}

} // namespace sorvel::test
