/*
 * Parses startup property lists, giving a wrong top level the same error as a corrupt file, and
 * cuts extensions from names.
 */
#include <platform/FileReadError.hpp>
#include <system/startup/StartupPropertyLists.hpp>

namespace sorvel {

PropertyListDictionary parseStartupPropertyList(std::string_view bytes) {
    try {
        return PropertyList::parseDictionary(bytes);
    } catch (const PropertyListError& error) {
        if (error.kind() == PropertyListError::Kind::notDictionary) {
            throw platform::FileReadError::corruptFile();
        }
        throw;
    }
}

std::string startupPathExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // "a.b.plist" gives "plist", while ".plist" and "plist" give an empty text, as does "name."
    // with nothing after its dot.
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return std::string(name.substr(dot + 1));
}

} // namespace sorvel
