#pragma once

// Where a screen copies text to: the desktop's clipboard in the application, a
// stand-in in tests. A copy replaces what the clipboard held in one step, so a
// failed copy never leaves it emptied.

#include <string>

namespace sorvel {

class TextClipboard {
public:
    virtual ~TextClipboard() = default;
    // False when the clipboard does not hold the text afterwards.
    virtual bool replaceText(const std::string& text) = 0;
};

} // namespace sorvel
