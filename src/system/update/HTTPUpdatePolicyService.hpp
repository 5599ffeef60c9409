#pragma once

// One HTTPS GET of the update policy, bounded in time (at most 10 seconds over every
// hop) and in size (65,536 bytes), through libcurl.
//
// The request speaks HTTPS only, verifies the peer and its host name, needs TLS 1.2
// or later, keeps no cookies, reads no netrc, sets no credential and sends only
// "Accept: application/json" (no Accept-Encoding). Redirects are followed here, not
// by libcurl, so that each hop's target passes isSecureURL first and starts as a new
// request without Authorization or Cookie; a target that does not pass leaves the
// redirect response final, which is no 200. Only 301, 302, 303, 307 and 308 are
// redirects; another 3xx is a final response. An authentication challenge (401 or 407
// asking for credentials) is refused: the request ends as cancelled.
//
// The proxies of the environment (https_proxy, no_proxy) are used. Through a proxy
// only the server's own response is judged, never the proxy's reply to CONNECT; a
// proxy that answers CONNECT with 407 is a refused challenge (cancelled), any other
// failure of the tunnel a network error.
//
// Before the body: status 200, then the final URL, then an announced length of at
// most 65,536; while reading: the body cap. Then the document is decoded and
// validated at the service's clock.
//
// Errors: UpdatePolicyError (invalidEndpoint, invalidResponse, payloadTooLarge,
// invalidPolicy), UpdateTransportError (timedOut, cancelled, network), DecodingError.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <core/update/UpdatePolicy.hpp>
#include <system/update/UpdateTransportError.hpp>

namespace sorvel {

// What the application's request session may change. Production leaves it empty:
// the system's certificate store and the proxies of the environment.
struct UpdateSessionOptions {
    // A PEM file of the only certificate authorities to trust; set only by tests.
    std::optional<std::string> certificateAuthorityFile;
};

class HTTPUpdatePolicyService final : public UpdatePolicyFetching {
public:
    static constexpr double maximumTimeoutSeconds = 10.0;
    static constexpr int maximumRedirects = 16;

    // A timeout that is not a positive finite number becomes 10 seconds, and so does
    // one above 10.
    HTTPUpdatePolicyService(
        URL url, UpdateSessionOptions session = {},
        std::function<Date()> now = [] { return std::chrono::system_clock::now(); },
        double timeoutSeconds = maximumTimeoutSeconds);

    const URL& url() const noexcept { return m_url; }
    double timeout() const noexcept { return m_timeout; }

    UpdatePolicy fetch(std::stop_token stop) override;

private:
    URL m_url;
    UpdateSessionOptions m_session;
    std::function<Date()> m_now;
    double m_timeout;
};

} // namespace sorvel
