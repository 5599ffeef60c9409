/*
 * Turns the bytes of a property list into a PropertyListDictionary that owns its data.
 * readDictionary takes the bytes through readBounded and hands them to parseDictionary, which
 * screens a binary list first, lets libplist build a tree, and then copies the top-level keys and
 * the supported values into standard containers. The screening has to come before
 * plist_from_memory, because it guards against a failure inside that call. The tree is freed when
 * parseDictionary ends, so the lookups work on copies alone.
 */
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string_view>

#include <plist/plist.h>
#include <unistd.h>

#include <core/model/PropertyList.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel {

namespace {

struct FreePlist {
    void operator()(plist_t node) const noexcept { plist_free(node); }
};
using UniquePlist = std::unique_ptr<std::remove_pointer_t<plist_t>, FreePlist>;

// For the iterator and the key copies, which libplist allocates with malloc and leaves to the
// caller to free.
struct FreeMemory {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

constexpr std::string_view binaryMagic = "bplist00";
constexpr std::size_t trailerSize = 32;

// A big-endian unsigned number of `width` bytes (1 to 8) at `offset`; absent when it
// does not lie within `bytes`.
std::optional<std::uint64_t> bigEndian(std::string_view bytes, std::uint64_t offset, std::uint64_t width) {
    // The order matters: once offset is known not to exceed the size, the subtraction cannot wrap,
    // whereas offset + width could overflow for a hostile offset. With 12 bytes, offset 10 and
    // width 4, only 2 bytes remain and the result is absent.
    if (width < 1 || width > 8 || offset > bytes.size() || width > bytes.size() - offset) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (std::uint64_t index = 0; index < width; ++index) {
        // The cast keeps a byte of 0x80 or more from being sign-extended where char is signed.
        // Bytes 01 02 give 1 * 256 + 2 = 258.
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + index]);
    }
    return value;
}

// `passes` means only that the screening found no reason to refuse; the library may still reject
// the list.
enum class Screening { passes, refused };

// Whether the UTF-16 string object at `offset` is well bounded and holds no U+0000.
Screening screenString(std::string_view bytes, std::uint64_t offset, std::uint64_t end) {
    const auto marker = static_cast<unsigned char>(bytes[offset]);
    std::uint64_t count = marker & 0x0FU;
    std::uint64_t start = offset + 1;
    // The low four bits hold a length up to 14; 15 says that an integer object with the real
    // length follows. Marker 6F, then 10 14, gives width 1, count 20 and text starting three bytes
    // after the marker.
    if (count == 0x0F) {
        const auto sizeMarker = bigEndian(bytes, start, 1);
        if (!sizeMarker || (*sizeMarker >> 4U) != 1) {
            return Screening::refused;
        }
        // The low four bits are an exponent, so the width may come out as large as 32768;
        // bigEndian refuses one above 8.
        const std::uint64_t width = std::uint64_t{1} << (*sizeMarker & 0x0FU);
        const auto length = bigEndian(bytes, start + 1, width);
        if (!length) {
            return Screening::refused;
        }
        count = *length;
        start += 1 + width;
    }
    // `count` is in two-byte units. Dividing the room left avoids overflow in 2 * count, and
    // testing start first keeps end - start from wrapping when the length bytes themselves ran
    // into the trailer.
    if (start > end || count > (end - start) / 2) {
        return Screening::refused;
    }
    for (std::uint64_t unit = 0; unit < count; ++unit) {
        // Both bytes of one unit must be zero: 01 00 is U+0100 and passes, as do zero bytes that
        // merely adjoin across two units.
        if (bytes[start + 2 * unit] == '\0' && bytes[start + 2 * unit + 1] == '\0') {
            return Screening::refused;
        }
    }
    return Screening::passes;
}

// Debian's libplist keeps its assertions, and one of them ends the whole program when
// a dictionary key read from a binary list holds U+0000 in UTF-16 (the key's length
// then differs from its C length). Before the library sees a binary list, every
// UTF-16 string object in it is screened; one holding U+0000, or one whose bounds
// do not hold, refuses the list as malformed. Which strings become keys is known only
// after parsing, so values are screened alike: such a value is no text either.
Screening screenBinary(std::string_view bytes) {
    if (!bytes.starts_with(binaryMagic)) {
        return Screening::passes; // XML: the library reads keys by their C length
    }
    if (bytes.size() < binaryMagic.size() + trailerSize) {
        return Screening::refused;
    }
    // The trailer is the last 32 bytes. It gives the width of an offset table entry at byte 6, the
    // number of objects at 8 and the table's position at 24.
    const std::uint64_t trailer = bytes.size() - trailerSize;
    const auto offsetWidth = bigEndian(bytes, trailer + 6, 1);
    const auto objects = bigEndian(bytes, trailer + 8, 8);
    const auto table = bigEndian(bytes, trailer + 24, 8);
    // The width is checked for zero before it divides, and the table's position before it is
    // subtracted. Dividing bounds the object count without a product that could overflow: with the
    // trailer at 100, the table at 90 and width 2, at most 5 objects fit. The loop below therefore
    // stays within the table.
    if (!offsetWidth || !objects || !table || *offsetWidth < 1 || *offsetWidth > 8 || *table > trailer ||
        *objects > (trailer - *table) / *offsetWidth) {
        return Screening::refused;
    }
    for (std::uint64_t index = 0; index < *objects; ++index) {
        const auto offset = bigEndian(bytes, *table + index * *offsetWidth, *offsetWidth);
        // An object must lie between the magic and the trailer, which also makes the read of its
        // marker byte below stay in bounds.
        if (!offset || *offset < binaryMagic.size() || *offset >= trailer) {
            return Screening::refused;
        }
        // The high four bits of a marker are the object's type, and 6 is a UTF-16 string.
        const bool utf16 = (static_cast<unsigned char>(bytes[*offset]) >> 4U) == 0x6;
        if (utf16 && screenString(bytes, *offset, trailer) == Screening::refused) {
            return Screening::refused;
        }
    }
    return Screening::passes;
}

// The node's text when it is a string of valid UTF-8.
std::optional<std::string> stringValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) {
        return std::nullopt;
    }
    std::string string(text, static_cast<std::size_t>(length));
    if (!unicode::isValidUTF8(string)) {
        return std::nullopt;
    }
    return string;
}

// One element that stringValue rejects makes the whole array absent, so a caller never gets a
// shortened list. An empty array is a value: an empty vector.
std::optional<std::vector<std::string>> stringArrayValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY) {
        return std::nullopt;
    }
    std::vector<std::string> elements;
    const std::uint32_t count = plist_array_get_size(node);
    elements.reserve(count);
    for (std::uint32_t index = 0; index < count; ++index) {
        std::optional<std::string> element = stringValue(plist_array_get_item(node, index));
        if (!element) {
            return std::nullopt;
        }
        elements.push_back(std::move(*element));
    }
    return elements;
}

} // namespace

// An absent result covers both a missing key and a value of another type; contains() tells the two
// apart, since m_keys holds keys of every type.
std::optional<bool> PropertyListDictionary::boolean(std::string_view key) const {
    const auto found = m_booleans.find(std::string(key));
    if (found == m_booleans.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::vector<std::string>> PropertyListDictionary::stringArray(std::string_view key) const {
    const auto found = m_stringArrays.find(std::string(key));
    if (found == m_stringArrays.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> PropertyListDictionary::string(std::string_view key) const {
    const auto found = m_strings.find(std::string(key));
    if (found == m_strings.end()) {
        return std::nullopt;
    }
    return found->second;
}

namespace PropertyList {

PropertyListDictionary parseDictionary(std::string_view bytes) {
    // The upper limit comes from plist_from_memory, which takes a 32-bit length; without it the
    // cast below would cut the size and parse a prefix.
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max() ||
        screenBinary(bytes) == Screening::refused) {
        throw PropertyListError::malformed();
    }
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    // Ownership is taken before the checks, so the tree is also freed when one of them throws.
    const UniquePlist root(parsed);
    if (!root) {
        throw PropertyListError::malformed();
    }
    if (plist_get_node_type(root.get()) != PLIST_DICT) {
        throw PropertyListError::notDictionary();
    }

    std::set<std::string> keys;
    std::map<std::string, std::string> strings;
    std::map<std::string, bool> booleans;
    std::map<std::string, std::vector<std::string>> stringArrays;
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(root.get(), &rawIterator);
    const std::unique_ptr<void, FreeMemory> iterator(rawIterator);
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        // The key is a copy to be freed here, while the value still belongs to the tree and must
        // not be freed. A null key marks the end of the dictionary.
        plist_dict_next_item(root.get(), rawIterator, &rawKey, &value);
        const std::unique_ptr<char, FreeMemory> key(rawKey);
        if (!key) {
            break;
        }
        // The key is recorded before its value is examined, so a number, a date or a nested
        // dictionary still counts for contains() and empty().
        keys.emplace(key.get());
        if (std::optional<std::string> string = stringValue(value)) {
            strings.emplace(key.get(), std::move(*string));
        } else if (value != nullptr && plist_get_node_type(value) == PLIST_BOOLEAN) {
            std::uint8_t flag = 0;
            plist_get_bool_val(value, &flag);
            booleans.emplace(key.get(), flag != 0);
        } else if (std::optional<std::vector<std::string>> array = stringArrayValue(value)) {
            stringArrays.emplace(key.get(), std::move(*array));
        }
    }
    return PropertyListDictionary(std::move(keys), std::move(strings), std::move(booleans),
                                  std::move(stringArrays));
}

std::string readBounded(const UniqueFd& fd, std::size_t byteLimit, const std::string& label) {
    std::string bytes;
    try {
        bytes = platform::readUpTo(fd.get(), byteLimit);
    } catch (const platform::SystemCallError& error) {
        // Rethrown with the same call and error code, but with the caller's label in place of the
        // one readUpTo gave.
        throw platform::SystemCallError(error.call(), error.code(), label);
    }
    // A result longer than the limit is how an oversized file shows itself; content of exactly
    // byteLimit bytes is accepted.
    if (bytes.size() > byteLimit) {
        throw PropertyListError::tooLarge();
    }
    return bytes;
}

PropertyListDictionary readDictionary(const UniqueFd& fd, std::size_t byteLimit, const std::string& label) {
    return parseDictionary(readBounded(fd, byteLimit, label));
}

} // namespace PropertyList

} // namespace sorvel
