#pragma once

// A forward proxy on 127.0.0.1 that speaks only CONNECT, as a company network's
// HTTPS proxy does, for the tests of a fetch through the proxy of the environment.
//
// Each connection's request head goes to the test's handler first. No answer opens
// the tunnel: the proxy connects to the requested port of 127.0.0.1 (any other host
// is answered 502), replies 200 with a header of its own and relays the bytes both
// ways until one side closes. An answer is written as it is and the connection closed;
// an empty answer closes it without a word.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <support/LocalHttpServer.hpp>
#include <support/LoopbackListener.hpp>

namespace sorvel::test {

class LocalConnectProxy {
public:
    using Handler = std::function<std::optional<std::string>(const HttpRequest&)>;

    explicit LocalConnectProxy(Handler handler = {});
    LocalConnectProxy(const LocalConnectProxy&) = delete;
    LocalConnectProxy& operator=(const LocalConnectProxy&) = delete;
    ~LocalConnectProxy();

    // "http://127.0.0.1:<port>", the form an https_proxy variable holds.
    std::string url() const;

    // Every request head read so far, in order of arrival.
    std::vector<HttpRequest> requests() const;

private:
    void serve(int client);
    void tunnel(int client, const HttpRequest& request, const std::string& early);

    Handler m_handler;
    mutable std::mutex m_mutex;
    std::vector<HttpRequest> m_requests;
    // Last: its connections use everything above until it stops.
    std::unique_ptr<LoopbackListener> m_listener;
};

} // namespace sorvel::test
