#include <cerrno>
#include <cstddef>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <platform/DescriptorCalls.hpp>
#include <platform/PositionalRead.hpp>
#include <platform/SystemCall.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::platform {
namespace {

// A descriptor kept open reads the whole file again from its first byte, however far
// an earlier read took it, and stops one byte past the limit.
TEST(DescriptorRead, FromTheStartReadsTheWholeFileAgainWithinTheLimit) {
    const test::TemporaryFolder folder;
    const std::string text(70'000, 'x');
    test::writeFile(folder / "file", text);
    const UniqueFd file = openPath(folder / "file", O_RDONLY);
    const struct {
        std::size_t limit;
        std::size_t expected;
    } cases[] = {{text.size(), text.size()}, {text.size() + 1, text.size()}, {100, 101}, {0, 1}};
    ASSERT_EQ(readUpTo(file.get(), 1'000'000), text);
    for (const auto& c : cases) {
        EXPECT_EQ(readUpToFromStart(file.get(), c.limit), text.substr(0, c.expected)) << c.limit;
        EXPECT_EQ(readUpTo(file.get(), 1'000'000).size(), 0U) << "the descriptor's offset stays at the end";
    }
}

TEST(DescriptorRead, AFailedReadFromTheStartNamesItsCall) {
    const test::TemporaryFolder folder;
    const UniqueFd directory = openPath(folder.path(), O_RDONLY | O_DIRECTORY);
    try {
        readUpToFromStart(directory.get(), 10);
        FAIL() << "a folder read as a file";
    } catch (const SystemCallError& error) {
        EXPECT_EQ(error.code(), EISDIR);
        EXPECT_EQ(error.call(), "pread");
    }
}

} // namespace
} // namespace sorvel::platform
