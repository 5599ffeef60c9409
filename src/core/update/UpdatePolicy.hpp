#pragma once

// The update policy: the small document the publisher serves to say whether the
// running build may go on working, should be updated or must be updated; its rules,
// its requirement for a build, its cached form with the freshness rule, the errors
// of the update subsystem and the two services behind which the fetch and the cache
// live. Plain values without side effects.
//
// JSON: one object with every key but "message"; unknown keys are ignored; the
// integers are signed 64-bit; dates are internet date-times (InternetDate). A
// document that is not of that form throws DecodingError, never UpdatePolicyError.

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <core/model/Date.hpp>
#include <core/model/Json.hpp>
#include <core/model/URL.hpp>
#include <platform/Error.hpp>

namespace sorvel {

enum class UpdateRequirement { none, recommended, required };

// Carries no text meant for the user: the controller shows one fixed text per
// outcome. what() only names the case for a reader of a test failure.
class UpdatePolicyError : public Error {
public:
    enum class Kind { invalidPolicy, invalidEndpoint, invalidResponse, payloadTooLarge };

    static UpdatePolicyError invalidPolicy() {
        return {Kind::invalidPolicy, "Политика обновлений недействительна"};
    }
    static UpdatePolicyError invalidEndpoint() {
        return {Kind::invalidEndpoint, "Адрес политики обновлений небезопасен"};
    }
    static UpdatePolicyError invalidResponse() {
        return {Kind::invalidResponse, "Сервер политики обновлений ответил недопустимо"};
    }
    static UpdatePolicyError payloadTooLarge() {
        return {Kind::payloadTooLarge, "Политика обновлений слишком большая"};
    }

    Kind kind() const noexcept { return m_kind; }
    bool operator==(const UpdatePolicyError& other) const noexcept { return m_kind == other.m_kind; }

private:
    UpdatePolicyError(Kind kind, std::string text) : Error(std::move(text)), m_kind(kind) {}
    Kind m_kind;
};

struct UpdatePolicy {
    // The most a policy document, a cache file or an encoded cache entry may hold.
    static constexpr std::size_t maximumBytes = 65'536;

    std::int64_t schemaVersion;
    std::int64_t minimumBuild;
    std::int64_t latestBuild;
    std::string latestVersion;
    URL updateURL;
    std::optional<std::string> message;
    Date expiresAt;

    // Throws UpdatePolicyError::invalidPolicy at the first rule that fails.
    void validate(Date now) const;
    UpdateRequirement evaluate(std::int64_t currentBuild) const;
    // https in any case, a non-empty host, no user name and no password.
    static bool isSecureURL(const URL& url);

    bool operator==(const UpdatePolicy&) const = default;
};

struct CachedUpdatePolicy {
    // How long a fetched policy is trusted.
    static constexpr std::chrono::seconds maximumAge{86'400};

    UpdatePolicy policy;
    Date fetchedAt;

    // Fetched no later than `now` and less than a day before it, and still valid.
    bool isUsable(Date now) const;

    bool operator==(const CachedUpdatePolicy&) const = default;
};

template <>
UpdatePolicy fromJson<UpdatePolicy>(const Json& json);
template <>
CachedUpdatePolicy fromJson<CachedUpdatePolicy>(const Json& json);
// Dates written in UTC and whole seconds, an absent message left out.
Json toJson(const UpdatePolicy& policy);
Json toJson(const CachedUpdatePolicy& entry);

namespace UpdatePolicyDocument {
// The JSON text of a document or of a cache entry; anything else is DecodingError.
UpdatePolicy decode(std::string_view bytes);
CachedUpdatePolicy decodeCached(std::string_view bytes);
} // namespace UpdatePolicyDocument

// The network fetch. The result is already valid at the fetcher's own clock. A stop
// request ends a running fetch early with an error.
class UpdatePolicyFetching {
public:
    virtual ~UpdatePolicyFetching() = default;
    virtual UpdatePolicy fetch(std::stop_token stop) = 0;
};

// The file cache of the last good policy. One call at a time.
class UpdatePolicyCaching {
public:
    virtual ~UpdatePolicyCaching() = default;
    // No value when nothing is stored.
    virtual std::optional<CachedUpdatePolicy> load() = 0;
    virtual void save(const CachedUpdatePolicy& entry) = 0;
};

} // namespace sorvel
