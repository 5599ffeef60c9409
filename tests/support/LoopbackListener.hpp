#pragma once

// A TCP listener on 127.0.0.1 with a port of its own, for the tests' local servers.
// Each accepted connection is served on its own thread by the given function, which
// owns and closes the descriptor. Stopping makes wakeDescriptor() readable for good,
// ends the accepting and joins every connection, so a connection that waits must
// watch that descriptor too (or read with a time limit).

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <platform/UniqueFd.hpp>

namespace sorvel::test {

class LoopbackListener {
public:
    using Serve = std::function<void(int client)>;

    explicit LoopbackListener(Serve serve);
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    int port() const noexcept { return m_port; }
    // Readable once stop() began.
    int wakeDescriptor() const noexcept { return m_wakeRead.get(); }

    // Waits for every connection to end; later calls do nothing.
    void stop();

private:
    void acceptLoop();

    Serve m_serve;
    UniqueFd m_listener;
    UniqueFd m_wakeRead;
    UniqueFd m_wakeWrite;
    int m_port = 0;
    bool m_stopped = false;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
    std::thread m_acceptor;
};

} // namespace sorvel::test
