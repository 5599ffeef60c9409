#pragma once

// The one picture of an application's icon file that the screens draw, chosen from
// the raw bytes before any image decoder sees them, so that a hostile file costs a
// walk over its element headers and nothing more.
//
// The file must start with the "icns" magic, state its own length exactly and hold
// at most 64 elements, each lying wholly inside it; anything else is refused as a
// whole. Of its pictures, the one whose side is nearest 128 pixels is chosen (the
// larger on a tie, a PNG before a run-length picture of the same side, then the
// first in the file). A picture is either a PNG stream in one of the image elements,
// its header declaring at most 1024 × 1024, or a 24-bit run-length picture of the
// classic sizes (16, 32, 48, 128) with its 8-bit mask when the file has one. JPEG 2000
// pictures and every other content are passed over: nothing here guesses a format,
// and the decoder is told the one it gets.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sorvel::ApplicationIconFile {

inline constexpr std::size_t maximumElements = 64;
inline constexpr std::uint32_t maximumSide = 1024;
inline constexpr std::uint32_t preferredSide = 128;

enum class PictureFormat {
    // `bytes` is the PNG stream of the element.
    png,
    // `bytes` is an icon file of its own holding only the run-length picture and its
    // mask, for the icon-file decoder.
    icns,
};

struct Picture {
    PictureFormat format;
    std::string bytes;
    // The side the picture declares, in pixels.
    std::uint32_t side;
};

// The picture to decode; none when the file is refused or holds no picture we decode.
std::optional<Picture> choose(std::string_view file);

} // namespace sorvel::ApplicationIconFile
