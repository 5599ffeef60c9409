#pragma once

// Tests that attach loop devices and tests that read the machine's list of them take
// turns: a device caught while it is attached or let go shows its backing file
// without an identity, and the list is rightly in doubt for every image. The turn is
// a lock on /dev/loop-control, which every such test can open as root; where it
// cannot be opened no loop device can be attached either, and there is no turn.

#include <platform/UniqueFd.hpp>

namespace sorvel::test {

class LoopDeviceTurn {
public:
    enum class Kind {
        reads,    // reads the list; many at once
        attaches, // attaches or lets go of a device; alone
    };

    explicit LoopDeviceTurn(Kind kind);

private:
    UniqueFd m_control;
};

} // namespace sorvel::test
