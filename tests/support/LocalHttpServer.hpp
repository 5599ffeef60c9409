#pragma once

// A real HTTP(S) server on 127.0.0.1 for the tests of the network fetch, and the
// certificates it presents, made at test time with OpenSSL: a certificate authority
// that only the test trusts (through a CA file it writes) and leaves for
// 127.0.0.1 and localhost signed by it.
//
// Each connection is answered on its own thread by the test's handler, which sees
// the request line and headers and returns the raw response bytes; the connection
// is closed after the answer. A handler that should answer late waits in
// waitForStop(), which the server's destructor ends at once, so no test sleeps out
// a delay.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <support/LoopbackListener.hpp>

namespace sorvel::test {

struct X509Free {
    void operator()(X509* certificate) const noexcept { X509_free(certificate); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};

struct TestCertificate {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> key;
};

class TestCertificateAuthority {
public:
    explicit TestCertificateAuthority(const std::string& commonName = "Sorvel Test CA");

    // A leaf for 127.0.0.1 and localhost.
    TestCertificate issueServerCertificate() const;
    // The authority's certificate in PEM form, written to `path`.
    void writeCertificate(const std::string& path) const;

private:
    TestCertificate m_authority;
};

struct HttpRequest {
    std::string method;
    std::string target;
    // Names as sent.
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, compared without case.
    std::optional<std::string> header(const std::string& name) const;
};

// Reads a request's head up to its blank line through `receive` (a recv-like call);
// `rest` gets what arrived after it. Nothing when no request line came.
std::optional<HttpRequest> readRequestHead(const std::function<int(char*, int)>& receive, std::string& rest);

class LocalHttpServer {
public:
    using Handler = std::function<std::string(const HttpRequest&)>;

    // TLS with `certificate`; plain HTTP without one.
    LocalHttpServer(std::optional<TestCertificate> certificate, Handler handler);
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;
    ~LocalHttpServer();

    int port() const noexcept;
    // "https://127.0.0.1:<port><path>" (or http for a plain server).
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;

    // Every request read so far, in order of arrival.
    std::vector<HttpRequest> requests() const;

    // For a handler: waits until the server stops or `limit` passes; true when it
    // stopped.
    bool waitForStop(std::chrono::milliseconds limit);

    // A complete response with a Content-Length and "Connection: close".
    static std::string response(int status, const std::string& body,
                                const std::vector<std::string>& extraHeaders = {});

private:
    void serve(int client);

    struct Tls;
    std::unique_ptr<Tls> m_tls;
    Handler m_handler;

    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<HttpRequest> m_requests;
    // Last: its connections use everything above until it stops.
    std::unique_ptr<LoopbackListener> m_listener;
};

} // namespace sorvel::test
