#pragma once

// Turns the bytes of an application's icon file into the image the screens draw.
// The picture is chosen on the raw bytes first (ApplicationIconFile), so Qt's
// decoders only ever see a picture that passed that walk, and each is told its
// format: no content detection, so no other image plugin is ever reached. The
// image is at most 128 pixels on its longer side, which is all a list row or a
// header draws, so that a cache of many icons stays small.
//
// Runs on the caller's thread and may take tens of milliseconds for a large PNG:
// the icon provider calls it on its workers, never on the GUI thread.

#include <QImage>
#include <string_view>

#include <app/presentation/uninstaller/ApplicationIconFile.hpp>

namespace sorvel::ApplicationIconDecoder {

// Qt's own cap on one decoded picture; a 1024 × 1024 picture needs 4 MB.
inline constexpr int allocationLimitMegabytes = 8;
inline constexpr int drawnSide = 128;

// A null image when the file is refused or its picture does not decode.
QImage decode(std::string_view file);

// One chosen picture, decoded as the format it names and as nothing else.
QImage decodePicture(const ApplicationIconFile::Picture& picture);

// The bytes read by the decoder of that format name only: a null image when Qt has
// none of that name (the icon-file plugin not installed) or it cannot read them.
QImage decodeAs(std::string_view bytes, const char* format);

} // namespace sorvel::ApplicationIconDecoder
