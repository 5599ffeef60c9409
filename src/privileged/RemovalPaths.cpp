/*
 * Makes up the names for restored bundles and recognises the socket path of a session. A restored
 * name is a stem, a suffix chosen by the attempt number and the extension, and only the stem gives
 * way when the three exceed the limit. The path check takes its prefix and lengths from the shared
 * template, so a change there carries over. Neither looks at what exists on disk.
 */
#include <privileged/RemovalPaths.hpp>

#include <core/model/UUID.hpp>
#include <core/model/UnicodeText.hpp>

namespace sorvel::RemovalPaths {

namespace {

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

constexpr std::size_t longestName = 255;

// The first `length` bytes of `text`, or fewer so that no character is cut.
std::string prefixOfCharacters(const std::string& text, std::size_t length) {
    // A byte of the form 10xxxxxx continues a UTF-8 character, so the cut moves back to the byte
    // that starts one.
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xc0) == 0x80) {
        --length;
    }
    return text.substr(0, length);
}

// Twelve upper-case hexadecimal digits of a random UUID's first six bytes, which
// carry no version or variant bits.
std::string randomDigits() {
    static constexpr char digits[] = "0123456789ABCDEF";
    const UUID::Bytes bytes = UUID::random().bytes();
    std::string text;
    for (std::size_t index = 0; index < 6; ++index) {
        text.push_back(digits[bytes[index] >> 4]);
        text.push_back(digits[bytes[index] & 0xf]);
    }
    return text;
}

} // namespace

std::string restoredName(const std::string& bundleName, int attempt) {
    if (attempt == 0) {
        return bundleName;
    }
    const std::size_t dot = bundleName.rfind('.');
    const bool hasExtension =
        dot != std::string::npos && dot > 0 && unicode::lowercased(bundleName.substr(dot + 1)) == "app";
    const std::string extension = hasExtension ? bundleName.substr(dot) : std::string();
    std::string stem = hasExtension ? bundleName.substr(0, dot) : bundleName;
    const std::string suffix = attempt == 1 ? std::string(" (восстановлено)")
                               : attempt <= restoredNameAttempts
                                   ? " (восстановлено " + std::to_string(attempt) + ")"
                                   : " (восстановлено " + randomDigits() + ")";
    // At attempt 1 the suffix takes 29 bytes and ".app" 4, which leaves 222 for the stem. The
    // longest suffix, with twelve digits, takes 42, so the subtraction cannot wrap below zero.
    const std::size_t room = longestName - suffix.size() - extension.size();
    if (stem.size() > room) {
        stem = prefixOfCharacters(stem, room);
    }
    // A stem shortened to nothing still leaves a name of its own: the suffix.
    return stem + suffix + extension;
}

bool isSessionSocketPath(std::string_view path) {
    const std::string_view prefix = socketFolderTemplate.substr(0, socketFolderTemplate.find('X'));
    const std::size_t randomLength = socketFolderTemplate.size() - prefix.size();
    if (!path.starts_with(prefix)) {
        return false;
    }
    const std::string_view rest = path.substr(prefix.size());
    // For the current template this is 8 + 1 + 6 = 15 bytes, which also keeps the indexing below
    // in range.
    if (rest.size() != randomLength + 1 + socketName.size()) {
        return false;
    }
    for (const char c : rest.substr(0, randomLength)) {
        if (!isLetterOrDigit(c)) {
            return false;
        }
    }
    return rest[randomLength] == '/' && rest.substr(randomLength + 1) == socketName;
}

} // namespace sorvel::RemovalPaths
