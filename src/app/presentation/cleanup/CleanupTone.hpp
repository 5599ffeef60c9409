#pragma once

// The colour roles the cleanup and smart cleanup screens share. A rule names the
// role; the screen draws the role's light / dark pair through Theme.color, so a
// change of appearance never asks a rule again.

#include <cstdint>

namespace sorvel {

enum class CleanupTone {
    text,             // card text
    secondary,        // explanations, paths, sizes, counts
    link,             // link-style buttons and the selected category
    accent,           // selection boxes that act, accent icons
    warning,          // locked boxes, reasons, warnings, a stopped run
    done,             // recommended status, recommended and done values
    danger,           // personal data, errors
    divider,          // lines between panes and rows
    commandSecondary, // secondary text on a command zone
};

struct TonePair {
    std::uint32_t light = 0;
    std::uint32_t dark = 0;

    bool operator==(const TonePair&) const = default;
};

TonePair tonePair(CleanupTone tone);

} // namespace sorvel
