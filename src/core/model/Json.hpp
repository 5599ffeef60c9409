#pragma once

// Strict reading and compact writing of the stored and sent records.
//
// Rules every reader follows: a missing key and a null both mean "absent"; a
// required field that is absent or of the wrong type refuses the whole document;
// unknown keys are ignored; an unsigned 64-bit value is a whole number from 0 to
// 2^64-1; a date is seconds since 2001-01-01 UTC; a UUID is read in either case; a
// tagged variant is an object with exactly one recognised case name. Any refusal
// throws DecodingError and no reader returns part of a list.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <core/model/Date.hpp>
#include <core/model/URL.hpp>
#include <core/model/UUID.hpp>
#include <platform/Error.hpp>

namespace sorvel {

// Keys are written in declaration order, so that stored files are stable.
using Json = nlohmann::ordered_json;

// what() is the Russian reason the user reads; debugText() is the decoder's own
// words where they differ (the tagged variant's English), for a log or a developer.
class DecodingError : public Error {
public:
    explicit DecodingError(std::string message) : Error(std::move(message)) {}
    DecodingError(std::string message, std::string debugText)
        : Error(std::move(message)), m_debugText(std::move(debugText)) {}

    const std::string& debugText() const noexcept {
        return m_debugText.empty() ? description() : m_debugText;
    }

private:
    std::string m_debugText;
};

// Reads a record of type T. Each record family specialises it beside its type.
template <class T>
T fromJson(const Json& json);

namespace json {

// A tagged variant without exactly one recognised case: the user's words and the
// decoder's, which stay its debug text.
inline constexpr std::string_view unknownVariant = "Неизвестный или неоднозначный вид записи";
inline constexpr std::string_view invalidNumberOfKeys = "Invalid number of keys found, expected one.";

Json parse(std::string_view text);
std::string serialize(const Json& json);

const Json& requireObject(const Json& json);
// The value under `key`; missing or null refuses the document.
const Json& require(const Json& object, std::string_view key);
// The value under `key`, or nullptr when the key is missing or null.
const Json* optional(const Json& object, std::string_view key);

std::string readString(const Json& json);
bool readBool(const Json& json);
std::uint64_t readUInt64(const Json& json);
std::int64_t readInt64(const Json& json);
double readDouble(const Json& json);
Date readDate(const Json& json);
URL readURL(const Json& json);
UUID readUUID(const Json& json);

Json writeDate(Date date);
Json writeURL(const URL& url);
Json writeUUID(const UUID& uuid);

// The one recognised case name of a tagged variant and the object under it.
std::pair<std::string, const Json*> readTagged(const Json& json,
                                               std::initializer_list<std::string_view> cases);
Json writeTagged(std::string_view caseName, Json payload = Json::object());

template <class T, class Reader>
std::vector<T> readArray(const Json& json, Reader&& reader) {
    if (!json.is_array()) {
        throw DecodingError("Ожидался список");
    }
    std::vector<T> values;
    values.reserve(json.size());
    for (const auto& element : json) {
        values.push_back(reader(element));
    }
    return values;
}

template <class T>
std::vector<T> readArray(const Json& json) {
    return readArray<T>(json, [](const Json& element) { return fromJson<T>(element); });
}

template <class T>
std::optional<T> readOptional(const Json& object, std::string_view key) {
    if (const Json* value = optional(object, key)) {
        return fromJson<T>(*value);
    }
    return std::nullopt;
}

} // namespace json

template <>
inline std::string fromJson<std::string>(const Json& json) {
    return json::readString(json);
}
template <>
inline bool fromJson<bool>(const Json& json) {
    return json::readBool(json);
}
template <>
inline std::uint64_t fromJson<std::uint64_t>(const Json& json) {
    return json::readUInt64(json);
}
template <>
inline URL fromJson<URL>(const Json& json) {
    return json::readURL(json);
}
template <>
inline UUID fromJson<UUID>(const Json& json) {
    return json::readUUID(json);
}
template <>
inline Date fromJson<Date>(const Json& json) {
    return json::readDate(json);
}

} // namespace sorvel
