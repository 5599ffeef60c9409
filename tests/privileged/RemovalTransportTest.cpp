/*
 * Exercises the channel that carries removal messages, over real Unix sockets. A message becomes
 * JSON, gets a four-byte length in front and is written to one end of a SocketPair; the other end
 * reads the length, then the body, and checks the nonce. The tests cover both directions, the size
 * limits, malformed and cut-off frames, interrupted calls and a closed peer. Where a test needs
 * bytes that the writer would not produce, it builds the frame by hand with header and sendRaw.
 * Failures are compared by their exact error text, so rewording a message breaks these tests.
 */
#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <privileged/RemovalTransport.hpp>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/UniqueFd.hpp>
#include <support/PolicyFixtures.hpp>

namespace sorvel::removal_transport_test {
namespace {

using test::failureOf;

// Upper-case on purpose for the table below: the same value in lower case must be refused, since
// the comparison is exact.
constexpr const char* nonce = "6F1C2B4E-8D7A-4C3B-9E2F-1A2B3C4D5E6F";

// Two connected stream sockets in one process. The descriptors belong to the UniqueFd members, so
// a test closes one end early with reset and the rest close with the pair.
struct SocketPair {
    SocketPair() {
        int fds[2] = {-1, -1};
        // EXPECT and not ASSERT, because an ASSERT returns from the function and GoogleTest does
        // not allow that in a constructor.
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        near = UniqueFd(fds[0]);
        far = UniqueFd(fds[1]);
    }
    void sendRaw(const std::string& bytes) const {
        ASSERT_EQ(::send(far.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(bytes.size()));
    }
    // Whether anything is waiting to be read at the far end.
    bool farHasData() const {
        char byte = 0;
        // MSG_PEEK leaves the byte in the queue and MSG_DONTWAIT keeps an empty socket from
        // blocking. An empty queue gives -1 and a closed peer 0, and both count as no data.
        return ::recv(far.get(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) > 0;
    }

    UniqueFd near;
    UniqueFd far;
};

// The length in big-endian order, high byte first: 20 becomes 00 00 00 14 and 65,537 becomes 00 01
// 00 01. Each cast keeps the low eight bits of the shifted value.
std::string header(std::uint32_t size) {
    return {static_cast<char>(size >> 24), static_cast<char>(size >> 16), static_cast<char>(size >> 8),
            static_cast<char>(size)};
}

RemovalMessage message(RemovalOpcode opcode, std::optional<std::string> reason = std::nullopt) {
    return RemovalMessage{opcode, nonce, std::nullopt, std::move(reason)};
}

// A "failure" message whose JSON text is exactly `size` bytes.
RemovalMessage messageOfSize(std::size_t size) {
    // The empty reason must be present, since an absent one is left out of the JSON and the base
    // would miss its key and quotes. Each "x" then adds exactly one byte, as it needs no escaping.
    // A size below the base would wrap around in the subtraction.
    RemovalMessage sized = message(RemovalOpcode::failure, "");
    const std::size_t base = json::serialize(encodeRemovalMessage(sized)).size();
    sized.reason = std::string(size - base, 'x');
    return sized;
}

TEST(RemovalTransportTest, FrameSizes) {
    SocketPair pair;
    const RemovalMessage largest = messageOfSize(RemovalTransport::maximumFrameBytes);
    // The reader runs in its own thread because a frame this large may not fit in the socket's
    // buffer; a write with nobody reading could then block for good. The limit applies to the JSON
    // alone, without the four bytes of length.
    std::thread reader([&] {
        const RemovalMessage received = RemovalTransport::read(pair.far.get(), nonce);
        EXPECT_EQ(received.reason, largest.reason);
    });
    RemovalTransport::write(largest, pair.near.get());
    reader.join();

    EXPECT_EQ(failureOf([&] { RemovalTransport::write(messageOfSize(65'537), pair.near.get()); }),
              "Недопустимый размер запроса");
    // The size has to be checked before the first byte goes out, or the peer would be left with a
    // header and no body.
    EXPECT_FALSE(pair.farHasData());

    // Only two bytes follow the header and the far end stays open, so a reader that trusted the
    // two large sizes would wait for the body and hang. The refusal must come from the length
    // alone.
    for (const std::uint32_t size : {0u, 65'537u, 0xFFFFFFFFu}) {
        SocketPair raw;
        raw.sendRaw(header(size) + "{}");
        EXPECT_EQ(failureOf([&] { RemovalTransport::read(raw.near.get(), nonce); }),
                  "Недопустимый размер запроса")
            << size;
    }
}

TEST(RemovalTransportTest, ReadingTable) {
    struct ReadCase {
        const char* name;
        std::string bytes;
        // Closing the far end after sending lets the reader take the queued bytes and then meet
        // the end of the stream. Without it a cut-off frame would leave the read blocked.
        bool closeAfter;
        std::string outcome; // "ok: opcode", or the error text
    };
    const auto framed = [](const std::string& json) {
        return header(static_cast<std::uint32_t>(json.size())) + json;
    };
    const std::string ready = R"({"opcode":"ready","nonce":")" + std::string(nonce) + R"("})";
    // A null reason counts as an absent one and unknown keys are ignored, but an unknown opcode or
    // a nonce that is not a string is malformed. A stream that ends inside the header reports a
    // closed channel, while one that ends inside the body reports a malformed answer.
    const std::vector<ReadCase> cases{
        {"ready", framed(ready), false, "ok: ready"},
        {"reason null",
         framed(R"({"opcode":"failure","nonce":")" + std::string(nonce) + R"(","reason":null})"), false,
         "ok: failure, no reason"},
        {"extra key", framed(R"({"opcode":"cancel","nonce":")" + std::string(nonce) + R"(","x":[1]})"), false,
         "ok: cancel"},
        {"abort", framed(R"({"opcode":"abort","nonce":")" + std::string(nonce) + R"("})"), false,
         "Некорректный ответ защищённого канала"},
        {"no nonce", framed(R"({"opcode":"ready"})"), false, "Некорректный ответ защищённого канала"},
        {"nonce a number", framed(R"({"opcode":"ready","nonce":7})"), false,
         "Некорректный ответ защищённого канала"},
        {"not JSON", framed("ready"), false, "Некорректный ответ защищённого канала"},
        {"other nonce", framed(R"({"opcode":"ready","nonce":"00000000-0000-0000-0000-000000000000"})"), false,
         "Сеанс защищённого канала не совпадает"},
        {"lower-case nonce", framed(R"({"opcode":"ready","nonce":"6f1c2b4e-8d7a-4c3b-9e2f-1a2b3c4d5e6f"})"),
         false, "Сеанс защищённого канала не совпадает"},
        {"closed in the header", header(20).substr(0, 2), true,
         "Защищённый канал закрыт или истёк срок ожидания"},
        {"closed in the body", header(20) + "{\"op", true, "Некорректный ответ защищённого канала"},
        {"closed before anything", "", true, "Защищённый канал закрыт или истёк срок ожидания"},
    };
    for (const ReadCase& c : cases) {
        SocketPair pair;
        if (!c.bytes.empty()) {
            pair.sendRaw(c.bytes);
        }
        if (c.closeAfter) {
            pair.far.reset();
        }
        std::string outcome;
        try {
            const RemovalMessage received = RemovalTransport::read(pair.near.get(), nonce);
            outcome = "ok: " + std::string(rawValue(received.opcode));
            if (received.opcode == RemovalOpcode::failure && !received.reason) {
                outcome += ", no reason";
            }
        } catch (const PrivilegedRemovalError& error) {
            outcome = error.what();
        }
        EXPECT_EQ(outcome, c.outcome) << c.name;
    }
}

// The exact strings also pin the order of the keys, opcode before nonce. Optional fields without a
// value are left out, not written as null.
TEST(RemovalTransportTest, WrittenMessagesCarryOnlyTheirFields) {
    EXPECT_EQ(json::serialize(encodeRemovalMessage(message(RemovalOpcode::ready))),
              R"({"opcode":"ready","nonce":")" + std::string(nonce) + R"("})");
    const Json failure = encodeRemovalMessage(message(RemovalOpcode::failure, "Причина"));
    EXPECT_EQ(failure.at("reason"), "Причина");
    EXPECT_FALSE(failure.contains("request"));
    EXPECT_FALSE(failure.contains("privateFolder"));
    RemovalMessage started = message(RemovalOpcode::started);
    started.privateFolder = ".Zelto-removal-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D";
    EXPECT_EQ(json::serialize(encodeRemovalMessage(started)),
              R"({"opcode":"started","nonce":")" + std::string(nonce) +
                  R"(","privateFolder":".Zelto-removal-0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D"})");
    EXPECT_EQ(decodeRemovalMessage(encodeRemovalMessage(started)).privateFolder, started.privateFolder);
    EXPECT_EQ(decodeRemovalMessage(encodeRemovalMessage(message(RemovalOpcode::started))).privateFolder,
              std::nullopt);

    PrivilegedRemovalRequest request{FileCandidate{"/Applications/Tool.app",
                                                   URL::fileURL("/Applications/Tool.app", true), "Tool",
                                                   "org.example.tool", FileCategory::application,
                                                   std::nullopt, false, CandidateEligibility::confirmed(),
                                                   OwnershipEvidence::applicationBundle("org.example.tool"),
                                                   FileIdentity{1, 2, FileKind::directory}},
                                     {{"/", FileIdentity{1, 2, FileKind::directory}}},
                                     501};
    // The fifth field, privateFolder, is not named here and keeps its default.
    const RemovalMessage prepare{RemovalOpcode::prepare, nonce, request, std::nullopt};
    const Json encoded = encodeRemovalMessage(prepare);
    EXPECT_FALSE(encoded.contains("reason"));
    SocketPair pair;
    // Writing and reading on one thread works only because this frame is small enough to wait in
    // the socket's buffer.
    RemovalTransport::write(prepare, pair.near.get());
    const RemovalMessage received = RemovalTransport::read(pair.far.get(), nonce);
    ASSERT_TRUE(received.request.has_value());
    EXPECT_EQ(received.request->userID, 501u);
    EXPECT_EQ(received.request->item.id, "/Applications/Tool.app");
}

TEST(RemovalTransportTest, FramesArrivingInPiecesAndInterruptedCalls) {
    SocketPair pair;
    const std::string bytes =
        RemovalTransport::frame(json::serialize(encodeRemovalMessage(message(RemovalOpcode::commit))));
    std::thread writer([&] {
        // Sending one byte at a time makes recv return less than was asked for, in the header as
        // well as in the body, so read has to keep going until each part is complete.
        for (const char byte : bytes) {
            ASSERT_EQ(::send(pair.far.get(), &byte, 1, MSG_NOSIGNAL), 1);
            std::this_thread::yield();
        }
    });
    EXPECT_EQ(RemovalTransport::read(pair.near.get(), nonce).opcode, RemovalOpcode::commit);
    writer.join();

    // A signal whose handler does not restart calls interrupts the blocked recv.
    struct sigaction action {};
    struct sigaction previous {};
    // An empty handler, not SIG_IGN, because an ignored signal would not interrupt recv. The flags
    // are zero from the initialiser, so SA_RESTART is off and the call ends with EINTR.
    action.sa_handler = [](int) {
    };
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);
    // Atomic because both threads use it at once. The received opcode needs no such care, as it is
    // looked at only after the join.
    std::atomic<bool> started = false;
    std::optional<RemovalOpcode> received;
    // If read treated an interruption as a failure, its exception would leave the thread function
    // and end the whole test program.
    std::thread reader([&] {
        started = true;
        received = RemovalTransport::read(pair.near.get(), nonce).opcode;
    });
    while (!started) {
        std::this_thread::yield();
    }
    // The flag is set just before the read, so the first signals may arrive before recv blocks;
    // sending twenty makes it likely that some land during the wait.
    for (int signal = 0; signal < 20; ++signal) {
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        std::this_thread::yield();
    }
    // Sent only after the signals, so the reader cannot finish early. The old handler comes back
    // after the join, because a late SIGUSR1 would by default kill the process.
    RemovalTransport::write(message(RemovalOpcode::cancel), pair.far.get());
    reader.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_EQ(received, RemovalOpcode::cancel);
}

TEST(RemovalTransportTest, ClosedPeerIsAnErrorNotASignal) {
    // The write happens in a child process because SIGPIPE, if it were raised, would kill the test
    // program itself. The child sets the default action first, since an inherited "ignore" would
    // hide the signal. It leaves through _exit, which skips the parent's exit handlers and
    // buffered output: 0 is the expected error, 2 another text, 3 no error at all.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        SocketPair pair;
        pair.far.reset();
        try {
            RemovalTransport::write(message(RemovalOpcode::ready), pair.near.get());
        } catch (const PrivilegedRemovalError& error) {
            ::_exit(std::string(error.what()) == "Защищённый канал закрыт или истёк срок ожидания" ? 0 : 2);
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by SIGPIPE did not exit normally, so this check tells that case from a wrong
    // exit code.
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RemovalTransportTest, AddressPeerAndConfiguration) {
    // 103 bytes are the longest path accepted, 104 with the terminating NUL; one more byte is
    // refused below.
    EXPECT_NO_THROW(RemovalTransport::address("/" + std::string(102, 'a')));
    const sockaddr_un named = RemovalTransport::address("/tmp/x/socket");
    EXPECT_EQ(named.sun_family, AF_UNIX);
    EXPECT_STREQ(named.sun_path, "/tmp/x/socket");
    EXPECT_EQ(failureOf([] { RemovalTransport::address("/" + std::string(103, 'a')); }),
              "Путь защищённого канала слишком длинный");
    // Read as a C string this path would stop at "/tmp/a" and name a different socket, so a NUL
    // inside it is refused, with the same text as a path too long.
    EXPECT_EQ(failureOf([] { RemovalTransport::address(std::string("/tmp/a\0b", 8)); }),
              "Путь защищённого канала слишком длинный");

    SocketPair pair;
    // Both ends were made by this process, so the peer's ids must be its own.
    const RemovalTransport::Peer peer = RemovalTransport::peer(pair.near.get());
    EXPECT_EQ(peer.uid, ::getuid());
    EXPECT_EQ(peer.pid, ::getpid());
    // A socket that was never connected has no peer, and that must be an error instead of ids that
    // belong to nobody.
    const UniqueFd unconnected(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    EXPECT_EQ(failureOf([&] { RemovalTransport::peer(unconnected.get()); }),
              "Не удалось проверить сторону защищённого канала");
    EXPECT_EQ(failureOf([] { RemovalTransport::configure(-1, 30); }),
              "Не удалось настроить защищённый канал");

    // The receive time-out bounds a read that never gets an answer.
    RemovalTransport::configure(pair.near.get(), 1);
    // The far end is still open and silent, so only the time-out can end this read. It gives the
    // same text as a closed channel, so callers cannot tell the two apart by it.
    EXPECT_EQ(failureOf([&] { RemovalTransport::read(pair.near.get(), nonce); }),
              "Защищённый канал закрыт или истёк срок ожидания");
}

} // namespace
} // namespace sorvel::removal_transport_test
