/*
 * Stores a short text as an extended attribute through an open descriptor and reads it back under
 * different size limits. The folder is then renamed and another put under its old name, which
 * shows that the text belongs to the held object and not to the path.
 */
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <platform/ExtendedAttribute.hpp>
#include <platform/UniqueFd.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::extended_attribute_test {
namespace {

const std::string attribute = "user.sorvel.test";

TEST(ExtendedAttribute, KeepsATextOnTheHeldObjectAndReadsItBackWithinItsLimit) {
    const test::TemporaryFolder folder;
    test::makeFolder(folder / "kept", 0700);
    const UniqueFd held(::open((folder / "kept").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(held.valid());
    EXPECT_EQ(platform::keptAttribute(held.get(), attribute, 64), std::nullopt) << "none yet";
    // A refusal to store is a plain false, not an exception, so the test can skip here.
    if (!platform::keepAttribute(held.get(), attribute, "node_modules")) {
        GTEST_SKIP() << "this file system keeps no user attributes";
    }
    EXPECT_EQ(platform::keptAttribute(held.get(), attribute, 64), std::optional<std::string>("node_modules"));
    // The text is 12 bytes long: a limit of 12 still fits it, while 11 yields nothing rather than
    // a shortened text.
    EXPECT_EQ(platform::keptAttribute(held.get(), attribute, 12), std::optional<std::string>("node_modules"));
    EXPECT_EQ(platform::keptAttribute(held.get(), attribute, 11), std::nullopt) << "longer than asked";
    // The object's own, whatever its name leads to now.
    ASSERT_EQ(::rename((folder / "kept").c_str(), (folder / "moved").c_str()), 0);
    test::makeFolder(folder / "kept", 0700);
    EXPECT_EQ(platform::keptAttribute(held.get(), attribute, 64), std::optional<std::string>("node_modules"));
    char value[64];
    // Exactly 12 bytes are stored, with no terminating NUL.
    EXPECT_EQ(::getxattr((folder / "moved").c_str(), attribute.c_str(), value, sizeof value), 12);
    EXPECT_LT(::getxattr((folder / "kept").c_str(), attribute.c_str(), value, sizeof value), 0);
    EXPECT_FALSE(platform::keepAttribute(-1, attribute, "x"));
}

} // namespace
} // namespace sorvel::extended_attribute_test
