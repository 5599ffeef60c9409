/*
 * Turns the JSON text of an update policy or of its cache entry into values and back, and judges
 * those values. Decoding checks form alone; the limits on schema, builds, version, address,
 * message and expiry are applied by validate, which a cache entry's isUsable repeats after
 * checking its age. Evaluate compares build numbers only and looks at neither expiry nor address,
 * so its answer means something only for a policy already validated.
 */
#include <cmath>

#include <core/model/InternetDate.hpp>
#include <core/update/UpdatePolicy.hpp>

namespace sorvel {

namespace {

// The digits in a version piece are not limited by isVersionText, so this bound is what keeps
// "1.000…" short.
constexpr std::size_t maximumVersionBytes = 64;
constexpr std::size_t maximumMessageBytes = 4'096;

// An infinite expiry would pass `expiresAt > now`, so finiteness has to be asked separately.
bool isFinite(Date date) {
    return std::isfinite(std::chrono::duration<double>(date.time_since_epoch()).count());
}

// One to three dot-separated pieces of ASCII digits, none empty.
bool isVersionText(std::string_view version) {
    std::size_t pieces = 1;
    std::size_t pieceLength = 0;
    for (const char c : version) {
        if (c == '.') {
            if (pieceLength == 0) {
                return false;
            }
            ++pieces;
            pieceLength = 0;
        } else if (c >= '0' && c <= '9') {
            ++pieceLength;
        } else {
            return false;
        }
    }
    return pieceLength > 0 && pieces <= 3;
}

Date readInternetDate(const Json& json) {
    const std::optional<Date> date = InternetDate::parse(json::readString(json));
    if (!date) {
        throw DecodingError("Ожидалась дата в форме RFC 3339");
    }
    return *date;
}

} // namespace

void UpdatePolicy::validate(Date now) const {
    const bool valid = schemaVersion == 1 && minimumBuild >= 1 && latestBuild >= minimumBuild &&
                       isVersionText(latestVersion) && latestVersion.size() <= maximumVersionBytes &&
                       isSecureURL(updateURL) && (!message || message->size() <= maximumMessageBytes) &&
                       isFinite(expiresAt) && isFinite(now) && expiresAt > now;
    if (!valid) {
        throw UpdatePolicyError::invalidPolicy();
    }
}

// With minimum 10 and latest 12, build 9 is required to update, 10 and 11 are recommended to, 12
// and later get none. Numbers that make no sense also give none, so they never block a running
// build.
UpdateRequirement UpdatePolicy::evaluate(std::int64_t currentBuild) const {
    if (currentBuild <= 0 || minimumBuild <= 0 || latestBuild < minimumBuild) {
        return UpdateRequirement::none;
    }
    if (currentBuild < minimumBuild) {
        return UpdateRequirement::required;
    }
    if (currentBuild < latestBuild) {
        return UpdateRequirement::recommended;
    }
    return UpdateRequirement::none;
}

bool UpdatePolicy::isSecureURL(const URL& url) {
    // The URL type keeps its scheme in lower case already.
    return url.scheme() == "https" && url.host() && !url.host()->empty() && !url.user() && !url.password();
}

bool CachedUpdatePolicy::isUsable(Date now) const {
    const double age = std::chrono::duration<double>(now - fetchedAt).count();
    // Finiteness comes first since NaN would slip past both comparisons. A negative age means the
    // clock now stands before the fetch; an age of exactly 86400 seconds is already too old.
    if (!std::isfinite(age) || age < 0 || age >= std::chrono::duration<double>(maximumAge).count()) {
        return false;
    }
    try {
        // A policy fetched an hour ago may have expired since.
        policy.validate(now);
    } catch (const UpdatePolicyError&) {
        return false;
    }
    return true;
}

template <>
UpdatePolicy fromJson<UpdatePolicy>(const Json& json) {
    const Json& object = json::requireObject(json);
    std::optional<std::string> message;
    if (const Json* value = json::optional(object, "message")) {
        message = json::readString(*value);
    }
    return UpdatePolicy{
        .schemaVersion = json::readInt64(json::require(object, "schemaVersion")),
        .minimumBuild = json::readInt64(json::require(object, "minimumBuild")),
        .latestBuild = json::readInt64(json::require(object, "latestBuild")),
        .latestVersion = json::readString(json::require(object, "latestVersion")),
        .updateURL = json::readURL(json::require(object, "updateURL")),
        .message = std::move(message),
        .expiresAt = readInternetDate(json::require(object, "expiresAt")),
    };
}

template <>
CachedUpdatePolicy fromJson<CachedUpdatePolicy>(const Json& json) {
    const Json& object = json::requireObject(json);
    return CachedUpdatePolicy{
        .policy = fromJson<UpdatePolicy>(json::require(object, "policy")),
        .fetchedAt = readInternetDate(json::require(object, "fetchedAt")),
    };
}

Json toJson(const UpdatePolicy& policy) {
    Json json = Json::object();
    json["schemaVersion"] = policy.schemaVersion;
    json["minimumBuild"] = policy.minimumBuild;
    json["latestBuild"] = policy.latestBuild;
    json["latestVersion"] = policy.latestVersion;
    json["updateURL"] = json::writeURL(policy.updateURL);
    if (policy.message) {
        json["message"] = *policy.message;
    }
    json["expiresAt"] = InternetDate::format(policy.expiresAt);
    return json;
}

Json toJson(const CachedUpdatePolicy& entry) {
    Json json = Json::object();
    json["policy"] = toJson(entry.policy);
    json["fetchedAt"] = InternetDate::format(entry.fetchedAt);
    return json;
}

namespace UpdatePolicyDocument {

// The result is not yet validated: a schemaVersion of 2 decodes without error.
UpdatePolicy decode(std::string_view bytes) {
    return fromJson<UpdatePolicy>(json::parse(bytes));
}

CachedUpdatePolicy decodeCached(std::string_view bytes) {
    return fromJson<CachedUpdatePolicy>(json::parse(bytes));
}

} // namespace UpdatePolicyDocument

} // namespace sorvel
