/*
 * Converts the removal records to JSON and back, and holds the small sums that go with them. Each
 * to_json has a fromJson that reads the same keys, so a key or tag has to change on both sides at
 * once. Enumerations travel as the text of rawValue, and values with several cases as a tag with
 * an optional payload. Larger records nest the smaller ones through these same functions: a
 * removal result writes its items, an item its status and partial deletion. The size functions
 * never wrap: one gives up on overflow, the other stops at the largest value.
 */
#include <limits>

#include <sys/stat.h>

#include <core/model/Models.hpp>

namespace sorvel {

namespace {

// Looks the JSON string up among the raw values of E. Text that matches none throws instead of
// falling to a default, so an unknown category does not quietly become "other".
template <class E>
E readRaw(const Json& json, std::string_view what) {
    const auto value = fromRawValue<E>(json::readString(json));
    if (!value) {
        // The key's name is no word of the user's: it stays the debug text.
        throw DecodingError("Неизвестное значение поля",
                            "Неизвестное значение поля «" + std::string(what) + "»");
    }
    return *value;
}

// An absent value leaves its key out altogether, which is what the readers' json::readOptional
// calls expect. A present zero is still written, so an unknown size and a size of 0 stay apart.
template <class T>
void writeOptional(Json& json, std::string_view key, const std::optional<T>& value) {
    if (value) {
        json[std::string(key)] = *value;
    }
}

// URLs and dates have writers of their own because their JSON form comes from json::writeURL and
// json::writeDate, not from plain assignment.
void writeOptionalURL(Json& json, std::string_view key, const std::optional<URL>& value) {
    if (value) {
        json[std::string(key)] = json::writeURL(*value);
    }
}

void writeOptionalDate(Json& json, std::string_view key, const std::optional<Date>& value) {
    if (value) {
        json[std::string(key)] = json::writeDate(*value);
    }
}

// Shared by the eligibility and status cases that carry a reason; both readers look for this same
// key.
Json reasonPayload(const std::string& reason) {
    Json payload = Json::object();
    payload["reason"] = reason;
    return payload;
}

} // namespace

// These texts are the stored form, so changing one makes records already written with it
// unreadable. A new enumerator needs its case here: running past the switch is undefined
// behaviour, not an error that can be caught.
std::string_view rawValue(FileCategory category) {
    switch (category) {
    case FileCategory::application:
        return "application";
    case FileCategory::cache:
        return "cache";
    case FileCategory::preferences:
        return "preferences";
    case FileCategory::applicationSupport:
        return "applicationSupport";
    case FileCategory::savedState:
        return "savedState";
    case FileCategory::logs:
        return "logs";
    case FileCategory::webKit:
        return "webKit";
    case FileCategory::httpStorage:
        return "httpStorage";
    case FileCategory::container:
        return "container";
    case FileCategory::shared:
        return "shared";
    case FileCategory::other:
        return "other";
    }
    std::unreachable();
}

std::string_view rawValue(FileKind kind) {
    switch (kind) {
    case FileKind::file:
        return "file";
    case FileKind::directory:
        return "directory";
    case FileKind::symbolicLink:
        return "symbolicLink";
    }
    std::unreachable();
}

// An empty list sums to 0, which is a known size and not an absent one.
std::optional<std::uint64_t> totalSize(const std::vector<FileCandidate>& items) {
    std::uint64_t total = 0;
    for (const auto& item : items) {
        // Comparing with the room left avoids the wrap that adding first would cause. With total
        // 10 below the maximum, a size of 10 still fits and a size of 11 makes the whole sum
        // absent.
        if (!item.size || *item.size > std::numeric_limits<std::uint64_t>::max() - total) {
            return std::nullopt;
        }
        total += *item.size;
    }
    return total;
}

// ScanWarning

void to_json(Json& json, const ScanWarning& value) {
    json = Json::object();
    writeOptionalURL(json, "path", value.path);
    json["message"] = value.message;
}

template <>
ScanWarning fromJson<ScanWarning>(const Json& json) {
    json::requireObject(json);
    // The braces fill the fields by position, so the reads must stay in the order in which the
    // struct declares them.
    return ScanWarning{json::readOptional<URL>(json, "path"),
                       json::readString(json::require(json, "message"))};
}

// Plain enumerations

void to_json(Json& json, FileCategory value) {
    json = std::string(rawValue(value));
}
void to_json(Json& json, FileKind value) {
    json = std::string(rawValue(value));
}

// The JSON given here is the string itself, not the object around it; "category" only names the
// field in the error.
template <>
FileCategory fromJson<FileCategory>(const Json& json) {
    return readRaw<FileCategory>(json, "category");
}

template <>
FileKind fromJson<FileKind>(const Json& json) {
    return readRaw<FileKind>(json, "kind");
}

// FileIdentity

void to_json(Json& json, const FileIdentity& value) {
    json = Json::object();
    json["device"] = value.device;
    json["inode"] = value.inode;
    json["kind"] = value.kind;
}

template <>
FileIdentity fromJson<FileIdentity>(const Json& json) {
    json::requireObject(json);
    // Device and inode have the same type, so swapping these two reads would compile and give a
    // wrong identity.
    return FileIdentity{json::readUInt64(json::require(json, "device")),
                        json::readUInt64(json::require(json, "inode")),
                        fromJson<FileKind>(json::require(json, "kind"))};
}

// CandidateEligibility

void to_json(Json& json, const CandidateEligibility& value) {
    // The tag for protected_ is plain "protected"; the underscore is there only because the word
    // is reserved in C++. A confirmed candidate has no reason and is written without a payload.
    switch (value.kind) {
    case CandidateEligibility::Kind::confirmed:
        json = json::writeTagged("confirmed");
        return;
    case CandidateEligibility::Kind::protected_:
        json = json::writeTagged("protected", reasonPayload(value.reason));
        return;
    case CandidateEligibility::Kind::unavailable:
        json = json::writeTagged("unavailable", reasonPayload(value.reason));
        return;
    case CandidateEligibility::Kind::ambiguous:
        json = json::writeTagged("ambiguous", reasonPayload(value.reason));
        return;
    }
    std::unreachable();
}

template <>
CandidateEligibility fromJson<CandidateEligibility>(const Json& json) {
    const auto [name, payload] =
        json::readTagged(json, {"confirmed", "protected", "unavailable", "ambiguous"});
    // This has to come before the payload is dereferenced, since "confirmed" is written without
    // one.
    if (name == "confirmed") {
        return CandidateEligibility::confirmed();
    }
    std::string reason = json::readString(json::require(*payload, "reason"));
    if (name == "protected") {
        return CandidateEligibility::protected_(std::move(reason));
    }
    if (name == "unavailable") {
        return CandidateEligibility::unavailable(std::move(reason));
    }
    // Takes whichever listed name is left, here "ambiguous". A kind added to the list needs its
    // own test above, or it would be read as this one.
    return CandidateEligibility::ambiguous(std::move(reason));
}

// OwnershipEvidence

namespace {

// Two kinds of evidence hold the same three fields, so only the tag around this payload tells them
// apart.
Json pathPayload(const std::string& bundleIdentifier, const URL& root, const std::string& expectedName) {
    Json payload = Json::object();
    payload["bundleIdentifier"] = bundleIdentifier;
    payload["root"] = json::writeURL(root);
    payload["expectedName"] = expectedName;
    return payload;
}

} // namespace

// The branch is chosen at compile time from the type the variant holds. The last one is a plain
// else: a further alternative with the same three fields would compile and be written as
// "previouslyObserved", so give it a branch of its own.
void to_json(Json& json, const OwnershipEvidence& value) {
    std::visit(
        [&json](const auto& evidence) {
            using Case = std::decay_t<decltype(evidence)>;
            if constexpr (std::is_same_v<Case, OwnershipEvidence::ApplicationBundle>) {
                Json payload = Json::object();
                payload["bundleIdentifier"] = evidence.bundleIdentifier;
                json = json::writeTagged("applicationBundle", std::move(payload));
            } else if constexpr (std::is_same_v<Case, OwnershipEvidence::ExactBundleIDPath>) {
                json =
                    json::writeTagged("exactBundleIDPath", pathPayload(evidence.bundleIdentifier,
                                                                       evidence.root, evidence.expectedName));
            } else {
                json = json::writeTagged(
                    "previouslyObserved",
                    pathPayload(evidence.bundleIdentifier, evidence.root, evidence.expectedName));
            }
        },
        value.value);
}

template <>
OwnershipEvidence fromJson<OwnershipEvidence>(const Json& json) {
    const auto [name, payload] =
        json::readTagged(json, {"applicationBundle", "exactBundleIDPath", "previouslyObserved"});
    // The bundle identifier is in the payload of all three kinds, so it is read before they part.
    // The root and expected name are read only once "applicationBundle" has returned, as its
    // payload has neither.
    std::string bundleIdentifier = json::readString(json::require(*payload, "bundleIdentifier"));
    if (name == "applicationBundle") {
        return OwnershipEvidence::applicationBundle(std::move(bundleIdentifier));
    }
    URL root = json::readURL(json::require(*payload, "root"));
    std::string expectedName = json::readString(json::require(*payload, "expectedName"));
    if (name == "exactBundleIDPath") {
        return OwnershipEvidence::exactBundleIDPath(std::move(bundleIdentifier), std::move(root),
                                                    std::move(expectedName));
    }
    return OwnershipEvidence::previouslyObserved(std::move(bundleIdentifier), std::move(root),
                                                 std::move(expectedName));
}

// ApplicationRecord

void to_json(Json& json, const ApplicationRecord& value) {
    json = Json::object();
    json["id"] = value.id;
    json["url"] = json::writeURL(value.url);
    json["bundleIdentifier"] = value.bundleIdentifier;
    json["name"] = value.name;
    // The version, size and dates may be unknown, and then their keys are missing from the object.
    // The other fields are written every time and required on reading.
    writeOptional(json, "version", value.version);
    writeOptional(json, "appSize", value.appSize);
    writeOptionalDate(json, "addedAt", value.addedAt);
    writeOptionalDate(json, "lastUsedAt", value.lastUsedAt);
    json["isProtected"] = value.isProtected;
}

template <>
ApplicationRecord fromJson<ApplicationRecord>(const Json& json) {
    json::requireObject(json);
    // Several neighbours share a type, such as the bundle identifier and the name or the two
    // dates. The compiler would not notice if they changed places, so keep the order of
    // ApplicationRecord.
    return ApplicationRecord{json::readString(json::require(json, "id")),
                             json::readURL(json::require(json, "url")),
                             json::readString(json::require(json, "bundleIdentifier")),
                             json::readString(json::require(json, "name")),
                             json::readOptional<std::string>(json, "version"),
                             json::readOptional<std::uint64_t>(json, "appSize"),
                             json::readOptional<Date>(json, "addedAt"),
                             json::readOptional<Date>(json, "lastUsedAt"),
                             json::readBool(json::require(json, "isProtected"))};
}

// FileCandidate

void to_json(Json& json, const FileCandidate& value) {
    json = Json::object();
    json["id"] = value.id;
    json["url"] = json::writeURL(value.url);
    json["name"] = value.name;
    json["ownerBundleIdentifier"] = value.ownerBundleIdentifier;
    // The category, and likewise the eligibility, evidence and identity below, takes its form from
    // its own to_json above.
    json["category"] = value.category;
    // Leaving an unknown size out keeps it unknown after reading, so totalSize still answers with
    // no total instead of counting it as zero.
    writeOptional(json, "size", value.size);
    json["containsPersonalData"] = value.containsPersonalData;
    json["eligibility"] = value.eligibility;
    writeOptional(json, "evidence", value.evidence);
    writeOptional(json, "identity", value.identity);
}

template <>
FileCandidate fromJson<FileCandidate>(const Json& json) {
    json::requireObject(json);
    // Id, name and owner are all strings filled by position. Eligibility is required, while size,
    // evidence and identity may be missing.
    return FileCandidate{json::readString(json::require(json, "id")),
                         json::readURL(json::require(json, "url")),
                         json::readString(json::require(json, "name")),
                         json::readString(json::require(json, "ownerBundleIdentifier")),
                         fromJson<FileCategory>(json::require(json, "category")),
                         json::readOptional<std::uint64_t>(json, "size"),
                         json::readBool(json::require(json, "containsPersonalData")),
                         fromJson<CandidateEligibility>(json::require(json, "eligibility")),
                         json::readOptional<OwnershipEvidence>(json, "evidence"),
                         json::readOptional<FileIdentity>(json, "identity")};
}

// RemovalStatus, RemovalItemResult, RemovalResult

void to_json(Json& json, const RemovalStatus& value) {
    // Deleted and trashed items have no reason and are written as a bare tag; skipped and failed
    // ones carry theirs in the payload.
    switch (value.kind) {
    case RemovalStatus::Kind::deleted:
        json = json::writeTagged("deleted");
        return;
    case RemovalStatus::Kind::trashed:
        json = json::writeTagged("trashed");
        return;
    case RemovalStatus::Kind::skipped:
        json = json::writeTagged("skipped", reasonPayload(value.reason));
        return;
    case RemovalStatus::Kind::failed:
        json = json::writeTagged("failed", reasonPayload(value.reason));
        return;
    }
    std::unreachable();
}

template <>
RemovalStatus fromJson<RemovalStatus>(const Json& json) {
    const auto [name, payload] = json::readTagged(json, {"deleted", "trashed", "skipped", "failed"});
    // Both names without a payload are settled first, because the line that reads the reason
    // dereferences it.
    if (name == "deleted") {
        return RemovalStatus::deleted();
    }
    if (name == "trashed") {
        return RemovalStatus::trashed();
    }
    std::string reason = json::readString(json::require(*payload, "reason"));
    // Only "skipped" and "failed" are left here, so anything that is not the first is read as a
    // failure.
    return name == "skipped" ? RemovalStatus::skipped(std::move(reason))
                             : RemovalStatus::failed(std::move(reason));
}

// The two counts stop independently: entries at their limit do not keep bytes from growing. Unlike
// totalSize, a sum too large is held at the limit and not dropped.
void countDeletedEntry(PartialDeletion& deleted, std::uint64_t freedBytes) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    deleted.entries = deleted.entries == largest ? largest : deleted.entries + 1;
    // The subtraction cannot wrap, as bytes never exceeds the largest value. With bytes 5 below
    // it, freeing 9 more gives the largest value, and freeing 3 is added as usual.
    deleted.bytes = freedBytes > largest - deleted.bytes ? largest : deleted.bytes + freedBytes;
}

// A regular file of 4096 bytes gives 4096 with no links left and 0 with one left; a folder or
// symbolic link gives 0 whatever its size. The test for a positive size also keeps a negative one
// from turning into a huge unsigned number.
std::uint64_t freedBytes(std::uint16_t mode, std::int64_t size, std::uint64_t linksLeft) {
    return S_ISREG(mode) && linksLeft == 0 && size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// "atLeast" is written only when true, so that an exact count keeps the form earlier
// histories hold, and read as false where it is missing.
void to_json(Json& json, const PartialDeletion& value) {
    json = Json::object();
    json["entries"] = value.entries;
    json["bytes"] = value.bytes;
    if (value.atLeast) {
        json["atLeast"] = true;
    }
}

template <>
PartialDeletion fromJson<PartialDeletion>(const Json& json) {
    json::requireObject(json);
    // Entries come before bytes, as in the struct; both are plain 64-bit counts, so a swap would
    // go unnoticed.
    return PartialDeletion{json::readUInt64(json::require(json, "entries")),
                           json::readUInt64(json::require(json, "bytes")),
                           json::readOptional<bool>(json, "atLeast").value_or(false)};
}

// "partlyDeleted" is an addition of its own beside the status: a reader that does not
// know it still reads the item, as failed with its reason.
void to_json(Json& json, const RemovalItemResult& value) {
    json = Json::object();
    json["originalURL"] = json::writeURL(value.originalURL);
    // The trash and recovery places are written only when there is one, and a reader finds them
    // absent otherwise.
    writeOptionalURL(json, "trashURL", value.trashURL);
    json["status"] = value.status;
    writeOptional(json, "size", value.size);
    writeOptionalURL(json, "recoveryURL", value.recoveryURL);
    writeOptional(json, "partlyDeleted", value.partlyDeleted);
}

template <>
RemovalItemResult fromJson<RemovalItemResult>(const Json& json) {
    json::requireObject(json);
    // The last field has a default in the struct, so dropping its read would still compile and
    // would lose the partial deletion of a failed item.
    return RemovalItemResult{json::readURL(json::require(json, "originalURL")),
                             json::readOptional<URL>(json, "trashURL"),
                             fromJson<RemovalStatus>(json::require(json, "status")),
                             json::readOptional<std::uint64_t>(json, "size"),
                             json::readOptional<URL>(json, "recoveryURL"),
                             json::readOptional<PartialDeletion>(json, "partlyDeleted")};
}

void to_json(Json& json, const RemovalResult& value) {
    json = Json::object();
    json["id"] = json::writeUUID(value.id);
    json["date"] = json::writeDate(value.date);
    // Starting from an array means a removal with no items writes an empty list, which the reader
    // needs because it requires the key.
    Json items = Json::array();
    for (const auto& item : value.items) {
        // Each item is converted by its own to_json, in the order of the vector, and that order is
        // kept in the list.
        items.push_back(item);
    }
    json["items"] = std::move(items);
}

template <>
RemovalResult fromJson<RemovalResult>(const Json& json) {
    json::requireObject(json);
    // The id and date pass through the readers that match the writers above, and the items through
    // the reader of RemovalItemResult.
    return RemovalResult{json::readUUID(json::require(json, "id")),
                         json::readDate(json::require(json, "date")),
                         json::readArray<RemovalItemResult>(json::require(json, "items"))};
}

} // namespace sorvel
