/*
 * Holds sixteen bytes as a plain value that can be compared, ordered and hashed, so it can key
 * ordered and unordered containers alike.
 */
#pragma once

// A 128-bit identifier. Written as 8-4-4-4-12 upper-case hexadecimal digits; read in
// either case.

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    constexpr UUID() noexcept = default;
    explicit constexpr UUID(const Bytes& bytes) noexcept : m_bytes(bytes) {}

    static UUID random();
    static std::optional<UUID> parse(std::string_view text);

    std::string string() const;
    const Bytes& bytes() const noexcept { return m_bytes; }

    auto operator<=>(const UUID&) const = default;

private:
    Bytes m_bytes{};
};

} // namespace sorvel

template <>
struct std::hash<sorvel::UUID> {
    std::size_t operator()(const sorvel::UUID& uuid) const noexcept {
        std::size_t value = 0;
        for (const auto byte : uuid.bytes()) {
            // Unsigned arithmetic wraps, so sixteen rounds are well defined. Fourteen zero bytes
            // followed by 1 and 2 hash to 1 * 131 + 2 = 133.
            value = value * 131 + byte;
        }
        return value;
    }
};
