#include <core/policy/FilePolicy.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <core/stores/StoreFiles.hpp>

namespace sorvel {

void to_json(Json& json, const ObservedOwner& value) {
    Json paths = Json::object();
    for (const auto& [path, identity] : value.paths) {
        paths[path] = identity;
    }
    json = Json{{"bundleIdentifier", value.bundleIdentifier},
                {"name", value.name},
                {"applicationURL", json::writeURL(value.applicationURL)},
                {"paths", std::move(paths)}};
}

template <>
ObservedOwner fromJson<ObservedOwner>(const Json& json) {
    json::requireObject(json);
    const Json& pathsJson = json::requireObject(json::require(json, "paths"));
    std::map<std::string, FileIdentity> paths;
    for (const auto& [path, identity] : pathsJson.items()) {
        paths.emplace(path, fromJson<FileIdentity>(identity));
    }
    return ObservedOwner{json::readString(json::require(json, "bundleIdentifier")),
                         json::readString(json::require(json, "name")),
                         json::readURL(json::require(json, "applicationURL")), std::move(paths)};
}

Json ownershipDocument(const ObservedOwners& owners) {
    Json document = Json::object();
    for (const auto& [bundleIdentifier, owner] : owners) {
        document[bundleIdentifier] = owner;
    }
    return document;
}

ObservedOwners readOwnershipDocument(const Json& json) {
    json::requireObject(json);
    ObservedOwners owners;
    for (const auto& [bundleIdentifier, owner] : json.items()) {
        owners.emplace(bundleIdentifier, fromJson<ObservedOwner>(owner));
    }
    return owners;
}

ObservedOwners FilePolicy::readObservations(const URL& folder) const {
    const std::optional<std::string> bytes = StoreFiles::read(*this, folder, ownershipFileName);
    if (!bytes) {
        return {};
    }
    return readOwnershipDocument(StoreFiles::parse(*bytes, folder, ownershipFileName));
}

ObservedOwners FilePolicy::observations() const {
    const StoragePaths& storage = configuration.storage;
    ObservedOwners current = readObservations(storage.directory());
    ObservedOwners merged = readObservations(storage.legacyDirectory());
    // A current entry replaces the former one whole, its paths included.
    for (auto& [bundleIdentifier, owner] : current) {
        merged.insert_or_assign(bundleIdentifier, std::move(owner));
    }
    return merged;
}

void FilePolicy::saveObservations(const ObservedOwners& owners) const {
    const URL& folder = configuration.storage.directory();
    StoreFiles::prepareWrite(*this, folder, ownershipFileName);
    StoreFiles::writeAtomically(folder, ownershipFileName, StoreFiles::encode(ownershipDocument(owners)));
}

} // namespace sorvel
