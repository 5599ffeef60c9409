// The record's own form: what the helper writes it reads back whole, names that are
// not UTF-8 included, and anything it would not have written is foreign.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/applications/RemovalRecord.hpp>

namespace sorvel::removal_record_test {
namespace {

// Pins the text form of a removal record from both sides. One sample record is encoded and decoded
// back, and its text is compared byte for byte with a literal; the same text, damaged in one way
// per case, must then be refused with a single message. The sample's numbers differ from line to
// line, so a field written in the wrong place shows up in the literal. The first number of each
// identity and the one after an entry's identity have no place in the text, so they stay 0 here
// for the record to compare equal after decoding.
RemovalRecord sample() {
    RemovalRecord record{FileIdentity{0, 2, FileKind::directory},
                         FileIdentity{0, 3, FileKind::directory},
                         501,
                         "Evil.app",
                         "org.example.evil",
                         {}};
    record.entries.emplace("Contents", RemovalRecordEntry{{0, 4, FileKind::directory}, 0, 501, 3});
    // The byte e9 alone is not valid UTF-8; hexadecimal carries it through unchanged, as the final
    // e9 of its entry line.
    record.entries.emplace("Contents/caf\xe9", RemovalRecordEntry{{0, 5, FileKind::file}, 0, 0, 2});
    record.entries.emplace("Contents/current", RemovalRecordEntry{{0, 6, FileKind::symbolicLink}, 0, 501, 1});
    return record;
}

// A text that decodes gives "accepted", which matches no refusal. Any other exception type escapes
// and fails the test.
std::string refusalOf(const std::string& text) {
    try {
        static_cast<void>(RemovalRecordFile::decode(text));
    } catch (const PrivilegedRemovalError& error) {
        return error.what();
    }
    return "accepted";
}

// `text` with its first `from` replaced by `to`.
std::string replacing(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    // A missing `from` is reported but does not stop the test; the unchanged text then decodes, so
    // its case fails too.
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(RemovalRecordTest, ReadsBackWhatItWrote) {
    const RemovalRecord record = sample();
    const std::string text = RemovalRecordFile::encode(record);
    EXPECT_EQ(RemovalRecordFile::decode(text), record);
    // The round trip alone would still pass if writer and reader changed together; the literal
    // catches that.
    EXPECT_EQ(text, "sorvel-removal-record 1\n"
                    "folder 2\n"
                    "item 3 501\n"
                    "name 4576696c2e617070\n"
                    "owner 6f72672e6578616d706c652e6576696c\n"
                    "entry 4 d 501 3 436f6e74656e7473\n"
                    "entry 5 f 0 2 436f6e74656e74732f636166e9\n"
                    "entry 6 l 501 1 436f6e74656e74732f63757272656e74\n"
                    "end\n");
}

TEST(RemovalRecordTest, AnythingTheHelperWouldNotHaveWrittenIsForeign) {
    const std::string written = RemovalRecordFile::encode(sample());
    // Replacing "436f6e74656e7473\n" hits only the "Contents" entry, since longer paths go on with
    // 2f instead of the newline. The repeated path comes with a new number, 9, so only the path is
    // a duplicate. 4294967296 is 2^32, one past the largest 32-bit owner.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"nothing", ""},
        {"cut before its end", written.substr(0, written.size() - 4)},
        {"cut inside a line", written.substr(0, written.find("entry 6") + 3)},
        {"another version", replacing(written, "record 1", "record 2")},
        {"lines in another order", replacing(written, "folder 2\nitem 3 501", "item 3 501\nfolder 2")},
        {"a field too many", replacing(written, "folder 2", "folder 2 7")},
        {"a field too few", replacing(written, "item 3 501", "item 3")},
        {"two spaces", replacing(written, "folder 2", "folder  2")},
        {"a number with a sign", replacing(written, "folder 2", "folder +2")},
        {"a number with a leading zero", replacing(written, "folder 2", "folder 02")},
        {"an owner past 32 bits", replacing(written, "item 3 501", "item 3 4294967296")},
        {"a name in odd hexadecimal", replacing(written, "name 4576696c2e617070", "name 4")},
        {"a name in capital hexadecimal", replacing(written, "name 4576696c2e617070", "name 4A")},
        {"a name with a slash", replacing(written, "name 4576696c2e617070", "name 612f62")},
        {"the name ..", replacing(written, "name 4576696c2e617070", "name 2e2e")},
        {"an unknown kind", replacing(written, "entry 4 d", "entry 4 p")},
        {"a path going up", replacing(written, "436f6e74656e7473\n", "2e2e2f61\n")},
        {"a path with an empty step", replacing(written, "436f6e74656e7473\n", "612f2f62\n")},
        {"a path from the root", replacing(written, "436f6e74656e7473\n", "2f61\n")},
        {"one path twice", replacing(written, "end\n", "entry 9 d 501 3 436f6e74656e7473\nend\n")},
        {"a line of something else", replacing(written, "end\n", "note 1\nend\n")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(refusalOf(c.text), RemovalRecordFile::foreignRecord) << c.name;
    }
}

} // namespace
} // namespace sorvel::removal_record_test
