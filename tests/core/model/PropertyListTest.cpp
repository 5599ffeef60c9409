/*
 * Checks the property list reader: which bytes it accepts, which kind of error it throws for the
 * rest, and what the typed lookups give for a value of another type. Input goes in from memory
 * through parseDictionary, or from an open descriptor through readBounded and readDictionary. A
 * refusal is a thrown PropertyListError, which failureKind turns into a kind that a test can
 * compare. A value of the wrong type is no refusal: the list still parses, contains still finds
 * the key, and only the typed lookup comes back empty.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <core/model/PropertyList.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::property_list_test {
namespace {

using test::TemporaryFolder;

class PropertyListTest : public test::LeakCheckedTest {};

// A failed open is not reported here: the -1 goes into the UniqueFd as it is, so each caller
// writes the file first.
UniqueFd openFile(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

// Gives the kind of the error that parsing throws. An exception of another type passes through and
// fails the calling test.
PropertyListError::Kind failureKind(std::string_view bytes) {
    try {
        PropertyList::parseDictionary(bytes);
    } catch (const PropertyListError& error) {
        return error.kind();
    }
    // ADD_FAILURE and not FAIL, because FAIL returns without a value and is allowed only in a void
    // function.
    ADD_FAILURE() << "parsed: " << bytes;
    // Only fills the return value. A caller expecting malformed would find its comparison true, so
    // the failure recorded above is what fails the test.
    return PropertyListError::Kind::malformed;
}

TEST_F(PropertyListTest, XMLAndBinaryFormsReadAlike) {
    // The binary form is made with this tool, so without it there is nothing to compare the XML
    // with.
    if (!test::hasPlistutil()) {
        GTEST_SKIP() << "plistutil is not installed";
    }
    TemporaryFolder folder;
    const std::string xml =
        test::xmlPlist({{"CFBundleIdentifier", "org.example.Tool"}, {"CFBundleName", "Тул"}});
    // Both forms must pass the same lookups, the Cyrillic value included, so a difference in
    // decoding shows in one of the two rounds.
    for (const std::string& bytes : {xml, test::binaryPlist(folder, xml)}) {
        const PropertyListDictionary dictionary = PropertyList::parseDictionary(bytes);
        EXPECT_EQ(dictionary.string("CFBundleIdentifier"), "org.example.Tool");
        EXPECT_EQ(dictionary.string("CFBundleName"), "Тул");
        EXPECT_FALSE(dictionary.string("CFBundleDisplayName"));
        EXPECT_FALSE(dictionary.contains("CFBundleDisplayName"));
    }
    // Guards the loop above: had the conversion handed back XML, both rounds would have read the
    // same form and proved nothing about the binary one.
    EXPECT_TRUE(test::binaryPlist(folder, xml).starts_with("bplist00"));
}

// Written by hand: a dictionary of one entry whose key is the UTF-16 string
// "CFBund\0leID". libplist asserts on such a key while walking the dictionary and
// would end the whole program; the reader refuses the list as corrupt instead.
TEST_F(PropertyListTest, AUTF16KeyHoldingNulIsRefusedNotFatal) {
    const unsigned char keyWithNul[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x6b, 0x00, 0x43, 0x00,
        0x46, 0x00, 0x42, 0x00, 0x75, 0x00, 0x6e, 0x00, 0x64, 0x00, 0x00, 0x00, 0x6c, 0x00, 0x65,
        0x00, 0x49, 0x00, 0x44, 0x51, 0x78, 0x00, 0x08, 0x00, 0x0b, 0x00, 0x22, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x24};
    // The length is given because the array holds zero bytes; a view made from the pointer alone
    // would end at the first of them.
    const std::string_view bytes(reinterpret_cast<const char*>(keyWithNul), sizeof keyWithNul);
    EXPECT_EQ(failureKind(bytes), PropertyListError::Kind::malformed);
    EXPECT_STREQ(PropertyListError::malformed().what(), "Список свойств повреждён");

    // The same shape with UTF-16 key and value without NUL: {"Имя": "Тул"}.
    const unsigned char plain[] = {
        0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd1, 0x01, 0x02, 0x63, 0x04, 0x18, 0x04, 0x3c,
        0x04, 0x4f, 0x63, 0x04, 0x22, 0x04, 0x43, 0x04, 0x3b, 0x00, 0x08, 0x00, 0x0b, 0x00, 0x12, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x19};
    // Shows that the refusal above is due to the NUL and not to UTF-16 as such. The lookup uses
    // the UTF-8 spelling of the key, so key and value must both have been converted.
    const PropertyListDictionary dictionary =
        PropertyList::parseDictionary(std::string_view(reinterpret_cast<const char*>(plain), sizeof plain));
    EXPECT_EQ(dictionary.string("Имя"), "Тул");

    // An offset table that points past the objects is no list either.
    std::string cut(reinterpret_cast<const char*>(plain), sizeof plain);
    // Only the last byte differs from the list that has just parsed, so the refusal can come from
    // nothing else.
    cut[cut.size() - 1] = static_cast<char>(0x7f);
    EXPECT_EQ(failureKind(cut), PropertyListError::Kind::malformed);
}

TEST_F(PropertyListTest, ValuesThatAreNotStringsAreNoStrings) {
    // In the last entry 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte
    // (those run from 0x80 to 0xBF), so the text is ill-formed while the XML around it is whole.
    const PropertyListDictionary dictionary =
        PropertyList::parseDictionary("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                      "<key>CFBundleIdentifier</key><integer>7</integer>"
                                      "<key>Nested</key><dict><key>a</key><string>b</string></dict>"
                                      "<key>Broken</key><string>\xC3\x28</string>"
                                      "</dict></plist>");
    // The key is there although string gives nothing for it: contains tells a missing key from a
    // value of another type.
    EXPECT_TRUE(dictionary.contains("CFBundleIdentifier"));
    EXPECT_FALSE(dictionary.string("CFBundleIdentifier"));
    EXPECT_FALSE(dictionary.string("Nested"));
    // The key exists only inside Nested; a lookup does not go down into inner dictionaries.
    EXPECT_FALSE(dictionary.string("a"));
    // Text that is not UTF-8 must never reach a record.
    EXPECT_FALSE(dictionary.string("Broken"));
}

TEST_F(PropertyListTest, RefusesWhatIsNotADictionary) {
    using Kind = PropertyListError::Kind;
    EXPECT_EQ(failureKind(""), Kind::malformed);
    EXPECT_EQ(failureKind("not a property list"), Kind::malformed);
    // The right signature is not enough: what follows it must be a list too.
    EXPECT_EQ(failureKind("bplist00garbage"), Kind::malformed);
    EXPECT_EQ(failureKind("<plist version=\"1.0\"><dict><key>a</key>"), Kind::malformed);
    // From here on the list itself is well formed and only its root is of the wrong type, which is
    // a kind of its own.
    EXPECT_EQ(failureKind("<plist version=\"1.0\"><array><string>a</string></array></plist>"),
              Kind::notDictionary);
    EXPECT_EQ(failureKind("<plist version=\"1.0\"><string>a</string></plist>"), Kind::notDictionary);
}

TEST_F(PropertyListTest, ReadsAtMostTheLimitFromTheDescriptor) {
    TemporaryFolder folder;
    test::writeFile(folder / "ten", "0123456789");
    // The limit is inclusive: ten bytes pass with a limit of 10 and are refused with a limit of 9.
    // The file is opened anew for each call, since reading moves the offset of a descriptor.
    EXPECT_EQ(PropertyList::readBounded(openFile(folder / "ten"), 10, "ten"), "0123456789");
    try {
        PropertyList::readBounded(openFile(folder / "ten"), 9, "ten");
        FAIL() << "read a file longer than the limit";
    } catch (const PropertyListError& error) {
        EXPECT_EQ(error.kind(), PropertyListError::Kind::tooLarge);
    }

    // A source that keeps growing: the reader stops one byte past the limit.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    // The write end stays open to the end of the test, so the pipe never reports its end; a reader
    // that waited for it would hang here instead of throwing.
    const UniqueFd readEnd(fds[0]);
    const UniqueFd writeEnd(fds[1]);
    const std::string hundred(100, 'a');
    // A hundred bytes fit into an empty pipe, so this write does not wait for a reader.
    ASSERT_EQ(::write(writeEnd.get(), hundred.data(), hundred.size()), 100);
    EXPECT_THROW(PropertyList::readBounded(readEnd, 10, "pipe"), PropertyListError);
    char rest[200];
    // With a limit of 10 the reader takes 11 bytes, the last one only to learn that there is more:
    // 100 - 11 = 89 are left. The read also shows that the descriptor is still open after the
    // refusal.
    EXPECT_EQ(::read(readEnd.get(), rest, sizeof rest), 89);
}

TEST_F(PropertyListTest, ReadDictionaryFromAnOpenFile) {
    TemporaryFolder folder;
    test::writeFile(folder / "Info.plist", test::xmlPlist({{"CFBundleIdentifier", "org.example.Tool"}}));
    const UniqueFd fd = openFile(folder / "Info.plist");
    EXPECT_EQ(PropertyList::readDictionary(fd, 2'000'000, "Info.plist").string("CFBundleIdentifier"),
              "org.example.Tool");
}

} // namespace
} // namespace sorvel::property_list_test

namespace sorvel::property_list_test {
namespace {

// The suite has a name of its own because GoogleTest does not let one suite mix TEST with TEST_F,
// and PropertyListTest is a fixture.
TEST(PropertyListTypedValuesTest, BooleansAndStringArraysAreTyped) {
    const PropertyListDictionary dictionary = PropertyList::parseDictionary(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
        "<key>Yes</key><true/><key>No</key><false/>"
        "<key>One</key><integer>1</integer><key>Zero</key><integer>0</integer>"
        "<key>Text</key><string>true</string>"
        "<key>Arguments</key><array><string>/bin/tool</string><string>--flag</string></array>"
        "<key>Empty</key><array/>"
        "<key>Mixed</key><array><string>a</string><integer>2</integer></array>"
        "<key>Broken</key><array><string>\xC3\x28</string></array>"
        "</dict></plist>");
    EXPECT_EQ(dictionary.boolean("Yes"), true);
    // Compared with false and not merely tested for being false: a stored false is a value, while
    // an empty result means that there is no boolean.
    EXPECT_EQ(dictionary.boolean("No"), false);
    // An integer is no boolean, whatever its value.
    EXPECT_EQ(dictionary.boolean("One"), std::nullopt);
    EXPECT_EQ(dictionary.boolean("Zero"), std::nullopt);
    EXPECT_EQ(dictionary.boolean("Text"), std::nullopt);
    EXPECT_EQ(dictionary.boolean("Missing"), std::nullopt);
    EXPECT_TRUE(dictionary.contains("One"));

    EXPECT_EQ(dictionary.stringArray("Arguments"), (std::vector<std::string>{"/bin/tool", "--flag"}));
    // An empty array is a present value with no elements, not std::nullopt.
    EXPECT_EQ(dictionary.stringArray("Empty"), std::vector<std::string>{});
    // One element of another type, or one that is not UTF-8, voids the whole array; the good
    // elements are not returned without it.
    EXPECT_EQ(dictionary.stringArray("Mixed"), std::nullopt);
    EXPECT_EQ(dictionary.stringArray("Broken"), std::nullopt);
    EXPECT_EQ(dictionary.stringArray("Text"), std::nullopt);
    EXPECT_EQ(dictionary.string("Arguments"), std::nullopt);
}

} // namespace
} // namespace sorvel::property_list_test
