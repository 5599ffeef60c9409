/*
 * Counts the entries of /proc/self/fd, leaving out the dot names and the descriptor of the listing
 * itself.
 */
#include <dirent.h>
#include <gtest/gtest.h>

#include <support/DescriptorLeakCheck.hpp>

namespace sorvel::test {

std::size_t openDescriptorCount() {
    DIR* directory = ::opendir("/proc/self/fd");
    if (directory == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(directory)) {
        if (entry->d_name[0] != '.') {
            ++count;
        }
    }
    ::closedir(directory);
    // The stream's own descriptor was counted.
    return count - 1;
}

// Only totals are compared, so one descriptor closed and another opened in its place still passes.
void DescriptorLeakCheck::expectNoLeak() const {
    EXPECT_EQ(openDescriptorCount(), m_before) << "open descriptors before and after the test differ";
}

} // namespace sorvel::test
