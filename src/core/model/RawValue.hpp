#pragma once

// Raw string forms of the plain enumerations. Each enumeration with a raw value
// specialises EnumCases with its cases in declaration order and provides
// rawValue(E); fromRawValue<E> is then exact and case-sensitive for all of them.

#include <array>
#include <optional>
#include <string_view>

namespace sorvel {

template <class E>
struct EnumCases;

template <class E>
std::optional<E> fromRawValue(std::string_view text) {
    for (const E value : EnumCases<E>::all) {
        if (rawValue(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace sorvel
