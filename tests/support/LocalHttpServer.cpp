/*
 * Makes certificates in memory with OpenSSL and answers one request per connection, over TLS or
 * plain TCP, with the bytes a handler returns. The authority signs itself first and then the
 * leaves, whose key and certificate go into the server's TLS context. Each connection runs through
 * serve: handshake if there is a context, head, record, handler, answer, close. Stopping is
 * announced under the mutex before the listener is stopped, so that handlers waiting in
 * waitForStop come back and their threads can end.
 */
#include <algorithm>
#include <cctype>
#include <csignal>
#include <fstream>
#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <support/LocalHttpServer.hpp>

namespace sorvel::test {

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        throw std::runtime_error(std::string("test server: ") + what);
    }
}

std::shared_ptr<EVP_PKEY> newKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    require(key != nullptr, "key generation failed");
    return {key, PkeyFree{}};
}

// The context carries issuer and subject because values such as "hash" and "keyid:always" are
// computed from those certificates. X509_add_ext stores a copy, so the extension made here is
// still freed here.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    require(extension != nullptr, "extension refused");
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

std::shared_ptr<X509> newCertificate(const std::string& commonName, EVP_PKEY* key, long serial) {
    std::shared_ptr<X509> certificate(X509_new(), X509Free{});
    require(certificate != nullptr, "certificate allocation failed");
    // The encoded version counts from zero: 2 means X.509 v3, the version that may carry
    // extensions.
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), serial);
    // Valid from an hour ago until a day from now, in seconds; the hour back keeps a slightly slow
    // clock from finding the certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    return certificate;
}

// Raised before it is returned, so the first serial is 1001. Certificates made in one process
// therefore differ in serial, even when made on several threads.
long nextSerial() {
    static std::mutex mutex;
    static long serial = 1000;
    const std::lock_guard lock(mutex);
    return ++serial;
}

std::string lowered(std::string text) {
    // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
    // char above 127 may have.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) {
    m_authority.key = newKey();
    m_authority.certificate = newCertificate(commonName, m_authority.key.get(), nextSerial());
    X509* certificate = m_authority.certificate.get();
    // Issuer and subject are the same name, as a self-signed root needs.
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    addExtension(certificate, certificate, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(certificate, certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
    // Has to be present before a leaf is issued: the leaf's "keyid:always" takes this identifier
    // from the issuer and is refused without it.
    addExtension(certificate, certificate, NID_subject_key_identifier, "hash");
    // Signing comes last because the signature covers the names, dates and extensions; a change
    // after it would make the certificate invalid.
    require(X509_sign(certificate, m_authority.key.get(), EVP_sha256()) > 0, "signing the authority failed");
}

TestCertificate TestCertificateAuthority::issueServerCertificate() const {
    TestCertificate leaf;
    leaf.key = newKey();
    leaf.certificate = newCertificate("127.0.0.1", leaf.key.get(), nextSerial());
    X509* certificate = leaf.certificate.get();
    X509* issuer = m_authority.certificate.get();
    X509_set_issuer_name(certificate, X509_get_subject_name(issuer));
    addExtension(certificate, issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(certificate, issuer, NID_key_usage, "critical,digitalSignature");
    addExtension(certificate, issuer, NID_ext_key_usage, "serverAuth");
    addExtension(certificate, issuer, NID_authority_key_identifier, "keyid:always");
    addExtension(certificate, issuer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    // Signed with the authority's key, not the leaf's own, which is what lets a client that trusts
    // the authority accept the leaf.
    require(X509_sign(certificate, m_authority.key.get(), EVP_sha256()) > 0, "signing the leaf failed");
    return leaf;
}

void TestCertificateAuthority::writeCertificate(const std::string& path) const {
    BIO* bio = BIO_new(BIO_s_mem());
    require(bio != nullptr && PEM_write_bio_X509(bio, m_authority.certificate.get()) == 1,
            "PEM writing failed");
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, so the file has to be written before BIO_free.
    const long length = BIO_get_mem_data(bio, &data);
    std::ofstream(path, std::ios::binary).write(data, length);
    BIO_free(bio);
}

std::optional<std::string> HttpRequest::header(const std::string& name) const {
    const std::string wanted = lowered(name);
    for (const auto& [key, value] : headers) {
        if (lowered(key) == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<HttpRequest> readRequestHead(const std::function<int(char*, int)>& receive, std::string& rest) {
    std::string head;
    char buffer[4096];
    // The whole text is searched each time, so a blank line split over two reads is still found.
    // The size is tested before a read, so the head can pass 65536 by up to 4095 bytes.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int count = receive(buffer, sizeof buffer);
        // A close, an error or a time-out ends the reading, but what has arrived is still parsed
        // if it holds a complete first line.
        if (count <= 0) {
            break;
        }
        head.append(buffer, static_cast<std::size_t>(count));
    }
    const std::size_t position = head.find("\r\n");
    if (position == std::string::npos) {
        return std::nullopt;
    }
    HttpRequest request;
    const std::string line = head.substr(0, position);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the method is the first 3 characters and
    // the target the 6 - 3 - 1 = 2 characters from position 4, "/a".
    const auto firstSpace = line.find(' ');
    const auto secondSpace = line.find(' ', firstSpace + 1);
    request.method = line.substr(0, firstSpace);
    request.target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    std::size_t start = position + 2;
    for (;;) {
        const std::size_t end = head.find("\r\n", start);
        // An end equal to the start is the blank line; no end at all is a head that was cut off,
        // whose unfinished last line is dropped.
        if (end == std::string::npos || end == start) {
            break;
        }
        const std::string field = head.substr(start, end - start);
        const auto colon = field.find(':');
        std::string value = colon == std::string::npos ? std::string() : field.substr(colon + 1);
        // Removes the spaces after the colon; a value of spaces alone becomes empty, since npos
        // erases everything.
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(field.substr(0, colon), value);
        start = end + 2;
    }
    const std::size_t blank = head.find("\r\n\r\n");
    // Replaces what the caller had in `rest`; the 4 skips the blank line's own bytes.
    rest = blank == std::string::npos ? std::string() : head.substr(blank + 4);
    return request;
}

// Defined here so that the header needs no OpenSSL TLS include. SSL_CTX_free accepts null, so a
// failed creation can be thrown with the context still unset.
struct LocalHttpServer::Tls {
    SSL_CTX* context = nullptr;
    ~Tls() { SSL_CTX_free(context); }
};

LocalHttpServer::LocalHttpServer(std::optional<TestCertificate> certificate, Handler handler)
    : m_handler(std::move(handler)) {
    // A client that hangs up before the answer is written must not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    if (certificate) {
        m_tls = std::make_unique<Tls>();
        m_tls->context = SSL_CTX_new(TLS_server_method());
        require(m_tls->context != nullptr, "TLS context failed");
        // The certificate goes in first, so that OpenSSL refuses a private key that does not
        // belong to it.
        require(SSL_CTX_use_certificate(m_tls->context, certificate->certificate.get()) == 1 &&
                    SSL_CTX_use_PrivateKey(m_tls->context, certificate->key.get()) == 1,
                "server certificate refused");
    }
    // Started only once the TLS context is complete, since a connection may be served before the
    // constructor returns.
    m_listener = std::make_unique<LoopbackListener>([this](int client) { serve(client); });
}

// The order matters: the listener's stop joins the connection threads, and a handler still in
// waitForStop would hold it up until its limit. The flag is set under the mutex so that a waiter
// between its check and its sleep cannot miss the notification.
LocalHttpServer::~LocalHttpServer() {
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stopped.notify_all();
    m_listener->stop();
}

int LocalHttpServer::port() const noexcept {
    return m_listener->port();
}

std::string LocalHttpServer::url(const std::string& path, const std::string& host) const {
    return std::string(m_tls ? "https" : "http") + "://" + host + ":" + std::to_string(port()) + path;
}

std::vector<HttpRequest> LocalHttpServer::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_requests;
}

bool LocalHttpServer::waitForStop(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // The flag is tested before sleeping, so a call after the stop returns true at once. The mutex
    // is released during the wait, which lets other connections record their requests.
    return m_stopped.wait_for(lock, limit, [this] { return m_stopping; });
}

// Extra headers are given without a line ending, which is added here. For 405 and an empty body
// the text is the status line "HTTP/1.1 405 Status", "Content-Length: 0", "Connection: close" and
// the blank line.
std::string LocalHttpServer::response(int status, const std::string& body,
                                      const std::vector<std::string>& extraHeaders) {
    std::string text = "HTTP/1.1 " + std::to_string(status) + " Status\r\n";
    for (const std::string& header : extraHeaders) {
        text += header + "\r\n";
    }
    text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return text;
}

void LocalHttpServer::serve(int client) {
    // Bounds each receive to 15 seconds, so that a client that connects and stays silent cannot
    // keep this thread, and the join in the destructor, waiting for ever.
    timeval limit{.tv_sec = 15, .tv_usec = 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL* ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(m_tls->context);
        SSL_set_fd(ssl, client);
        // A client that rejects the certificate during the handshake ends here, so its connection
        // leaves no entry in requests().
        if (SSL_accept(ssl) != 1) {
            ERR_clear_error();
            SSL_free(ssl);
            ::close(client);
            return;
        }
    }
    const auto receive = [&](char* buffer, int size) {
        return ssl != nullptr ? SSL_read(ssl, buffer, size)
                              : static_cast<int>(::recv(client, buffer, size, 0));
    };
    const auto send = [&](const char* data, int size) {
        return ssl != nullptr ? SSL_write(ssl, data, size)
                              : static_cast<int>(::send(client, data, size, MSG_NOSIGNAL));
    };

    std::string rest;
    if (const std::optional<HttpRequest> request = readRequestHead(receive, rest)) {
        {
            const std::lock_guard lock(m_mutex);
            m_requests.push_back(*request);
        }
        const std::string answer = m_handler(*request);
        std::size_t sent = 0;
        while (sent < answer.size()) {
            // At most 16384 bytes are offered at a time, which also keeps the size within an int;
            // `sent` advances by what was really taken, as send may accept less.
            const int count = send(answer.data() + sent,
                                   static_cast<int>(std::min<std::size_t>(answer.size() - sent, 16384)));
            if (count <= 0) {
                break;
            }
            sent += static_cast<std::size_t>(count);
        }
    }
    if (ssl != nullptr) {
        // Sends the TLS close notice while the socket is still open, so the client can tell a
        // finished answer from one cut off.
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    ERR_clear_error();
    ::close(client);
}

} // namespace sorvel::test
