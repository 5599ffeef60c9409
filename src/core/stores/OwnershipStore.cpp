/*
 * Turns the observed owners into JSON and back, and implements the FilePolicy operations that load
 * and save them. observations reads the current and the former folder and merges them by bundle
 * identifier, while saveObservations replaces the current folder's file alone. Reading and writing
 * go through StoreFiles, with this policy judging the paths.
 */
#include <core/model/JsonObjects.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <core/stores/StoreFiles.hpp>
#include <core/stores/StoreTexts.hpp>

namespace sorvel {

void to_json(Json& json, const ObservedOwner& value) {
    json = Json{{"bundleIdentifier", value.bundleIdentifier},
                {"name", value.name},
                {"applicationURL", json::writeURL(value.applicationURL)},
                {"paths", json::objectOf(value.paths)}};
    // Left out when unknown, never written as null, to match the lookup in fromJson.
    if (value.executable) {
        json["executable"] = *value.executable;
    }
}

template <>
ObservedOwner fromJson<ObservedOwner>(const Json& json) {
    json::requireObject(json);
    const Json& pathsJson = json::requireObject(json::require(json, "paths"));
    std::map<std::string, FileIdentity> paths;
    for (const auto& [path, identity] : pathsJson.items()) {
        paths.emplace(path, fromJson<FileIdentity>(identity));
    }
    std::optional<std::string> executable;
    // Looked up with find, unlike the required keys, so that a document without it still loads. A
    // key that is present must hold a string.
    if (const auto found = json.find("executable"); found != json.end()) {
        executable = json::readString(*found);
    }
    return ObservedOwner{json::readString(json::require(json, "bundleIdentifier")),
                         json::readString(json::require(json, "name")),
                         json::readURL(json::require(json, "applicationURL")), std::move(paths),
                         std::move(executable)};
}

Json ownershipDocument(const ObservedOwners& owners) {
    return json::objectOf(owners);
}

ObservedOwners readOwnershipDocument(const Json& json) {
    json::requireObject(json);
    ObservedOwners owners;
    // The map key comes from the object's key; it is not compared with the bundleIdentifier inside
    // the record.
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
    return StoreTexts::decoding(folder.appendingPathComponent(ownershipFileName).path(), [&] {
        return readOwnershipDocument(StoreFiles::parse(*bytes, folder, ownershipFileName));
    });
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

// Writes exactly the owners given, so a caller that wants to keep the stored ones starts from
// observations(). An owner left out disappears from the current file, but is seen again on the
// next load if the former file still holds it. Text that cannot be encoded throws before the old
// file is touched.
void FilePolicy::saveObservations(const ObservedOwners& owners) const {
    const URL& folder = configuration.storage.directory();
    StoreFiles::prepareWrite(*this, folder, ownershipFileName);
    StoreFiles::writeAtomically(folder, ownershipFileName, StoreFiles::encode(ownershipDocument(owners)));
}

} // namespace sorvel
