/*
 * Builds sample update policies around one fixed clock and turns them into JSON text, so a test
 * names the fields it cares about and keeps the defaults for the rest.
 */
#pragma once

// Policy documents for the update tests.

#include <chrono>
#include <string>

#include <core/model/InternetDate.hpp>
#include <core/update/UpdatePolicy.hpp>

namespace sorvel::test {

inline Date updateTestNow() {
    return *InternetDate::parse("2025-06-01T00:00:00Z");
}

// With the defaults the policy expires 30 days after the fixed clock, at 2025-07-01T00:00:00Z.
inline UpdatePolicy updatePolicy(std::int64_t minimumBuild = 10, std::int64_t latestBuild = 12,
                                 std::string latestVersion = "3.1",
                                 Date expiresAt = updateTestNow() + std::chrono::hours(24 * 30)) {
    return UpdatePolicy{
        .schemaVersion = 1,
        .minimumBuild = minimumBuild,
        .latestBuild = latestBuild,
        .latestVersion = std::move(latestVersion),
        .updateURL = *URL::parse("https://example.com/download"),
        .message = std::nullopt,
        .expiresAt = expiresAt,
    };
}

inline std::string policyDocument(const UpdatePolicy& policy) {
    return toJson(policy).dump();
}

} // namespace sorvel::test
