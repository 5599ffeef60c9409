/*
 * Turns a privileged removal request into JSON text and back, so that the side that writes it and
 * the side that reads it share one form. Each direction has two layers: a conversion between the
 * request and a JSON value, and a thin wrapper for the text. Reading throws at the first flaw; the
 * request is put together only after its members were read.
 */
#include <limits>

#include <core/applications/ApplicationScanner.hpp>
#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/CoreError.hpp>

namespace sorvel {

Json encodePrivilegedRemovalRequest(const PrivilegedRemovalRequest& request) {
    Json ancestors = Json::object();
    for (const auto& [path, identity] : request.ancestors) {
        ancestors[path] = identity;
    }
    Json item;
    to_json(item, request.item);
    return Json{{"item", std::move(item)}, {"ancestors", std::move(ancestors)}, {"userID", request.userID}};
}

std::string serializePrivilegedRemovalRequest(const PrivilegedRemovalRequest& request) {
    const Json document = encodePrivilegedRemovalRequest(request);
    try {
        return json::serialize(document);
    } catch (const nlohmann::json::exception&) {
        throw CoreError::unsafe(std::string(texts::nameNotUTF8));
    }
}

PrivilegedRemovalRequest decodePrivilegedRemovalRequest(const Json& json) {
    json::requireObject(json);
    FileCandidate item = fromJson<FileCandidate>(json::require(json, "item"));
    std::map<std::string, FileIdentity> ancestors;
    for (const auto& [path, identity] : json::requireObject(json::require(json, "ancestors")).items()) {
        ancestors.emplace(path, fromJson<FileIdentity>(identity));
    }
    const std::uint64_t userID = json::readUInt64(json::require(json, "userID"));
    // Compared while still 64 bits wide: the cast below would turn 4294967296 into 0, the number
    // of root.
    if (userID > std::numeric_limits<std::uint32_t>::max()) {
        throw DecodingError("Идентификатор пользователя вне допустимого диапазона");
    }
    return PrivilegedRemovalRequest{std::move(item), std::move(ancestors),
                                    static_cast<std::uint32_t>(userID)};
}

PrivilegedRemovalRequest parsePrivilegedRemovalRequest(std::string_view text) {
    return decodePrivilegedRemovalRequest(json::parse(text));
}

} // namespace sorvel
