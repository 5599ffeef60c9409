// The record's own form: what the helper writes it reads back whole, names that are
// not UTF-8 included, and anything it would not have written is foreign.

#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <privileged/RemovalRecord.hpp>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/Json.hpp>

namespace sorvel::removal_record_test {
namespace {

// A record with a directory, a file and a symbolic link among its entries, so that the round trip
// covers all three kinds. Both tests start from it, and the second edits its entries by index, so
// it needs at least two of them.
RemovalRecord sample() {
    RemovalRecord record{FileIdentity{1, 2, FileKind::directory},
                         FileIdentity{1, 3, FileKind::directory},
                         501,
                         "Evil.app",
                         "org.example.evil",
                         {}};
    record.entries.emplace("Contents", RemovalRecordEntry{{1, 4, FileKind::directory}, 7, 501, 3});
    // The byte E9 at the end is not valid UTF-8 by itself, so this path survives only if names are
    // not stored as plain JSON text.
    record.entries.emplace("Contents/caf\xe9", RemovalRecordEntry{{1, 5, FileKind::file}, 7, 0, 2});
    record.entries.emplace("Contents/current", RemovalRecordEntry{{1, 6, FileKind::symbolicLink}, 7, 501, 1});
    return record;
}

// Turns the result of decoding into text that a table can compare. Only PrivilegedRemovalError is
// caught, so a JSON library exception leaking out of decode fails the test instead of passing for
// a refusal.
std::string refusalOf(const std::string& text) {
    try {
        static_cast<void>(RemovalRecordFile::decode(text));
    } catch (const PrivilegedRemovalError& error) {
        return error.what();
    }
    return "accepted";
}

TEST(RemovalRecordTest, ReadsBackWhatItWrote) {
    const RemovalRecord record = sample();
    EXPECT_EQ(RemovalRecordFile::decode(RemovalRecordFile::encode(record)), record);
}

TEST(RemovalRecordTest, AnythingTheHelperWouldNotHaveWrittenIsForeign) {
    const Json written = json::parse(RemovalRecordFile::encode(sample()));
    // Each change works on a fresh copy of a valid record, so the one edit is the only reason for
    // the refusal.
    const auto changed = [&](const std::function<void(Json&)>& change) {
        Json copy = written;
        change(copy);
        return json::serialize(copy);
    };
    // Names and paths are stored as lower-case hexadecimal, two digits a byte: "612f62" is "a/b",
    // "2e2e2f61" is "../a", "612f2f62" is "a//b" and "2f61" is "/a". The owner 4294967296 is 2^32,
    // one more than 32 bits can hold.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"not JSON", "{\"version\":1,"},
        {"another version", changed([](Json& j) { j["version"] = 2; })},
        {"no entries", changed([](Json& j) { j.erase("entries"); })},
        {"a name in odd hexadecimal", changed([](Json& j) { j["bundleName"] = "4"; })},
        {"a name in capital hexadecimal", changed([](Json& j) { j["bundleName"] = "4A"; })},
        {"a name with a slash", changed([](Json& j) { j["bundleName"] = "612f62"; })},
        {"the name ..", changed([](Json& j) { j["bundleName"] = "2e2e"; })},
        {"an owner past 32 bits", changed([](Json& j) { j["itemOwner"] = 4294967296ULL; })},
        {"an item that is no folder", changed([](Json& j) { j["item"]["kind"] = "file"; })},
        {"a path going up", changed([](Json& j) { j["entries"][0]["path"] = "2e2e2f61"; })},
        {"a path with an empty step", changed([](Json& j) { j["entries"][0]["path"] = "612f2f62"; })},
        {"a path from the root", changed([](Json& j) { j["entries"][0]["path"] = "2f61"; })},
        {"one path twice", changed([](Json& j) { j["entries"].push_back(j["entries"][0]); })},
        {"an entry without links", changed([](Json& j) { j["entries"][1].erase("links"); })},
    };
    for (const auto& c : cases) {
        // All the rows expect the same text, so the row's name is what tells which one failed.
        EXPECT_EQ(refusalOf(c.text), RemovalRecordFile::foreignRecord) << c.name;
    }
}

} // namespace
} // namespace sorvel::removal_record_test
