#include <chrono>
#include <cmath>
#include <unordered_map>

#include <core/model/Json.hpp>

namespace sorvel::json {

namespace {

[[noreturn]] void refuse(std::string message) {
    throw DecodingError(std::move(message));
}

} // namespace

namespace {

constexpr std::string_view notJson = "Данные не являются корректным JSON";

// Builds the document from the parser's events. The library's own builder inserts
// each key of an ordered object with a search through the keys before it, which
// makes a file of many keys quadratic to read; here the members of an object are
// collected as they come and their duplicates resolved once, through a hash table,
// when the object closes. The outcome is the library's: keys in file order, and a
// repeated key keeps its first place with its last value.
class LinearBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool value) { return add(Json(value)); }
    bool number_integer(number_integer_t value) { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t& /*text*/) { return add(Json(value)); }
    bool string(string_t& value) { return add(Json(std::move(value))); }
    // JSON text has no binary values.
    bool binary(binary_t& /*value*/) { return false; }

    bool start_object(std::size_t /*elements*/) {
        m_open.emplace_back(true);
        return true;
    }
    bool key(string_t& value) {
        m_open.back().key = std::move(value);
        return true;
    }
    bool end_object() {
        Open done = std::move(m_open.back());
        m_open.pop_back();
        return add(objectOf(std::move(done.members)));
    }
    bool start_array(std::size_t /*elements*/) {
        m_open.emplace_back(false);
        return true;
    }
    bool end_array() {
        Json done = std::move(m_open.back().array);
        m_open.pop_back();
        return add(std::move(done));
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                     const nlohmann::json::exception& /*error*/) {
        return false;
    }

    Json take() { return std::move(m_root); }

private:
    using Members = std::vector<std::pair<std::string, Json>>;

    struct Open {
        explicit Open(bool isObject) : object(isObject), array(isObject ? Json() : Json::array()) {}

        bool object;
        Json array;
        Members members;
        std::string key;
    };

    bool add(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
        } else if (Open& open = m_open.back(); open.object) {
            open.members.emplace_back(std::move(open.key), std::move(value));
        } else {
            open.array.get_ref<Json::array_t&>().push_back(std::move(value));
        }
        return true;
    }

    static Json objectOf(Members members) {
        // Below this size a scan costs less than the table.
        constexpr std::size_t scanLimit = 8;
        std::vector<bool> repeated(members.size(), false);
        std::size_t kept = members.size();
        const auto merge = [&](std::size_t first, std::size_t later) {
            members[first].second = std::move(members[later].second);
            repeated[later] = true;
            --kept;
        };
        if (members.size() <= scanLimit) {
            for (std::size_t later = 1; later < members.size(); ++later) {
                for (std::size_t first = 0; first < later; ++first) {
                    if (!repeated[first] && members[first].first == members[later].first) {
                        merge(first, later);
                        break;
                    }
                }
            }
        } else {
            std::unordered_map<std::string_view, std::size_t> firstPlace;
            firstPlace.reserve(members.size());
            for (std::size_t index = 0; index < members.size(); ++index) {
                const auto [found, inserted] = firstPlace.try_emplace(members[index].first, index);
                if (!inserted) {
                    merge(found->second, index);
                }
            }
        }
        Json object = Json::object();
        auto& map = object.get_ref<Json::object_t&>();
        // The keys are unique now: append without the map's own search.
        auto& entries = static_cast<Json::object_t::Container&>(map);
        entries.reserve(kept);
        for (std::size_t index = 0; index < members.size(); ++index) {
            if (!repeated[index]) {
                entries.emplace_back(std::move(members[index].first), std::move(members[index].second));
            }
        }
        return object;
    }

    std::vector<Open> m_open;
    Json m_root;
};

} // namespace

Json parse(std::string_view text) {
    LinearBuilder builder;
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const nlohmann::json::exception&) {
        refuse(std::string(notJson));
    }
    if (!parsed) {
        refuse(std::string(notJson));
    }
    return builder.take();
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
