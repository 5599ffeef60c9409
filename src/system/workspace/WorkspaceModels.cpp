/*
 * Turns maintenance results into their stored JSON text and back, and gives the enums their string
 * names. Encoding goes from the history to each result and then to its status, and decoding takes
 * the same path in reverse. Both directions take the status case names from one set of constants,
 * so they cannot drift apart. Nothing on the decoding path skips a bad entry: a DecodingError from
 * one result ends the whole decode.
 */
#include <utility>

#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

namespace {

// Used by caseName when writing and by fromJson when reading; a changed text would no longer match
// histories already stored.
constexpr std::string_view completedCase = "completed";
constexpr std::string_view skippedCase = "skipped";
constexpr std::string_view failedCase = "failed";

std::string_view caseName(MaintenanceStatus::Kind kind) {
    switch (kind) {
    case MaintenanceStatus::Kind::completed:
        return completedCase;
    case MaintenanceStatus::Kind::skipped:
        return skippedCase;
    case MaintenanceStatus::Kind::failed:
        return failedCase;
    }
    // Reaching this is undefined behaviour, so a new Kind needs its own case above.
    std::unreachable();
}

} // namespace

std::string_view rawValue(WorkspaceFileKind kind) {
    switch (kind) {
    case WorkspaceFileKind::folder:
        return "folder";
    case WorkspaceFileKind::file:
        return "file";
    case WorkspaceFileKind::project:
        return "project";
    case WorkspaceFileKind::projectArtifact:
        return "projectArtifact";
    case WorkspaceFileKind::installer:
        return "installer";
    }
    std::unreachable();
}

// toJson stores this string under "task", so changing one changes the stored format.
std::string_view rawValue(MaintenanceTask task) {
    switch (task) {
    case MaintenanceTask::dns:
        return "dns";
    case MaintenanceTask::quickLook:
        return "quickLook";
    case MaintenanceTask::spotlight:
        return "spotlight";
    case MaintenanceTask::pnpmStore:
        return "pnpmStore";
    }
    std::unreachable();
}

// Members initialise in declaration order: `id` copies the path before `url_` is moved from, and
// `name` reads the member `url`, which is filled by then. Reordering the fields in the header
// would break this.
WorkspaceFileItem::WorkspaceFileItem(URL url_, WorkspaceFileKind kind_, std::optional<std::uint64_t> size_,
                                     std::optional<Date> modifiedAt_, std::string status_,
                                     std::string detail_, bool isProtected_)
    : id(url_.path()), url(std::move(url_)), name(url.lastPathComponent()), kind(kind_), size(size_),
      modifiedAt(modifiedAt_), status(std::move(status_)), detail(std::move(detail_)),
      isProtected(isProtected_) {
}

Json toJson(const MaintenanceStatus& status) {
    Json payload = Json::object();
    // The key depends on the case: completed writes "message", skipped and failed write "reason".
    // fromJson makes the same choice when reading.
    payload[status.kind == MaintenanceStatus::Kind::completed ? "message" : "reason"] = status.text;
    return json::writeTagged(caseName(status.kind), std::move(payload));
}

Json toJson(const MaintenanceResult& result) {
    Json object = Json::object();
    object["id"] = json::writeUUID(result.id);
    object["date"] = json::writeDate(result.date);
    object["task"] = std::string(rawValue(result.task));
    object["status"] = toJson(result.status);
    return object;
}

template <>
MaintenanceStatus fromJson<MaintenanceStatus>(const Json& json) {
    const auto [name, payload] = json::readTagged(json, {completedCase, skippedCase, failedCase});
    if (name == completedCase) {
        return MaintenanceStatus::completed(json::readString(json::require(*payload, "message")));
    }
    std::string reason = json::readString(json::require(*payload, "reason"));
    // Any name other than skipped becomes failed here, so the list given to readTagged has to
    // match the cases handled.
    return name == skippedCase ? MaintenanceStatus::skipped(std::move(reason))
                               : MaintenanceStatus::failed(std::move(reason));
}

template <>
MaintenanceResult fromJson<MaintenanceResult>(const Json& json) {
    json::requireObject(json);
    MaintenanceResult result;
    result.id = json::readUUID(json::require(json, "id"));
    result.date = json::readDate(json::require(json, "date"));
    const auto task = fromRawValue<MaintenanceTask>(json::readString(json::require(json, "task")));
    if (!task) {
        throw DecodingError("Неизвестная задача обслуживания");
    }
    result.task = *task;
    result.status = fromJson<MaintenanceStatus>(json::require(json, "status"));
    return result;
}

std::string encodeMaintenanceHistory(const std::vector<MaintenanceResult>& results) {
    Json array = Json::array();
    for (const auto& result : results) {
        array.push_back(toJson(result));
    }
    std::string compact;
    try {
        compact = json::serialize(array);
    } catch (const nlohmann::json::exception&) {
        throw DecodingError("Данные содержат недопустимый текст и не могут быть сохранены");
    }
    // A "/" occurs only inside strings (keys, UUIDs and numbers never hold one), so
    // escaping every one escapes exactly those of the strings.
    std::string escaped;
    // Room for one "/" in every 16 characters: 1600 characters reserve 1700. More slashes only
    // cost a reallocation.
    escaped.reserve(compact.size() + compact.size() / 16);
    for (const char character : compact) {
        // "a/b" becomes "a\/b". JSON reads "\/" as a plain "/", so decoding needs no reverse step.
        if (character == '/') {
            escaped += '\\';
        }
        escaped += character;
    }
    return escaped;
}

std::vector<MaintenanceResult> decodeMaintenanceHistory(std::string_view text) {
    return json::readArray<MaintenanceResult>(json::parse(text));
}

} // namespace sorvel
