/*
 * Computes SHA-256 through OpenSSL's EVP interface: the constructor starts a hash, update feeds it
 * in pieces, and finish closes it and yields the digest. sha256Hex runs that sequence over bytes
 * already in memory and passes the result to lowercaseHex. Failures reported by the library go
 * through fail(), so callers meet a single kind of error.
 */
#include <string>

#include <openssl/evp.h>

#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/model/Sha256.hpp>

namespace sorvel {

namespace {

[[noreturn]] void fail() {
    throw CoreError::unsafe(std::string(texts::fileChanged));
}

} // namespace

struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* handle) const noexcept { EVP_MD_CTX_free(handle); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> context{EVP_MD_CTX_new()};
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
    if (!m_context->context || EVP_DigestInit_ex(m_context->context.get(), EVP_sha256(), nullptr) != 1) {
        fail();
    }
}

// Defined here because unique_ptr needs the complete Context to destroy it, and the header only
// declares that type.
Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> bytes) {
    if (!bytes.empty() && EVP_DigestUpdate(m_context->context.get(), bytes.data(), bytes.size()) != 1) {
        fail();
    }
}

Sha256::Digest Sha256::finish() {
    Digest digest{};
    unsigned int length = 0;
    // The reported length must be the full 32 bytes, so a partly filled digest is never returned.
    if (EVP_DigestFinal_ex(m_context->context.get(), digest.data(), &length) != 1 ||
        length != digest.size()) {
        fail();
    }
    return digest;
}

std::string lowercaseHex(const Sha256::Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        // High half first: byte 0xAF becomes "af", and 0x05 keeps its leading zero as "05".
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(std::span<const char>(bytes.data(), bytes.size()));
    return lowercaseHex(hash.finish());
}

} // namespace sorvel
