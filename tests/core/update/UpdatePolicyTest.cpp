#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <core/model/InternetDate.hpp>
#include <core/update/UpdatePolicy.hpp>

namespace sorvel::update_policy_test {
namespace {

using namespace std::chrono_literals;

Date at(std::string_view text) {
    const std::optional<Date> date = InternetDate::parse(text);
    if (!date) {
        throw std::invalid_argument(std::string(text));
    }
    return *date;
}

const Date now = at("2025-06-01T00:00:00Z");

UpdatePolicy validPolicy() {
    return UpdatePolicy{
        .schemaVersion = 1,
        .minimumBuild = 10,
        .latestBuild = 12,
        .latestVersion = "2.4.1",
        .updateURL = *URL::parse("https://example.com/download"),
        .message = std::nullopt,
        .expiresAt = now + 24h * 30,
    };
}

bool isValid(const UpdatePolicy& policy, Date when = now) {
    try {
        policy.validate(when);
        return true;
    } catch (const UpdatePolicyError& error) {
        EXPECT_EQ(error.kind(), UpdatePolicyError::Kind::invalidPolicy);
        return false;
    }
}

TEST(InternetDate, ReadsOnlyTheStrictFormAndWritesUtcWholeSeconds) {
    struct Case {
        std::string_view text;
        std::optional<std::int64_t> unixSeconds;
    };
    const Case cases[] = {
        {"2025-06-01T00:00:00Z", 1748736000},
        {"2025-06-01T03:00:00+03:00", 1748736000},
        {"2025-05-31T19:30:00-04:30", 1748736000},
        {"1970-01-01T00:00:00Z", 0},
        {"1969-12-31T23:59:59Z", -1},
        {"2024-02-29T12:00:00Z", 1709208000},
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"2025-04-31T00:00:00Z", std::nullopt},
        {"2025-13-01T00:00:00Z", std::nullopt},
        {"2025-00-01T00:00:00Z", std::nullopt},
        {"2025-06-01T24:00:00Z", std::nullopt},
        {"2025-06-01T23:60:00Z", std::nullopt},
        {"2025-06-01T23:59:60Z", std::nullopt},
        {"2025-06-01T00:00:00.5Z", std::nullopt},
        {"2025-06-01t00:00:00Z", std::nullopt},
        {"2025-06-01T00:00:00z", std::nullopt},
        {"2025-06-01 00:00:00Z", std::nullopt},
        {"2025-06-01T00:00:00", std::nullopt},
        {"2025-06-01T00:00:00+0300", std::nullopt},
        {"2025-06-01T00:00:00+24:00", std::nullopt},
        {"2025-06-01T00:00:00+03:60", std::nullopt},
        {"2025-6-01T00:00:00Z", std::nullopt},
        {"+025-06-01T00:00:00Z", std::nullopt},
        {" 2025-06-01T00:00:00Z", std::nullopt},
        {"2025-06-01T00:00:00Z ", std::nullopt},
        {"", std::nullopt},
        // A date holds 1677-09-21 to 2262-04-11; beyond is refused, not overflowed.
        {"2262-04-11T00:00:00Z", 9223286400},
        {"2262-04-12T00:00:00Z", std::nullopt},
        {"1677-09-22T00:00:00Z", -9223286400},
        {"1677-09-20T00:00:00Z", std::nullopt},
        {"1015-01-01T00:00:00Z", std::nullopt},
        {"0000-01-01T00:00:00+23:59", std::nullopt},
        {"9999-12-31T23:59:59-23:59", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<Date> date = InternetDate::parse(c.text);
        if (!c.unixSeconds) {
            EXPECT_FALSE(date.has_value()) << c.text;
            continue;
        }
        ASSERT_TRUE(date.has_value()) << c.text;
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(date->time_since_epoch()).count(), *c.unixSeconds)
            << c.text;
    }
    EXPECT_EQ(InternetDate::format(at("2025-06-01T03:00:00+03:00")), "2025-06-01T00:00:00Z");
    EXPECT_EQ(InternetDate::format(at("2025-06-01T00:00:00Z") + 999ms), "2025-06-01T00:00:00Z");
    EXPECT_EQ(InternetDate::format(at("1969-12-31T23:59:59Z") + 500ms), "1969-12-31T23:59:59Z");
}

TEST(UpdatePolicy, LatestVersionRules) {
    const std::pair<std::string, bool> cases[] = {
        {"7", true},
        {"1.0", true},
        {"10.20.30", true},
        {"007.0", true},
        {std::string(64, '1'), true},
        {"1.2.3.4", false},
        {"1..2", false},
        {".1", false},
        {"1.", false},
        {"", false},
        {"a1.0", false},
        {"1.0-beta", false},
        {"1.a", false},
        {"١.٢", false},
        {"1 .2", false},
        {std::string(65, '1'), false},
    };
    for (const auto& [version, valid] : cases) {
        UpdatePolicy policy = validPolicy();
        policy.latestVersion = version;
        EXPECT_EQ(isValid(policy), valid) << version;
    }
}

TEST(UpdatePolicy, BuildMessageUrlAndExpiryRules) {
    struct Case {
        const char* name;
        void (*change)(UpdatePolicy&);
        bool valid;
    };
    const Case cases[] = {
        {"valid as built", [](UpdatePolicy&) {}, true},
        {"schema 2", [](UpdatePolicy& p) { p.schemaVersion = 2; }, false},
        {"schema 0", [](UpdatePolicy& p) { p.schemaVersion = 0; }, false},
        {"latest equals minimum", [](UpdatePolicy& p) { p.latestBuild = p.minimumBuild; }, true},
        {"latest below minimum", [](UpdatePolicy& p) { p.latestBuild = p.minimumBuild - 1; }, false},
        {"minimum 0 with latest positive", [](UpdatePolicy& p) { p.minimumBuild = 0; }, false},
        {"minimum negative", [](UpdatePolicy& p) { p.minimumBuild = -3; }, false},
        {"message of 4096 bytes", [](UpdatePolicy& p) { p.message = std::string(4096, 'x'); }, true},
        {"message of 4097 bytes", [](UpdatePolicy& p) { p.message = std::string(4097, 'x'); }, false},
        {"Cyrillic message of 2049 letters",
         [](UpdatePolicy& p) {
             std::string text;
             for (int i = 0; i < 2049; ++i) {
                 text += "ж";
             }
             p.message = text;
         },
         false},
        {"empty message", [](UpdatePolicy& p) { p.message = ""; }, true},
        {"http page", [](UpdatePolicy& p) { p.updateURL = *URL::parse("http://example.com/"); }, false},
        {"expires now", [](UpdatePolicy& p) { p.expiresAt = now; }, false},
        {"expires a second later", [](UpdatePolicy& p) { p.expiresAt = now + 1s; }, true},
        {"expired", [](UpdatePolicy& p) { p.expiresAt = now - 1s; }, false},
    };
    for (const Case& c : cases) {
        UpdatePolicy policy = validPolicy();
        c.change(policy);
        EXPECT_EQ(isValid(policy), c.valid) << c.name;
    }
}

TEST(UpdatePolicy, SecureUrls) {
    const std::pair<const char*, bool> cases[] = {
        {"https://example.com/policy.json", true},
        {"HTTPS://example.com/policy.json", true},
        {"https://example.com:8443/p", true},
        {"http://example.com/policy.json", false},
        {"https://user@example.com/policy.json", false},
        {"https://user:secret@example.com/policy.json", false},
        {"https://:secret@example.com/policy.json", false},
        {"https:///policy.json", false},
        {"https:policy.json", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/", false},
    };
    for (const auto& [text, secure] : cases) {
        const std::optional<URL> url = URL::parse(text);
        ASSERT_TRUE(url.has_value()) << text;
        EXPECT_EQ(UpdatePolicy::isSecureURL(*url), secure) << text;
    }
    EXPECT_EQ(URL::parse("https://us%65r:pa%3Ass@example.com/")->user(), "user");
    EXPECT_EQ(URL::parse("https://us%65r:pa%3Ass@example.com/")->password(), "pa:ss");
    EXPECT_EQ(URL::parse("https://user@example.com/")->absoluteString(), "https://user@example.com/");
}

TEST(UpdatePolicy, RequirementForEachBuild) {
    UpdatePolicy policy = validPolicy();
    const std::pair<std::int64_t, UpdateRequirement> cases[] = {
        {9, UpdateRequirement::required},     {10, UpdateRequirement::recommended},
        {11, UpdateRequirement::recommended}, {12, UpdateRequirement::none},
        {13, UpdateRequirement::none},        {0, UpdateRequirement::none},
        {-5, UpdateRequirement::none},
    };
    for (const auto& [build, requirement] : cases) {
        EXPECT_EQ(policy.evaluate(build), requirement) << build;
    }
    policy.minimumBuild = 8;
    policy.latestBuild = 5;
    for (const std::int64_t build : {1, 5, 6, 8, 9, 100}) {
        EXPECT_EQ(policy.evaluate(build), UpdateRequirement::none) << build;
    }
    policy.minimumBuild = 0;
    policy.latestBuild = 5;
    EXPECT_EQ(policy.evaluate(1), UpdateRequirement::none);
}

TEST(CachedUpdatePolicy, UsableForLessThanADayWhileValid) {
    const CachedUpdatePolicy entry{.policy = validPolicy(), .fetchedAt = now};
    EXPECT_TRUE(entry.isUsable(now));
    EXPECT_TRUE(entry.isUsable(now + 86'399'900ms));
    EXPECT_FALSE(entry.isUsable(now + 86'400s));
    EXPECT_FALSE(entry.isUsable(now - 1s));
    CachedUpdatePolicy expired = entry;
    expired.policy.expiresAt = now + 1h;
    EXPECT_TRUE(expired.isUsable(now + 59min));
    EXPECT_FALSE(expired.isUsable(now + 1h));
    EXPECT_FALSE(expired.isUsable(now + 2h));
}

TEST(UpdatePolicyDocument, DecodesTheDocumentForm) {
    const std::string base =
        R"("schemaVersion":1,"minimumBuild":10,"latestBuild":12,"latestVersion":"2.4.1",)"
        R"("updateURL":"https://example.com/download")";
    const std::string expires = R"(,"expiresAt":"2025-07-01T00:00:00Z")";
    struct Case {
        const char* name;
        std::string text;
        bool decodes;
    };
    const Case cases[] = {
        {"complete", "{" + base + expires + "}", true},
        {"extra key", "{" + base + expires + R"(,"colour":"red"})", true},
        {"null message", "{" + base + expires + R"(,"message":null})", true},
        {"message", "{" + base + expires + R"(,"message":"Обновитесь"})", true},
        {"offset date", "{" + base + R"(,"expiresAt":"2025-07-01T03:00:00+03:00"})", true},
        {"integral float build", "{" + base + expires + R"(,"minimumBuild":10.0})", true},
        {"no expiresAt", "{" + base + "}", false},
        {"number message", "{" + base + expires + R"(,"message":5})", false},
        {"fraction build", "{" + base + expires + R"(,"minimumBuild":10.5})", false},
        {"text build", "{" + base + expires + R"(,"latestBuild":"12"})", false},
        {"build beyond 64 bits", "{" + base + expires + R"(,"latestBuild":9223372036854775808})", false},
        {"url not parsable", "{" + base + expires + R"(,"updateURL":"not a url"})", false},
        {"numeric date", "{" + base + R"(,"expiresAt":770000000})", false},
        {"fraction date", "{" + base + R"(,"expiresAt":"2025-07-01T00:00:00.25Z"})", false},
        {"array", "[]", false},
        {"not JSON", "<html>", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        if (c.decodes) {
            EXPECT_NO_THROW(UpdatePolicyDocument::decode(c.text)) << c.name;
        } else {
            EXPECT_THROW(UpdatePolicyDocument::decode(c.text), DecodingError) << c.name;
        }
    }
    const UpdatePolicy policy = UpdatePolicyDocument::decode("{" + base + expires + R"(,"message":null})");
    EXPECT_EQ(policy.message, std::nullopt);
    EXPECT_EQ(policy.expiresAt, at("2025-07-01T00:00:00Z"));
}

TEST(UpdatePolicyDocument, CacheEntryRoundTripsInWholeSeconds) {
    CachedUpdatePolicy entry{.policy = validPolicy(), .fetchedAt = now + 1500ms};
    entry.policy.expiresAt += 250ms;
    const std::string text = toJson(entry).dump();
    EXPECT_EQ(text.find("message"), std::string::npos) << text;
    const CachedUpdatePolicy read = UpdatePolicyDocument::decodeCached(text);
    EXPECT_EQ(read.fetchedAt, now + 1s);
    EXPECT_EQ(read.policy.expiresAt, validPolicy().expiresAt);
    entry.policy.message = "Новая версия";
    const CachedUpdatePolicy withMessage = UpdatePolicyDocument::decodeCached(toJson(entry).dump());
    EXPECT_EQ(withMessage.policy.message, "Новая версия");
}

} // namespace
} // namespace sorvel::update_policy_test
