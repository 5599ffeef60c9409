#pragma once

// Counts the open descriptors of this process (/proc/self/fd) at construction and
// expects the same count when checked, so that a test proves every descriptor it
// caused to be opened was closed on every path.

#include <cstddef>

namespace sorvel::test {

std::size_t openDescriptorCount();

class DescriptorLeakCheck {
public:
    DescriptorLeakCheck() : m_before(openDescriptorCount()) {}
    std::size_t before() const noexcept { return m_before; }
    // Adds a test failure when the count changed.
    void expectNoLeak() const;

private:
    std::size_t m_before;
};

// A fixture that checks for leaks after every test of a suite.
} // namespace sorvel::test

#include <gtest/gtest.h>

namespace sorvel::test {

class LeakCheckedTest : public ::testing::Test {
protected:
    void TearDown() override { m_leakCheck.expectNoLeak(); }

private:
    DescriptorLeakCheck m_leakCheck;
};

} // namespace sorvel::test
