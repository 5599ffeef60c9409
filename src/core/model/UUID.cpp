/*
 * Creates, parses and prints identifiers through libuuid, which works directly on the sixteen raw
 * bytes a UUID keeps.
 */
#include <uuid/uuid.h>

#include <core/model/UUID.hpp>

namespace sorvel {

UUID UUID::random() {
    Bytes bytes{};
    uuid_generate_random(bytes.data());
    return UUID(bytes);
}

std::optional<UUID> UUID::parse(std::string_view text) {
    // uuid_parse accepts exactly the 36-character grouped form, in either case.
    if (text.size() != 36) {
        return std::nullopt;
    }
    // The view need not end in a zero byte but uuid_parse reads a C string, so the 37th byte stays
    // zero.
    char buffer[37] = {};
    text.copy(buffer, 36);
    Bytes bytes{};
    if (uuid_parse(buffer, bytes.data()) != 0) {
        return std::nullopt;
    }
    return UUID(bytes);
}

std::string UUID::string() const {
    char buffer[37] = {};
    uuid_unparse_upper(m_bytes.data(), buffer);
    return std::string(buffer, 36);
}

} // namespace sorvel
