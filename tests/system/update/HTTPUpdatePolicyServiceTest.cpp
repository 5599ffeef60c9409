/*
 * Runs HTTPUpdatePolicyService against local servers over real connections and checks which
 * responses become a policy and which error the others become. The fixture writes the certificate
 * of its own authority to a file that each service is told to trust, and https() starts servers
 * with certificates from that authority. Handlers pick the answer by request target, and tests
 * count the recorded requests to prove that something was not sent. UpdatePolicyError stands for a
 * refused endpoint, status, size or policy, UpdateTransportError for trouble on the connection,
 * and DecodingError for a body that cannot be decoded.
 */
#include <cmath>
#include <cstdlib>
#include <future>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <support/LocalConnectProxy.hpp>
#include <support/LocalHttpServer.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/update/HTTPUpdatePolicyService.hpp>
#include <system/update/UpdatePolicyFixtures.hpp>

namespace sorvel::http_update_policy_service_test {
namespace {

using namespace std::chrono_literals;
using test::LocalHttpServer;

// Points the proxy variables of the environment at `proxy` for the life of the
// object, as on a network whose HTTPS goes through one, and restores them after.
class EnvironmentProxy {
public:
    explicit EnvironmentProxy(const std::string& proxy) {
        for (const char* name : names) {
            const char* value = std::getenv(name);
            // Copied before unsetenv(), because the pointer from getenv() need not stay valid
            // afterwards. A variable that was not set is kept as nullopt, apart from one set to an
            // empty text.
            m_saved.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
            ::unsetenv(name);
        }
        ::setenv("https_proxy", proxy.c_str(), 1);
    }
    // A copy would restore the environment a second time, perhaps over later changes.
    EnvironmentProxy(const EnvironmentProxy&) = delete;
    EnvironmentProxy& operator=(const EnvironmentProxy&) = delete;
    ~EnvironmentProxy() {
        for (const auto& [name, value] : m_saved) {
            // A variable that did not exist before is removed again, not left behind as empty.
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }

private:
    // Both spellings are covered because libcurl looks at lower and upper case names.
    static constexpr const char* names[] = {"https_proxy", "HTTPS_PROXY", "all_proxy",
                                            "ALL_PROXY",   "no_proxy",    "NO_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

class HTTPUpdatePolicyServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The local servers are never reached through a proxy of the environment.
        ::setenv("no_proxy", "127.0.0.1,localhost", 1);
        // The file must exist before the first service tries to load it.
        m_authority.writeCertificate(m_caFile);
    }

    // Throws std::invalid_argument for text that is not a URL, so that a mistake in a test is not
    // taken for a refusal by the service.
    HTTPUpdatePolicyService service(const std::string& url, double timeout = 10) const {
        const std::optional<URL> endpoint = URL::parse(url);
        if (!endpoint) {
            throw std::invalid_argument("no URL text: " + url);
        }
        // The clock is fixed at the time of the fixtures, so whether a policy has expired does not
        // depend on the day the tests run.
        return HTTPUpdatePolicyService(
            *endpoint, UpdateSessionOptions{.certificateAuthorityFile = m_caFile},
            [] { return test::updateTestNow(); }, timeout);
    }

    std::unique_ptr<LocalHttpServer> https(LocalHttpServer::Handler handler) const {
        return std::make_unique<LocalHttpServer>(m_authority.issueServerCertificate(), std::move(handler));
    }

    test::TemporaryFolder m_folder;
    // Built from m_folder, so it must stay declared after it: members are initialised in order of
    // declaration.
    std::string m_caFile = m_folder / "ca.pem";
    test::TestCertificateAuthority m_authority;
};

// Returns the kind of the UpdatePolicyError thrown by the action. If the action throws nothing,
// the std::logic_error fails the test, and an exception of another type passes through and fails
// it too.
template <class Action>
UpdatePolicyError::Kind policyErrorOf(Action&& action) {
    try {
        action();
    } catch (const UpdatePolicyError& error) {
        return error.kind();
    }
    throw std::logic_error("no UpdatePolicyError");
}

// Works like policyErrorOf() but returns the whole error, since some tests also compare the curl
// code.
template <class Action>
UpdateTransportError transportErrorOf(Action&& action) {
    try {
        action();
    } catch (const UpdateTransportError& error) {
        return error;
    }
    throw std::logic_error("no UpdateTransportError");
}

// Sends the body without a Content-Length, so the receiver learns its size only as it arrives. A
// body of 65,537 bytes becomes 65 pieces of 1,000 bytes and one of 537.
std::string chunked(const std::string& body) {
    std::string text = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (std::size_t offset = 0; offset < body.size(); offset += 1000) {
        const std::string piece = body.substr(offset, 1000);
        char size[16];
        // Chunk sizes are hexadecimal: 1,000 is written as 3e8.
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        text += size + piece + "\r\n";
    }
    // A chunk of size zero marks the end of the body.
    return text + "0\r\n\r\n";
}

std::string padded(std::size_t size) {
    std::string document = test::policyDocument(test::updatePolicy());
    // Spaces after the document leave its meaning alone, so only the length is on trial. The size
    // must be at least that of the document, as the subtraction is unsigned.
    document.append(size - document.size(), ' ');
    return document;
}

TEST_F(HTTPUpdatePolicyServiceTest, AcceptsOnlyA200WithAValidDocument) {
    const auto server = https([](const test::HttpRequest& request) {
        if (request.target == "/valid") {
            return LocalHttpServer::response(200, test::policyDocument(test::updatePolicy()));
        }
        if (request.target == "/schema2") {
            UpdatePolicy policy = test::updatePolicy();
            // The document can still be decoded, but its schema is not accepted, which is reported
            // as invalidPolicy and not as a decoding error.
            policy.schemaVersion = 2;
            return LocalHttpServer::response(200, test::policyDocument(policy));
        }
        if (request.target == "/html") {
            return LocalHttpServer::response(200, "<html>nope</html>");
        }
        if (request.target == "/204") {
            // Written out by hand because a 204, like the 304 below, carries no body.
            return std::string("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
        }
        if (request.target == "/304") {
            return std::string("HTTP/1.1 304 Not Modified\r\nConnection: close\r\n\r\n");
        }
        // The 404 carries a valid document, so the status alone must cause the refusal.
        return LocalHttpServer::response(404, test::policyDocument(test::updatePolicy()));
    });
    EXPECT_EQ(service(server->url("/valid")).fetch({}), test::updatePolicy());
    EXPECT_EQ(policyErrorOf([&] { service(server->url("/schema2")).fetch({}); }),
              UpdatePolicyError::Kind::invalidPolicy);
    EXPECT_THROW(service(server->url("/html")).fetch({}), DecodingError);
    for (const char* path : {"/204", "/304", "/404"}) {
        EXPECT_EQ(policyErrorOf([&] { service(server->url(path)).fetch({}); }),
                  UpdatePolicyError::Kind::invalidResponse)
            << path;
    }
    const std::vector<test::HttpRequest> requests = server->requests();
    ASSERT_FALSE(requests.empty());
    // The fetches ran one after another, so the first recorded request is the one for /valid.
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    // Without this header the server is not invited to compress the body.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), std::nullopt);
}

TEST_F(HTTPUpdatePolicyServiceTest, RefusesAnInsecureEndpointBeforeAnyRequest) {
    // This server would answer with a valid policy, so an empty request list shows that the
    // refusal came before anything was sent. The second URL is https and fails for its user name
    // alone.
    const LocalHttpServer plain(std::nullopt, [](const test::HttpRequest&) {
        return LocalHttpServer::response(200, test::policyDocument(test::updatePolicy()));
    });
    for (const std::string& url :
         {plain.url("/p"), "https://user@127.0.0.1:" + std::to_string(plain.port()) + "/p"}) {
        EXPECT_EQ(policyErrorOf([&] { service(url).fetch({}); }), UpdatePolicyError::Kind::invalidEndpoint)
            << url;
    }
    EXPECT_TRUE(plain.requests().empty());
}

// Tries the limit from both sides, with response() and with chunks: 65,536 bytes are accepted and
// 65,537 are refused. The chunked pair matters because a check of an announced length alone would
// not catch it.
TEST_F(HTTPUpdatePolicyServiceTest, BoundsTheBody) {
    const auto server = https([](const test::HttpRequest& request) {
        if (request.target == "/announced") {
            return LocalHttpServer::response(200, padded(65'537));
        }
        if (request.target == "/exact") {
            return LocalHttpServer::response(200, padded(65'536));
        }
        return chunked(padded(request.target == "/chunked-limit" ? 65'536 : 65'537));
    });
    EXPECT_EQ(policyErrorOf([&] { service(server->url("/announced")).fetch({}); }),
              UpdatePolicyError::Kind::payloadTooLarge);
    EXPECT_EQ(service(server->url("/exact")).fetch({}), test::updatePolicy());
    EXPECT_EQ(service(server->url("/chunked-limit")).fetch({}), test::updatePolicy());
    EXPECT_EQ(policyErrorOf([&] { service(server->url("/chunked-over")).fetch({}); }),
              UpdatePolicyError::Kind::payloadTooLarge);
}

TEST_F(HTTPUpdatePolicyServiceTest, FollowsOnlySecureRedirectsAsNewRequests) {
    const LocalHttpServer plain(std::nullopt, [](const test::HttpRequest&) {
        return LocalHttpServer::response(200, test::policyDocument(test::updatePolicy()));
    });
    // Captured by reference and filled in once the server runs, because its port is not known
    // before. That must happen before the first fetch.
    std::string localhostTarget;
    std::string insecureTarget = plain.url("/policy");
    const auto server = https([&](const test::HttpRequest& request) {
        if (request.target == "/to-localhost") {
            return LocalHttpServer::response(
                302, "", {"Location: " + localhostTarget, "Set-Cookie: session=secret; Path=/"});
        }
        if (request.target == "/to-http") {
            return LocalHttpServer::response(301, "", {"Location: " + insecureTarget});
        }
        if (request.target == "/loop") {
            return LocalHttpServer::response(302, "", {"Location: /loop"});
        }
        return LocalHttpServer::response(200, test::policyDocument(test::updatePolicy()));
    });
    localhostTarget = server->url("/policy", "localhost");

    EXPECT_EQ(service(server->url("/to-localhost")).fetch({}), test::updatePolicy());
    const std::vector<test::HttpRequest> requests = server->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/policy");
    // The Host names the new target, so the request was built for it and not repeated with the old
    // headers.
    EXPECT_EQ(requests[1].header("Host"), "localhost:" + std::to_string(server->port()));
    EXPECT_EQ(requests[1].header("Accept"), "application/json");
    EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
    EXPECT_EQ(requests[1].header("Authorization"), std::nullopt);
    EXPECT_EQ(requests[1].header("Accept-Encoding"), std::nullopt);

    EXPECT_EQ(policyErrorOf([&] { service(server->url("/to-http")).fetch({}); }),
              UpdatePolicyError::Kind::invalidResponse);
    // The plain server had a valid policy ready, so an empty list shows that the redirect was
    // refused without contacting it.
    EXPECT_TRUE(plain.requests().empty());

    const UpdateTransportError loop = transportErrorOf([&] { service(server->url("/loop")).fetch({}); });
    EXPECT_EQ(loop.kind(), UpdateTransportError::Kind::network);
    EXPECT_EQ(loop.code(), CURLE_TOO_MANY_REDIRECTS);
    // 2 requests for the localhost redirect, 1 for the redirect to http, and 17 for the loop,
    // which is the first request plus 16 redirects followed before giving up.
    EXPECT_EQ(server->requests().size(), 2u + 1u + 17u);
}

TEST_F(HTTPUpdatePolicyServiceTest, OnlyTheFiveRedirectCodesAreFollowed) {
    const auto server = https([](const test::HttpRequest& request) {
        if (request.target == "/policy") {
            return LocalHttpServer::response(200, test::policyDocument(test::updatePolicy()));
        }
        // The target is the status itself: /307 answers with 307. Every code comes with the same
        // Location, so the code alone decides whether it is followed.
        return LocalHttpServer::response(std::stoi(request.target.substr(1)), "", {"Location: /policy"});
    });
    const std::pair<int, bool> cases[] = {
        {300, false}, {301, true},  {302, true}, {303, true}, {304, false},
        {305, false}, {306, false}, {307, true}, {308, true}, {399, false},
    };
    for (const auto& [status, followed] : cases) {
        SCOPED_TRACE(status);
        // The server is shared by all cases, so each one counts from here.
        const std::size_t before = server->requests().size();
        const std::string url = server->url("/" + std::to_string(status));
        if (followed) {
            EXPECT_EQ(service(url).fetch({}), test::updatePolicy());
        } else {
            EXPECT_EQ(policyErrorOf([&] { service(url).fetch({}); }),
                      UpdatePolicyError::Kind::invalidResponse);
        }
        // A followed redirect costs two requests, itself and its target; a refused one must end
        // after the first.
        EXPECT_EQ(server->requests().size() - before, followed ? 2u : 1u);
    }
}

TEST_F(HTTPUpdatePolicyServiceTest, GoesThroughTheProxyOfTheEnvironment) {
    const auto server = https([](const test::HttpRequest&) {
        return LocalHttpServer::response(200, test::policyDocument(test::updatePolicy()));
    });
    const std::string target = "127.0.0.1:" + std::to_string(server->port());
    enum class Outcome { policy, cancelled, network };
    const struct {
        const char* name;
        std::optional<std::string> answer; // none: the tunnel opens
        Outcome outcome;
    } cases[] = {
        {"a tunnel", std::nullopt, Outcome::policy},
        {"credentials asked",
         LocalHttpServer::response(407, "", {"Proxy-Authenticate: Basic realm=\"proxy\""}),
         Outcome::cancelled},
        {"closed without a word", std::string(), Outcome::network},
        {"refused", LocalHttpServer::response(403, ""), Outcome::network},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The proxy answers a CONNECT with the given text, or opens the tunnel when there is none.
        const test::LocalConnectProxy proxy([&](const test::HttpRequest&) { return c.answer; });
        const std::size_t before = server->requests().size();
        {
            // Limited to this block, so the variables are back as they were before the results are
            // examined and before the next case.
            const EnvironmentProxy environment(proxy.url());
            switch (c.outcome) {
            case Outcome::policy:
                EXPECT_EQ(service(server->url("/p")).fetch({}), test::updatePolicy());
                break;
            case Outcome::cancelled:
                // A proxy asking for credentials counts as cancelled, while one that refuses with
                // 403 is a network error.
                EXPECT_EQ(transportErrorOf([&] { service(server->url("/p")).fetch({}); }).kind(),
                          UpdateTransportError::Kind::cancelled);
                break;
            case Outcome::network:
                EXPECT_EQ(transportErrorOf([&] { service(server->url("/p")).fetch({}); }).kind(),
                          UpdateTransportError::Kind::network);
                break;
            }
        }
        const std::vector<test::HttpRequest> asked = proxy.requests();
        // A single CONNECT shows that the service did not try again, with or without credentials,
        // after a refusal.
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].method, "CONNECT");
        EXPECT_EQ(asked[0].target, target);
        EXPECT_EQ(asked[0].header("Proxy-Authorization"), std::nullopt);
        // The server is reached only when the tunnel opens; no failure at the proxy may fall back
        // to a direct connection.
        EXPECT_EQ(server->requests().size() - before, c.outcome == Outcome::policy ? 1u : 0u);
    }
}

// The header makes the difference: a 401 that names a scheme is a challenge and ends as cancelled,
// while a bare 401 is just another status that is not 200.
TEST_F(HTTPUpdatePolicyServiceTest, RefusesAnAuthenticationChallengeWithoutSendingCredentials) {
    const auto server = https([](const test::HttpRequest& request) {
        if (request.target == "/plain401") {
            return LocalHttpServer::response(401, "");
        }
        return LocalHttpServer::response(401, "", {"WWW-Authenticate: Basic realm=\"policy\""});
    });
    EXPECT_EQ(transportErrorOf([&] { service(server->url("/basic")).fetch({}); }).kind(),
              UpdateTransportError::Kind::cancelled);
    EXPECT_EQ(policyErrorOf([&] { service(server->url("/plain401")).fetch({}); }),
              UpdatePolicyError::Kind::invalidResponse);
    for (const test::HttpRequest& request : server->requests()) {
        EXPECT_EQ(request.header("Authorization"), std::nullopt);
    }
    // One request for each endpoint, so the challenge was not answered with a second attempt.
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(HTTPUpdatePolicyServiceTest, TrustsOnlyTheConfiguredAuthority) {
    // The server certificate comes from an authority that is not in the file given to the service,
    // so the handshake must fail.
    const test::TestCertificateAuthority stranger("Another CA");
    const LocalHttpServer server(stranger.issueServerCertificate(), [](const test::HttpRequest&) {
        return LocalHttpServer::response(200, test::policyDocument(test::updatePolicy()));
    });
    const UpdateTransportError error = transportErrorOf([&] { service(server.url("/p")).fetch({}); });
    EXPECT_EQ(error.kind(), UpdateTransportError::Kind::network);
    EXPECT_EQ(error.code(), CURLE_PEER_FAILED_VERIFICATION);
    // The connection ended during the handshake, so no HTTP request got through to be recorded.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(HTTPUpdatePolicyServiceTest, TimesOutAndStopsOnRequest) {
    // The handler needs the server it belongs to, which exists only after https() returns. The
    // pointer is set before the first fetch, so no request finds it null.
    LocalHttpServer* self = nullptr;
    std::promise<void> arrived;
    std::once_flag once;
    const auto server = https([&](const test::HttpRequest&) {
        // Both fetches reach this handler, and setting the promise a second time would throw.
        std::call_once(once, [&] { arrived.set_value(); });
        // Far longer than either time-out, so a late answer cannot be what ends a fetch. Stopping
        // the server ends the wait early.
        self->waitForStop(60s);
        return LocalHttpServer::response(200, test::policyDocument(test::updatePolicy()));
    });
    self = server.get();

    // A fetch with the longest time-out (10 s) waits at the server first; a fetch with
    // its own half second then ends as timed out while the first still waits: the
    // time-out taken was its own, not the longest, which a time-out not taken comes to.
    std::stop_source stop;
    // std::launch::async gives the fetch its own thread; a deferred one would not start until
    // get(), and the wait for arrival would hang.
    auto waiting = std::async(std::launch::async, [&] {
        return transportErrorOf([&] { service(server->url("/slow")).fetch(stop.get_token()); });
    });
    // Goes on only when the first request is at the server, so the second fetch truly runs beside
    // it.
    arrived.get_future().wait();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(transportErrorOf([&] { service(server->url("/slow"), 0.5).fetch({}); }).kind(),
              UpdateTransportError::Kind::timedOut);
    // The 50 ms below half a second leave room for small differences in how time is measured, yet
    // still rule out a fetch that failed at once.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 450ms);
    // A wait of zero only looks: timeout here means that the first fetch is still running.
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout) << "the longest time-out ended first";

    // The stop ends the first, as cancelled: its time-out would end it as timed out.
    stop.request_stop();
    EXPECT_EQ(waiting.get().kind(), UpdateTransportError::Kind::cancelled);
}

// Values above 0 and up to 10 seconds are kept, and everything else becomes 10. NaN needs its own
// case because every ordered comparison with it is false, so a plain range test can let it
// through.
TEST_F(HTTPUpdatePolicyServiceTest, NormalisesTheTimeout) {
    const std::pair<double, double> cases[] = {
        {0, 10},
        {-5, 10},
        {std::numeric_limits<double>::infinity(), 10},
        {std::nan(""), 10},
        {11, 10},
        {10, 10},
        {2, 2},
        {0.5, 0.5},
    };
    for (const auto& [given, used] : cases) {
        // Only the stored value is read, with no fetch, so no server is needed at this address.
        EXPECT_EQ(service("https://127.0.0.1/p", given).timeout(), used) << given;
    }
}

} // namespace
} // namespace sorvel::http_update_policy_service_test
