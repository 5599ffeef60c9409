#pragma once

// The chooser of files and folders the exclusions editor opens: several at once,
// files and folders together. The window provides the chooser; a test answers
// itself. `done` runs on the GUI thread, later, at most once and never after the
// chooser is gone: with the URLs in the order the user ticked them, or none when
// the user cancelled.

#include <functional>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel {

class PathChoosing {
public:
    virtual ~PathChoosing() = default;
    virtual void choose(std::function<void(std::vector<URL>)> done) = 0;
};

} // namespace sorvel
