/*
 * Converts a RemovalMessage to JSON and back for the protected channel. Both directions treat
 * opcode and nonce as mandatory and the other four fields as optional. Only the form is checked
 * here: whether a field suits its opcode, such as a request with "prepare", is decided by the
 * session code that receives the message.
 */
#include <privileged/RemovalMessage.hpp>

namespace sorvel {

std::string_view rawValue(RemovalOpcode opcode) {
    switch (opcode) {
    case RemovalOpcode::prepare:
        return "prepare";
    case RemovalOpcode::ready:
        return "ready";
    case RemovalOpcode::commit:
        return "commit";
    case RemovalOpcode::cancel:
        return "cancel";
    case RemovalOpcode::started:
        return "started";
    case RemovalOpcode::progress:
        return "progress";
    case RemovalOpcode::complete:
        return "complete";
    case RemovalOpcode::failure:
        return "failure";
    }
    // Reached only by a value outside the cases above; without a default, compilers can warn about
    // an enumerator that has no case.
    return "";
}

Json encodeRemovalMessage(const RemovalMessage& message) {
    Json json{{"opcode", std::string(rawValue(message.opcode))}, {"nonce", message.nonce}};
    // An unset field gets no key at all, so a "ready" sent by the helper holds just opcode and
    // nonce.
    if (message.request) {
        json["request"] = encodePrivilegedRemovalRequest(*message.request);
    }
    if (message.reason) {
        json["reason"] = *message.reason;
    }
    if (message.deleted) {
        json["deleted"] = *message.deleted;
    }
    if (message.privateFolder) {
        json["privateFolder"] = *message.privateFolder;
    }
    return json;
}

RemovalMessage decodeRemovalMessage(const Json& json) {
    json::requireObject(json);
    const std::optional<RemovalOpcode> opcode =
        fromRawValue<RemovalOpcode>(json::readString(json::require(json, "opcode")));
    // Tested before the optional fields are decoded, so an unknown command is refused without
    // reading its request.
    if (!opcode) {
        throw DecodingError("Неизвестная команда защищённого канала");
    }
    std::string nonce = json::readString(json::require(json, "nonce"));
    std::optional<PrivilegedRemovalRequest> request;
    if (const Json* value = json::optional(json, "request")) {
        request = decodePrivilegedRemovalRequest(*value);
    }
    std::optional<std::string> reason;
    if (const Json* value = json::optional(json, "reason")) {
        reason = json::readString(*value);
    }
    std::optional<PartialDeletion> deleted;
    if (const Json* value = json::optional(json, "deleted")) {
        deleted = fromJson<PartialDeletion>(*value);
    }
    std::optional<std::string> privateFolder;
    if (const Json* value = json::optional(json, "privateFolder")) {
        privateFolder = json::readString(*value);
    }
    // Values go in by position, and reason and privateFolder have the same type: swapping them
    // would still compile.
    return RemovalMessage{*opcode,           std::move(nonce), std::move(request),
                          std::move(reason), deleted,          std::move(privateFolder)};
}

} // namespace sorvel
