#include <chrono>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include <core/model/Json.hpp>
#include <core/model/JsonObjects.hpp>
#include <support/ThreadTime.hpp>

namespace sorvel::json_test {
namespace {

// The library's own reading of the same text: what every stored file was read as so
// far, and what the linear reading must still give.
Json libraryReading(std::string_view text) {
    return Json::parse(text.begin(), text.end());
}

TEST(JsonParse, GivesTheLibrarysDocumentKeysInFileOrder) {
    const char* const documents[] = {
        R"({"b":1,"a":2,"c":{"z":[1,{"y":null,"x":true}],"w":"v"}})",
        R"([{"k":1},{},[],"\u00e9\ud83d\ude00",-0,1e308,18446744073709551615,-9223372036854775808])",
        // A repeated key keeps its first place and its last value, in a small
        // object and in one large enough for the hash table.
        R"({"a":1,"b":2,"a":3})",
        R"({"k0":0,"k1":1,"k2":2,"k3":3,"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,"k3":{"n":1},"k0":[]})",
        R"({"a":{"x":1},"a":{"y":2}})",
        "\xEF\xBB\xBF{\"bom\":1}",
        " \n\t{ \"spaced\" : [ 1 , 2 ] } \n",
        "7",
        "\"text\"",
    };
    for (const char* text : documents) {
        const Json read = json::parse(text);
        EXPECT_EQ(read, libraryReading(text)) << text;
        EXPECT_EQ(json::serialize(read), json::serialize(libraryReading(text))) << text;
    }
    EXPECT_EQ(json::serialize(json::parse(R"({"b":1,"a":2,"b":3})")), R"({"b":3,"a":2})");
}

TEST(JsonParse, RefusesWhatTheLibraryRefuses) {
    const char* const texts[] = {
        "",           "{",        "[1,]", "{\"a\":1,}", "{\"a\" 1}",   "nul",      "[1] [2]",
        "{\"a\":1}x", "\"\xFF\"", "01",   "[1e999999]", "\"\\ud800\"", "// c\n{}",
    };
    for (const char* text : texts) {
        EXPECT_THROW(libraryReading(text), nlohmann::json::exception) << text;
        try {
            static_cast<void>(json::parse(text));
            ADD_FAILURE() << "read " << text;
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), "Данные не являются корректным JSON") << text;
        }
    }
}

// Reading a large object: the library's ordered object searched the keys before each
// new one, about 30 s for 90,000 keys. The bound, on the thread's CPU time so that a
// busy machine does not count, is far above the linear reading's (under 0.5 s in a
// debug build) and far below the quadratic one's.
TEST(JsonParse, AnObjectOfManyKeysIsReadInLinearTime) {
    constexpr int keys = 60'000;
    std::string text = "{";
    for (int index = 0; index < keys; ++index) {
        text += (index == 0 ? "\"k" : ",\"k") + std::to_string(index) + "\":" + std::to_string(index);
    }
    text += "}";
    const auto started = test::threadTime();
    const Json read = json::parse(text);
    const auto elapsed = test::threadTime() - started;
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    ASSERT_EQ(read.size(), static_cast<std::size_t>(keys));
    EXPECT_EQ(read.begin().key(), "k0");
    EXPECT_EQ((--read.end()).key(), "k" + std::to_string(keys - 1));
}

TEST(JsonObjectOf, WritesAMapInItsOrder) {
    EXPECT_EQ(json::serialize(json::objectOf(std::map<std::string, int>{{"b", 2}, {"a", 1}})),
              R"({"a":1,"b":2})");
    EXPECT_EQ(json::serialize(json::objectOf(std::map<std::string, int>{})), "{}");
}

} // namespace
} // namespace sorvel::json_test
