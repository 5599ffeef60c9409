#pragma once

// Icon files built byte by byte, so that a test can state exactly what a hostile
// or broken file holds: elements, a stated length that lies, a PNG header declaring
// any size, a run-length picture of one colour.

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace sorvel::test {

struct IconElement {
    std::string type;
    std::string data;
};

inline void appendBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// "icns", the length (the real one unless `statedLength` says otherwise), then the
// elements, each with its own true length.
inline std::string iconFile(const std::vector<IconElement>& elements,
                            std::optional<std::uint32_t> statedLength = std::nullopt) {
    std::string body;
    for (const IconElement& element : elements) {
        body += element.type;
        appendBigEndian32(body, static_cast<std::uint32_t>(8 + element.data.size()));
        body += element.data;
    }
    std::string file = "icns";
    appendBigEndian32(file, statedLength.value_or(static_cast<std::uint32_t>(8 + body.size())));
    return file + body;
}

// An icon file of `count` elements that hold nothing (8 bytes each): a million of
// them kept Qt's own icon-file decoder busy for half a minute.
inline std::string emptyElementsFile(std::size_t count) {
    std::string file(8 + 8 * count, '\0');
    std::string header = "icns";
    appendBigEndian32(header, static_cast<std::uint32_t>(file.size()));
    std::memcpy(file.data(), header.data(), 8);
    for (std::size_t index = 0; index < count; ++index) {
        std::memcpy(file.data() + 8 + 8 * index, "icnV\0\0\0\x08", 8);
    }
    return file;
}

// The signature and header chunk of a PNG stream declaring that size; nothing
// after it, so it never decodes.
inline std::string pngHeader(std::uint32_t width, std::uint32_t height) {
    std::string png = "\x89PNG\r\n\x1a\n";
    appendBigEndian32(png, 13);
    png += "IHDR";
    appendBigEndian32(png, width);
    appendBigEndian32(png, height);
    png += std::string("\x08\x06\x00\x00\x00", 5); // 8-bit RGBA, no interlace
    appendBigEndian32(png, 0);                     // checksum, never checked by the walk
    return png;
}

// The start of a JPEG 2000 stream.
inline std::string jpeg2000Header() {
    return std::string("\x00\x00\x00\x0cjP  \r\n\x87\n", 12) + std::string(64, '\0');
}

// A picture of one colour in the classic run-length form: each channel in turn, in
// runs of at most 130 equal values.
inline std::string runLengthPicture(std::uint32_t side, std::uint8_t red, std::uint8_t green,
                                    std::uint8_t blue, bool leadingZeros = false) {
    std::string data = leadingZeros ? std::string(4, '\0') : std::string();
    for (const std::uint8_t value : {red, green, blue}) {
        std::uint32_t left = side * side;
        while (left > 0) {
            std::uint32_t run = left > 130 ? 130 : left;
            if (run < 3) {
                // Too short for a repeat: a literal run of `run` values.
                data.push_back(static_cast<char>(run - 1));
                data.append(run, static_cast<char>(value));
            } else {
                data.push_back(static_cast<char>(0x80 + run - 3));
                data.push_back(static_cast<char>(value));
            }
            left -= run;
        }
    }
    return data;
}

} // namespace sorvel::test
