#pragma once

// Tests that attach loop devices and tests that read the machine's list of them take
// turns: a device caught while it is attached or let go shows its backing file
// without an identity, and the list is rightly in doubt for every image. The turn is
// a lock on /dev/loop-control, which every such test can open as root; where it
// cannot be opened no loop device can be attached either, and there is no turn.
//
// Every suite on the machine takes the same turn, and a test process anywhere that
// holds it and stops (a debugger, a SIGSTOP, a hang) would keep every other waiting:
// the wait is bounded well below CTest's time-out of 300 s, and a turn not given by
// then fails the test, naming each process that holds it, with its command.

#include <chrono>
#include <string>

#include <platform/UniqueFd.hpp>

namespace sorvel::test {

class LoopDeviceTurn {
public:
    enum class Kind {
        reads,    // reads the list; many at once
        attaches, // attaches or lets go of a device; alone
    };

    static constexpr std::chrono::seconds patience{120};

    // Throws std::runtime_error naming the holders when the turn is not given within
    // `wait`.
    explicit LoopDeviceTurn(Kind kind, std::chrono::milliseconds wait = patience);

private:
    UniqueFd m_control;
};

// The processes whose open /dev/loop-control (the file `control` has open) holds the
// turn, as "1234 (sorvel_system_tests --gtest_filter=…)", joined by ", "; empty when
// none this process can see does.
std::string loopDeviceTurnHolders(int control);

} // namespace sorvel::test
