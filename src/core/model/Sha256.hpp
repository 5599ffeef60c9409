#pragma once

// Incremental SHA-256 through the platform's cryptography library, for the content
// digests of the descriptor layer. A failure of the library is
// CoreError::unsafe("Файл изменился или не прошёл безопасную проверку"): a digest
// that cannot be computed proves nothing about a file.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace sorvel {

class Sha256 {
public:
    using Digest = std::array<std::uint8_t, 32>;

    Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    ~Sha256();

    void update(std::span<const char> bytes);
    // The digest of everything fed so far; the object is spent afterwards.
    Digest finish();

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// Two lowercase hexadecimal digits per byte, in order.
std::string lowercaseHex(const Sha256::Digest& digest);

// The lowercase hexadecimal SHA-256 of `bytes`.
std::string sha256Hex(std::string_view bytes);

} // namespace sorvel
