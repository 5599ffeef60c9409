#pragma once

// Which application owned which Library files, remembered across runs in
// ownership.json. The current data folder's file is read and written; the former
// product's file is only read. The operations that read and write it belong to
// FilePolicy, whose file checks they use.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <core/model/Json.hpp>
#include <core/model/Models.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

struct ObservedOwner {
    std::string bundleIdentifier;
    std::string name;
    URL applicationURL;
    // The related files seen for this owner, each with the identity it had then. The
    // only field that changes after creation.
    std::map<std::string, FileIdentity> paths;
    // The program the bundle ran (its CFBundleExecutable), when it named one: once the
    // bundle is gone, the name a process of the owner would carry. Kept under
    // "executable" only when known; files without it stay readable either way.
    std::optional<std::string> executable{};
};

// Keyed by bundle identifier.
using ObservedOwners = std::map<std::string, ObservedOwner>;

inline constexpr std::string_view ownershipFileName = "ownership.json";

void to_json(Json& json, const ObservedOwner& value);
template <>
ObservedOwner fromJson<ObservedOwner>(const Json& json);

// The whole file: an object from bundle identifier to owner.
Json ownershipDocument(const ObservedOwners& owners);
ObservedOwners readOwnershipDocument(const Json& json);

} // namespace sorvel
