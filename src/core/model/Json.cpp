#include <chrono>
#include <cmath>

#include <core/model/Json.hpp>

namespace sorvel::json {

namespace {

[[noreturn]] void refuse(std::string message) {
    throw DecodingError(std::move(message));
}

} // namespace

Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        refuse("Данные не являются корректным JSON");
    }
}

std::string serialize(const Json& json) {
    // Invalid UTF-8 must never reach a stored file; the records refuse it earlier,
    // and this keeps a slip from producing an unreadable document.
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
}

const Json& requireObject(const Json& json) {
    if (!json.is_object()) {
        refuse("Ожидался объект");
    }
    return json;
}

const Json& require(const Json& object, std::string_view key) {
    const Json* value = optional(object, key);
    if (value == nullptr) {
        refuse("Нет обязательного поля «" + std::string(key) + "»");
    }
    return *value;
}

const Json* optional(const Json& object, std::string_view key) {
    requireObject(object);
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

std::string readString(const Json& json) {
    if (!json.is_string()) {
        refuse("Ожидалась строка");
    }
    return json.get<std::string>();
}

bool readBool(const Json& json) {
    if (!json.is_boolean()) {
        refuse("Ожидалось логическое значение");
    }
    return json.get<bool>();
}

std::uint64_t readUInt64(const Json& json) {
    if (json.is_number_unsigned()) {
        return json.get<std::uint64_t>();
    }
    if (json.is_number_integer()) {
        const auto value = json.get<std::int64_t>();
        if (value >= 0) {
            return static_cast<std::uint64_t>(value);
        }
    } else if (json.is_number_float()) {
        // 2^64 itself is representable as a double and out of range.
        const double value = json.get<double>();
        if (std::isfinite(value) && value >= 0 && value < 18446744073709551616.0 &&
            std::floor(value) == value) {
            return static_cast<std::uint64_t>(value);
        }
    }
    refuse("Ожидалось целое число от 0 до 18446744073709551615");
}

std::int64_t readInt64(const Json& json) {
    if (json.is_number_integer() && !json.is_number_unsigned()) {
        return json.get<std::int64_t>();
    }
    if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(INT64_MAX)) {
            return static_cast<std::int64_t>(value);
        }
    } else if (json.is_number_float()) {
        const double value = json.get<double>();
        if (std::isfinite(value) && std::floor(value) == value && value >= -9223372036854775808.0 &&
            value < 9223372036854775808.0) {
            return static_cast<std::int64_t>(value);
        }
    }
    refuse("Ожидалось целое число");
}

double readDouble(const Json& json) {
    if (!json.is_number()) {
        refuse("Ожидалось число");
    }
    const double value = json.get<double>();
    if (!std::isfinite(value)) {
        refuse("Ожидалось конечное число");
    }
    return value;
}

Date readDate(const Json& json) {
    const double seconds = readDouble(json);
    // The clock counts nanoseconds in 64 bits, about 292 years either side of 1970;
    // a date beyond that would overflow the conversion. A second of margin keeps the
    // rounding of the double from reaching the edge.
    const double sinceEpoch = seconds + static_cast<double>(referenceDateOffset.count());
    const double limit = std::chrono::duration<double>(Date::duration::max()).count() - 1.0;
    if (!(sinceEpoch > -limit && sinceEpoch < limit)) {
        refuse("Дата вне допустимого диапазона");
    }
    return dateFromReferenceSeconds(seconds);
}

URL readURL(const Json& json) {
    auto url = URL::parse(readString(json));
    if (!url) {
        refuse("Строка не является корректным адресом");
    }
    return *std::move(url);
}

UUID readUUID(const Json& json) {
    auto uuid = UUID::parse(readString(json));
    if (!uuid) {
        refuse("Строка не является корректным UUID");
    }
    return *uuid;
}

Json writeDate(Date date) {
    return Json(secondsSinceReferenceDate(date));
}
Json writeURL(const URL& url) {
    return Json(url.absoluteString());
}
Json writeUUID(const UUID& uuid) {
    return Json(uuid.string());
}

std::pair<std::string, const Json*> readTagged(const Json& json,
                                               std::initializer_list<std::string_view> cases) {
    requireObject(json);
    std::string found;
    const Json* payload = nullptr;
    int count = 0;
    for (const std::string_view name : cases) {
        const auto entry = json.find(name);
        if (entry != json.end()) {
            ++count;
            found = std::string(name);
            payload = &*entry;
        }
    }
    if (count != 1) {
        refuse(std::string(invalidNumberOfKeys));
    }
    if (!payload->is_object()) {
        refuse("Значение варианта «" + found + "» должно быть объектом");
    }
    return {found, payload};
}

Json writeTagged(std::string_view caseName, Json payload) {
    Json object = Json::object();
    object[std::string(caseName)] = std::move(payload);
    return object;
}

} // namespace sorvel::json
