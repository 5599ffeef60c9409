#pragma once

// The desktop's clipboard as the screens' TextClipboard. A copy is proven by
// reading the text back: an offscreen or refused clipboard keeps its old text.

#include <app/state/common/TextClipboard.hpp>

namespace sorvel {

class SystemClipboard final : public TextClipboard {
public:
    // Needs a QGuiApplication; used on the GUI thread only.
    bool replaceText(const std::string& text) override;
};

} // namespace sorvel
