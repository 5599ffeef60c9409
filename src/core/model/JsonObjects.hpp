#pragma once

// Objects built from a map without the ordered object's search through the keys
// before each new one, which would make a large map quadratic to write.

#include <map>
#include <string>

#include <core/model/Json.hpp>

namespace sorvel::json {

// The object of a map's members in the map's order; the keys are unique already.
template <class Value, class Compare, class Allocator>
Json objectOf(const std::map<std::string, Value, Compare, Allocator>& map) {
    Json object = Json::object();
    auto& members = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
    members.reserve(map.size());
    for (const auto& [key, value] : map) {
        members.emplace_back(key, Json(value));
    }
    return object;
}

} // namespace sorvel::json
