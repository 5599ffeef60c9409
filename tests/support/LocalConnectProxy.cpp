/*
 * Reads one request head per connection, records it, and either writes the handler's answer or
 * relays bytes between the client and a port of 127.0.0.1. The listener runs serve for each
 * client, and serve passes on to tunnel when there is no answer to a CONNECT. The recorded
 * requests are shared between connections and the test, so they are touched under the mutex. The
 * tunnel also watches the listener's wake descriptor, which lets a stop end an idle connection.
 */
#include <charconv>
#include <csignal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <platform/UniqueFd.hpp>
#include <support/LocalConnectProxy.hpp>

namespace sorvel::test {

namespace {

// A single send may take only part of the bytes, so the rest is offered again until none is left.
// Empty input succeeds without a call, which is how an empty answer or an empty `early` passes
// through. On false, some of the bytes may already have gone out.
bool sendAll(int socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (count <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
    return true;
}

// The port of a "127.0.0.1:<port>" target; nothing for any other host.
std::optional<int> loopbackPort(const std::string& target) {
    constexpr std::string_view prefix = "127.0.0.1:";
    if (!target.starts_with(prefix)) {
        return std::nullopt;
    }
    int port = 0;
    const char* begin = target.data() + prefix.size();
    const char* end = target.data() + target.size();
    const auto [stop, error] = std::from_chars(begin, end, port);
    if (error != std::errc() || stop != end || port <= 0 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// The result holds no descriptor when either the socket or the connection failed; the caller tests
// for that.
UniqueFd connectToLoopback(int port) {
    UniqueFd server(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (server && ::connect(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        server.reset();
    }
    return server;
}

} // namespace

LocalConnectProxy::LocalConnectProxy(Handler handler) : m_handler(std::move(handler)) {
    // A client that hangs up while bytes are relayed must not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    // Made last, since a client may connect at once and serve then uses the handler and the mutex.
    m_listener = std::make_unique<LoopbackListener>([this](int client) { serve(client); });
}

LocalConnectProxy::~LocalConnectProxy() {
    m_listener->stop();
}

std::string LocalConnectProxy::url() const {
    return "http://127.0.0.1:" + std::to_string(m_listener->port());
}

std::vector<HttpRequest> LocalConnectProxy::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

void LocalConnectProxy::serve(int descriptor) {
    const UniqueFd owned(descriptor);
    const int client = owned.get();
    timeval limit{.tv_sec = 15, .tv_usec = 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Receives what the client sent straight after its head, without waiting for the 200; tunnel
    // must hand it to the server or it would be lost.
    std::string early;
    const std::optional<HttpRequest> request = readRequestHead(
        [&](char* buffer, int size) { return static_cast<int>(::recv(client, buffer, size, 0)); }, early);
    if (request) {
        {
            // Held only for the push, so that a handler may call requests() without a deadlock.
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(*request);
        }
        // With no handler set, a CONNECT is tunnelled and a request of another method gets 405.
        std::optional<std::string> answer = m_handler ? m_handler(*request) : std::nullopt;
        if (!answer && request->method != "CONNECT") {
            answer = LocalHttpServer::response(405, "");
        }
        if (answer) {
            sendAll(client, *answer);
        } else {
            tunnel(client, *request, early);
        }
    }
}

void LocalConnectProxy::tunnel(int client, const HttpRequest& request, const std::string& early) {
    const std::optional<int> port = loopbackPort(request.target);
    const UniqueFd connected = port ? connectToLoopback(*port) : UniqueFd();
    const int server = connected.get();
    if (!connected) {
        sendAll(client, LocalHttpServer::response(502, ""));
        return;
    }
    if (sendAll(client, "HTTP/1.1 200 Connection established\r\nProxy-Agent: sorvel-test\r\n\r\n") &&
        sendAll(server, early)) {
        char buffer[16384];
        for (bool open = true; open;) {
            pollfd waits[3] = {
                {client, POLLIN, 0}, {server, POLLIN, 0}, {m_listener->wakeDescriptor(), POLLIN, 0}};
            if (::poll(waits, 3, -1) < 0) {
                continue;
            }
            // The poll has no time limit, so a tunnel whose two sides are both silent ends only
            // through this descriptor.
            if (waits[2].revents != 0) {
                break;
            }
            for (int side = 0; side < 2 && open; ++side) {
                if (waits[side].revents == 0) {
                    continue;
                }
                // Side 0 is the client and side 1 the server, so 1 - side is the receiver. A count
                // of 0 means that this side closed, which ends the relay in both directions.
                const ssize_t count = ::recv(waits[side].fd, buffer, sizeof buffer, 0);
                open = count > 0 &&
                       sendAll(waits[1 - side].fd, std::string_view(buffer, static_cast<std::size_t>(count)));
            }
        }
    }
}

} // namespace sorvel::test
