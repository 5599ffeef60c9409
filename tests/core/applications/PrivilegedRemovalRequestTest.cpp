#include <gtest/gtest.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/SorvelProductIdentity.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <support/PolicyFixtures.hpp>

namespace sorvel::privileged_removal_request_test {
namespace {

PrivilegedRemovalRequest sampleRequest() {
    FileCandidate item{"/Applications/Tool.app",
                       URL::fileURL("/Applications/Tool.app", true),
                       "Tool",
                       "org.example.tool",
                       FileCategory::application,
                       4096,
                       false,
                       CandidateEligibility::confirmed(),
                       OwnershipEvidence::applicationBundle("org.example.tool"),
                       FileIdentity{64769, 1234, FileKind::directory}};
    return PrivilegedRemovalRequest{
        std::move(item),
        {{"/", FileIdentity{64769, 2, FileKind::directory}},
         {"/Applications", FileIdentity{64769, 77, FileKind::directory}},
         {"/Applications/Tool.app", FileIdentity{64769, 1234, FileKind::directory}}},
        4294967295u};
}

TEST(PrivilegedRemovalRequestTest, RoundTrip) {
    const PrivilegedRemovalRequest request = sampleRequest();
    const std::string text = serializePrivilegedRemovalRequest(request);
    const PrivilegedRemovalRequest decoded = parsePrivilegedRemovalRequest(text);
    EXPECT_EQ(decoded.item.id, request.item.id);
    EXPECT_EQ(decoded.item.url, request.item.url);
    EXPECT_EQ(decoded.item.evidence, request.item.evidence);
    EXPECT_EQ(decoded.item.identity, request.item.identity);
    EXPECT_EQ(decoded.item.size, request.item.size);
    EXPECT_EQ(decoded.ancestors, request.ancestors);
    EXPECT_EQ(decoded.userID, request.userID);
    const Json json = json::parse(text);
    EXPECT_EQ(json.size(), 3u);
    EXPECT_TRUE(json.contains("item") && json.contains("ancestors") && json.contains("userID"));
}

TEST(PrivilegedRemovalRequestTest, DecodingIsStrictAboutTheThreeMembers) {
    struct DecodeCase {
        const char* name;
        std::function<void(Json&)> change;
        bool decodes;
    };
    for (const DecodeCase& c : std::vector<DecodeCase>{
             {"unchanged", [](Json&) {}, true},
             {"no userID", [](Json& j) { j.erase("userID"); }, false},
             {"null userID", [](Json& j) { j["userID"] = nullptr; }, false},
             {"userID -1", [](Json& j) { j["userID"] = -1; }, false},
             {"userID 4294967296", [](Json& j) { j["userID"] = 4294967296ull; }, false},
             {"userID 1.5", [](Json& j) { j["userID"] = 1.5; }, false},
             {"userID as text", [](Json& j) { j["userID"] = "501"; }, false},
             {"userID 0", [](Json& j) { j["userID"] = 0; }, true},
             {"UserID instead",
              [](Json& j) {
                  j["UserID"] = j["userID"];
                  j.erase("userID");
              },
              false},
             {"extra member", [](Json& j) { j["note"] = "ignored"; }, true},
             {"empty ancestors", [](Json& j) { j["ancestors"] = Json::object(); }, true},
             {"ancestors a list", [](Json& j) { j["ancestors"] = Json::array(); }, false},
             {"malformed identity",
              [](Json& j) {
                  j["ancestors"]["/"] = Json{{"device", 1}};
              },
              false},
             {"no item", [](Json& j) { j.erase("item"); }, false},
             {"item without url", [](Json& j) { j["item"].erase("url"); }, false},
         }) {
        Json document = encodePrivilegedRemovalRequest(sampleRequest());
        c.change(document);
        if (c.decodes) {
            EXPECT_NO_THROW(decodePrivilegedRemovalRequest(document)) << c.name;
        } else {
            EXPECT_THROW(decodePrivilegedRemovalRequest(document), DecodingError) << c.name;
        }
    }
    EXPECT_TRUE(decodePrivilegedRemovalRequest([] {
                    Json document = encodePrivilegedRemovalRequest(sampleRequest());
                    document["ancestors"] = Json::object();
                    return document;
                }())
                    .ancestors.empty());
    EXPECT_THROW(parsePrivilegedRemovalRequest("[1,2]"), DecodingError);
    EXPECT_THROW(parsePrivilegedRemovalRequest("{"), DecodingError);
}

TEST(PrivilegedRemovalRequestTest, TextThatIsNotUTF8CannotBeSent) {
    PrivilegedRemovalRequest request = sampleRequest();
    request.item.name = "Tool\xff";
    EXPECT_EQ(test::failureOf([&] { serializePrivilegedRemovalRequest(request); }),
              "Имя файла не является текстом UTF-8");
    request = sampleRequest();
    request.ancestors.emplace("/bad\xfe", FileIdentity{});
    EXPECT_THROW(serializePrivilegedRemovalRequest(request), CoreError);
}

TEST(PrivilegedRemovalRequestTest, ErrorTextsAndProductIdentity) {
    EXPECT_STREQ(PrivilegedRemovalError::cancelled().what(),
                 "Удаление отменено при запросе прав администратора");
    EXPECT_STREQ(PrivilegedRemovalError::unavailable("").what(), "");
    EXPECT_STREQ(PrivilegedRemovalError::unsafe("нельзя").what(), "нельзя");
    EXPECT_EQ(PrivilegedRemovalError::failed("x").kind(), PrivilegedRemovalError::Kind::failed);

    namespace identity = SorvelProductIdentity;
    EXPECT_EQ(identity::protectedBundleIdentifiers(),
              (std::set<std::string>{"org.sorvelapp.Sorvel", "org.zeltoapp.Zelto", "org.zelto.app"}));
    EXPECT_TRUE(
        identity::protectedBundleIdentifiers().contains(std::string(identity::fallbackBundleIdentifier)));
    EXPECT_EQ(identity::fallbackBundleIdentifier, identity::primaryBundleIdentifier);
    EXPECT_EQ(defaultOwnBundleIdentifier, identity::fallbackBundleIdentifier);
}

} // namespace
} // namespace sorvel::privileged_removal_request_test
