#include <algorithm>
#include <array>
#include <vector>

#include <app/presentation/uninstaller/ApplicationIconFile.hpp>

namespace sorvel::ApplicationIconFile {
namespace {

constexpr std::size_t headerSize = 8;
constexpr std::string_view fileMagic = "icns";
constexpr std::string_view pngSignature = "\x89PNG\r\n\x1a\n";
constexpr std::string_view jpeg2000Signature{"\x00\x00\x00\x0cjP  \r\n\x87\n", 12};

// The elements whose content may be a PNG stream (or JPEG 2000, which we skip).
constexpr std::array<std::string_view, 17> pngElementTypes = {
    "icp4", "icp5", "icp6", "ic07", "ic08", "ic09", "ic10", "ic11", "ic12",
    "ic13", "ic14", "ic04", "ic05", "icsb", "icsB", "sb24", "SB24",
};

struct ClassicType {
    std::string_view picture;
    std::string_view mask;
    std::uint32_t side;
};

constexpr std::array<ClassicType, 4> classicTypes = {{
    {"is32", "s8mk", 16},
    {"il32", "l8mk", 32},
    {"ih32", "h8mk", 48},
    {"it32", "t8mk", 128},
}};

struct Element {
    std::string_view type;
    std::string_view data;
};

std::uint32_t bigEndian32(std::string_view bytes) {
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) {
        value = (value << 8) | static_cast<unsigned char>(bytes[index]);
    }
    return value;
}

void appendBigEndian32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// The file's elements; none when its header, its stated length or any element
// header is wrong, or when it holds more elements than we look at.
std::optional<std::vector<Element>> elements(std::string_view file) {
    if (file.size() < headerSize || file.substr(0, 4) != fileMagic ||
        bigEndian32(file.substr(4)) != file.size()) {
        return std::nullopt;
    }
    std::vector<Element> found;
    std::size_t offset = headerSize;
    while (offset < file.size()) {
        const std::size_t remaining = file.size() - offset;
        if (remaining < headerSize || found.size() == maximumElements) {
            return std::nullopt;
        }
        const std::uint32_t length = bigEndian32(file.substr(offset + 4));
        if (length < headerSize || length > remaining) {
            return std::nullopt;
        }
        found.push_back({file.substr(offset, 4), file.substr(offset + headerSize, length - headerSize)});
        offset += length;
    }
    return found;
}

// The side a PNG stream's header declares, when it is a square or oblong picture
// of at most the largest side we decode.
std::optional<std::uint32_t> pngSide(std::string_view data) {
    // Signature, then the header chunk: length 13, "IHDR", width, height, five
    // one-byte fields and its checksum.
    constexpr std::size_t headerChunkEnd = 8 + 4 + 4 + 13 + 4;
    if (data.size() < headerChunkEnd || data.substr(0, 8) != pngSignature ||
        bigEndian32(data.substr(8)) != 13 || data.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    const std::uint32_t width = bigEndian32(data.substr(16));
    const std::uint32_t height = bigEndian32(data.substr(20));
    if (width == 0 || height == 0 || width > maximumSide || height > maximumSide) {
        return std::nullopt;
    }
    return std::max(width, height);
}

struct Candidate {
    PictureFormat format;
    std::uint32_t side;
    std::string_view data;
    // For a run-length picture: its type, and its mask when the file has one.
    std::string_view type;
    std::optional<Element> mask;
};

std::uint32_t distance(std::uint32_t side) {
    return side > preferredSide ? side - preferredSide : preferredSide - side;
}

// Whether `a` is the better choice than `b`; candidates come in file order, so the
// earlier one stays on a full tie.
bool better(const Candidate& a, const Candidate& b) {
    if (distance(a.side) != distance(b.side)) {
        return distance(a.side) < distance(b.side);
    }
    if (a.side != b.side) {
        return a.side > b.side;
    }
    return a.format == PictureFormat::png && b.format != PictureFormat::png;
}

bool holdsCompressedStream(std::string_view data) {
    return data.starts_with(pngSignature) || data.starts_with(jpeg2000Signature);
}

// The decoder would take a mask holding a compressed stream for one more picture.
std::optional<Element> maskFor(const ClassicType& classic, const std::vector<Element>& all) {
    const std::size_t expected = static_cast<std::size_t>(classic.side) * classic.side;
    for (const Element& element : all) {
        if (element.type == classic.mask && element.data.size() == expected &&
            !holdsCompressedStream(element.data)) {
            return element;
        }
    }
    return std::nullopt;
}

std::optional<Candidate> candidate(const Element& element, const std::vector<Element>& all) {
    if (std::ranges::find(pngElementTypes, element.type) != pngElementTypes.end()) {
        if (const std::optional<std::uint32_t> side = pngSide(element.data)) {
            return Candidate{PictureFormat::png, *side, element.data, element.type, std::nullopt};
        }
        return std::nullopt;
    }
    const auto classic = std::ranges::find_if(
        classicTypes, [&](const ClassicType& type) { return type.picture == element.type; });
    if (classic == classicTypes.end()) {
        return std::nullopt;
    }
    // Run-length data never exceeds the uncompressed picture; more would let the
    // decoder take the element for a larger raw picture. And the decoder would
    // decode a PNG or JPEG 2000 stream found here as it is, of any size.
    const std::size_t uncompressed = std::size_t{4} * classic->side * classic->side;
    if (element.data.empty() || element.data.size() > uncompressed || holdsCompressedStream(element.data)) {
        return std::nullopt;
    }
    return Candidate{PictureFormat::icns, classic->side, element.data, element.type, maskFor(*classic, all)};
}

void appendElement(std::string& out, std::string_view type, std::string_view data) {
    out.append(type);
    appendBigEndian32(out, static_cast<std::uint32_t>(headerSize + data.size()));
    out.append(data);
}

Picture picture(const Candidate& chosen) {
    if (chosen.format == PictureFormat::png) {
        return {PictureFormat::png, std::string(chosen.data), chosen.side};
    }
    std::string body;
    appendElement(body, chosen.type, chosen.data);
    if (chosen.mask) {
        appendElement(body, chosen.mask->type, chosen.mask->data);
    }
    std::string file(fileMagic);
    appendBigEndian32(file, static_cast<std::uint32_t>(headerSize + body.size()));
    file += body;
    return {PictureFormat::icns, std::move(file), chosen.side};
}

} // namespace

std::optional<Picture> choose(std::string_view file) {
    const std::optional<std::vector<Element>> all = elements(file);
    if (!all) {
        return std::nullopt;
    }
    std::optional<Candidate> best;
    for (const Element& element : *all) {
        std::optional<Candidate> next = candidate(element, *all);
        if (next && (!best || better(*next, *best))) {
            best = std::move(next);
        }
    }
    if (!best) {
        return std::nullopt;
    }
    return picture(*best);
}

} // namespace sorvel::ApplicationIconFile
