#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>

#include <core/model/Json.hpp>

namespace sorvel::json {

namespace {

[[noreturn]] void refuse(std::string message) {
    throw DecodingError(std::move(message));
}

constexpr std::string_view notJson = "Данные не являются корректным JSON";

// Builds the document from the parser's events. The library's own builder inserts
// each key of an ordered object with a search through the keys before it, which
// makes a file of many keys quadratic to read. Here the members of an open object
// are collected in a list with a hash index of their keys, and moved into the
// ordered object when it closes. The outcome is the library's: keys in file order,
// and a repeated key keeps its first place with its last value.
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
        Members members = std::move(m_open.back().members);
        m_open.pop_back();
        Json object = Json::object();
        // The keys are unique already: append without the ordered object's search.
        auto& entries = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
        entries.reserve(members.size());
        for (auto& [key, value] : members) {
            entries.emplace_back(std::move(key), std::move(value));
        }
        return add(std::move(object));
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
    // In blocks: growing never moves the members gathered so far.
    using Members = std::deque<std::pair<std::string, Json>>;

    // One place of the open-addressing index: 32 bits of the key's hash and its
    // member's position plus one, 0 for a free place. Eight bytes, so that the index
    // of a large object stays small in the cache; no object has 2^32 members.
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t member = 0;
    };

    struct Open {
        explicit Open(bool isObject) : object(isObject), array(isObject ? Json() : Json::array()) {}

        bool object;
        Json array;
        Members members;
        std::string key;
        // Empty while the object is small enough to be searched through.
        std::vector<Slot> index;
    };

    // Below this many members a search costs less than the index.
    static constexpr std::size_t searchLimit = 8;

    bool add(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
        } else if (Open& open = m_open.back(); open.object) {
            addMember(open, std::move(value));
        } else {
            open.array.get_ref<Json::array_t&>().push_back(std::move(value));
        }
        return true;
    }

    static void addMember(Open& open, Json value) {
        Members& members = open.members;
        if (open.index.empty() && members.size() < searchLimit) {
            for (auto& [key, existing] : members) {
                if (key == open.key) {
                    existing = std::move(value);
                    return;
                }
            }
            members.emplace_back(std::move(open.key), std::move(value));
            return;
        }
        if ((members.size() + 1) * 2 > open.index.size()) {
            reindex(open, std::max<std::size_t>(4 * searchLimit, open.index.size() * 2));
        }
        const std::uint32_t hash = hashOf(open.key);
        const std::size_t mask = open.index.size() - 1;
        for (std::size_t place = hash & mask;; place = (place + 1) & mask) {
            Slot& slot = open.index[place];
            if (slot.member == 0) {
                members.emplace_back(std::move(open.key), std::move(value));
                slot = {hash, static_cast<std::uint32_t>(members.size())};
                return;
            }
            if (slot.hash == hash && members[slot.member - 1].first == open.key) {
                members[slot.member - 1].second = std::move(value);
                return;
            }
        }
    }

    static std::uint32_t hashOf(std::string_view key) {
        return static_cast<std::uint32_t>(std::hash<std::string_view>{}(key));
    }

    // Rebuilds the index with `size` places, a power of two.
    static void reindex(Open& open, std::size_t size) {
        std::vector<Slot> index(size);
        const std::size_t mask = size - 1;
        const auto place = [&](std::uint32_t hash, std::uint32_t member) {
            std::size_t at = hash & mask;
            while (index[at].member != 0) {
                at = (at + 1) & mask;
            }
            index[at] = {hash, member};
        };
        if (open.index.empty()) {
            for (std::size_t member = 0; member < open.members.size(); ++member) {
                place(hashOf(open.members[member].first), static_cast<std::uint32_t>(member + 1));
            }
        } else {
            for (const Slot& slot : open.index) {
                if (slot.member != 0) {
                    place(slot.hash, slot.member);
                }
            }
        }
        open.index = std::move(index);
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
        // The key's name is no word of the user's: it stays the debug text.
        throw DecodingError("Нет обязательного поля", "Нет обязательного поля «" + std::string(key) + "»");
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
        throw DecodingError(std::string(unknownVariant), std::string(invalidNumberOfKeys));
    }
    if (!payload->is_object()) {
        throw DecodingError("Значение варианта должно быть объектом",
                            "Значение варианта «" + found + "» должно быть объектом");
    }
    return {found, payload};
}

Json writeTagged(std::string_view caseName, Json payload) {
    Json object = Json::object();
    object[std::string(caseName)] = std::move(payload);
    return object;
}

} // namespace sorvel::json
