/*
 * Gets a bundle's CFBundleIdentifier starting from an open folder descriptor. Both bundle lookups
 * go through identifierOf, which picks the layout by whether "Contents" opens and hands the folder
 * that should hold "Info.plist" to readBundleID; that function checks, reads and parses the file.
 * Each open is relative to a descriptor already held, so renaming a folder above cannot redirect a
 * later step. No state is kept between calls.
 */
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <privileged/BundleIdentifierReader.hpp>
#include <privileged/RemovalFD.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/PropertyList.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/policy/FilePolicy.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::BundleIdentifierReader {

namespace {

constexpr std::size_t chunkBytes = 8'192;

[[noreturn]] void unsafe(const char* message) {
    throw PrivilegedRemovalError::unsafe(message);
}

// Case does not matter: "Tool.APP" passes, and so does a bare ".app". A name that is not valid
// UTF-8 is turned down before it is lowercased.
bool endsWithApp(const std::string& name) {
    return name.size() >= 4 && unicode::isValidUTF8(name) && unicode::lowercased(name).ends_with(".app");
}

} // namespace

bool validBundleID(const std::string& identifier) {
    return FilePolicy::validID(identifier);
}

namespace {

// Whether the entry is missing; any other failure to look is an unsafe structure.
bool missing(int folder, const char* name) {
    try {
        return !platform::statusAtIfPresent(folder, name);
    } catch (const platform::SystemCallError&) {
        unsafe("Небезопасная структура пакета");
    }
}

// With `absentIsNone`, none where the information file or a folder on the way to it
// is gone; a present one is read and proven as always.
std::optional<std::string> identifierOf(int bundle, std::uint64_t device, bool absentIsNone) {
    const int contents =
        platform::retryOnInterrupt([&] { return ::openat(bundle, "Contents", removalFolderFlags()); });
    if (contents >= 0) {
        const RemovalFD folder(contents, "файл");
        if (absentIsNone && missing(folder.value(), "Info.plist")) {
            return std::nullopt;
        }
        return readBundleID(folder.value(), "Info.plist", device);
    }
    // Only a missing "Contents" leads on to "Wrapper". One that exists but cannot be opened is
    // refused, so it cannot switch the lookup to the other layout.
    if (errno != ENOENT) {
        unsafe("Небезопасная структура пакета");
    }
    // Absence has to be told apart before the open, which reports a failure by throwing.
    if (absentIsNone && missing(bundle, "Wrapper")) {
        return std::nullopt;
    }
    const RemovalFD wrapper = RemovalFD::openAt(bundle, "Wrapper", removalFolderFlags(), "файл");
    std::optional<std::string> inner;
    for (const std::string& name : removalNames(wrapper.value())) {
        if (endsWithApp(name)) {
            // The loop goes through all the names, so a second ".app" is refused in both modes and
            // listing order never decides whose identifier is used.
            if (inner) {
                unsafe("Непроверенная оболочка приложения");
            }
            inner = name;
        }
    }
    if (!inner) {
        if (absentIsNone) {
            return std::nullopt;
        }
        unsafe("Непроверенная оболочка приложения");
    }
    const RemovalFD innerBundle = RemovalFD::openAt(wrapper.value(), *inner, removalFolderFlags(), "файл");
    if (absentIsNone && missing(innerBundle.value(), "Info.plist")) {
        return std::nullopt;
    }
    return readBundleID(innerBundle.value(), "Info.plist", device);
}

} // namespace

// The dereference holds because each empty return in identifierOf requires absentIsNone; with
// false it returns a value or throws.
std::string bundleIdentifier(int bundle, std::uint64_t device) {
    return *identifierOf(bundle, device, false);
}

std::optional<std::string> bundleIdentifierIfPresent(int bundle, std::uint64_t device) {
    return identifierOf(bundle, device, true);
}

std::string readBundleID(int folder, const std::string& name, std::uint64_t device) {
    const RemovalFD file = RemovalFD::openAt(folder, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW, "файл");
    struct stat status {};
    // The status comes from the open descriptor, not the name, so the file checked is the file
    // read.
    if (::fstat(file.value(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uint64_t>(status.st_size) > maximumPropertyListBytes ||
        static_cast<std::uint64_t>(status.st_dev) != device) {
        unsafe("Непроверенные метаданные приложения");
    }
    std::string bytes;
    char chunk[chunkBytes];
    for (;;) {
        const ssize_t count = ::read(file.value(), chunk, sizeof chunk);
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            unsafe("Метаданные приложения недоступны");
        }
        if (count == 0) {
            break;
        }
        // The file may grow after fstat, so the limit is tested again before each append: with
        // 1,999,000 bytes held, a chunk of 1,000 is taken and one of 1,001 is refused.
        if (bytes.size() + static_cast<std::size_t>(count) > maximumPropertyListBytes) {
            unsafe("Метаданные приложения слишком велики");
        }
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
    std::optional<std::string> identifier;
    try {
        identifier = PropertyList::parseDictionary(bytes).string("CFBundleIdentifier");
    } catch (const PropertyListError& error) {
        // A list whose root is not a dictionary leaves the identifier empty and is refused below
        // as having no owner; other parse errors pass to the caller.
        if (error.kind() != PropertyListError::Kind::notDictionary) {
            throw;
        }
    }
    if (!identifier || !validBundleID(*identifier)) {
        unsafe("Нет подтверждённого владельца пакета");
    }
    return *identifier;
}

} // namespace sorvel::BundleIdentifierReader
