#include <gtest/gtest.h>

#include <platform/BootClock.hpp>

namespace sorvel::platform {
namespace {

TEST(BootClock, IsMonotonic) {
    const auto first = BootClock::now();
    const auto second = BootClock::now();
    EXPECT_LE(first, second);
    EXPECT_GT(first.time_since_epoch().count(), 0);
}

} // namespace
} // namespace sorvel::platform
