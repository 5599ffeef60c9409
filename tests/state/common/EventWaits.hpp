#pragma once

// How long a test waits for what is sure to come (a worker's answer, a frame, a
// signal, a layout): only a hung run waits this long, whatever a busy machine or the
// sanitizers' build make of each step. A wait that asserts something must not
// happen keeps a bound of its own and asserts on what ended it.

namespace sorvel::test {

inline constexpr int hungBound = 20'000; // milliseconds

} // namespace sorvel::test
