#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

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

struct FreeMemory {
    void operator()(void* memory) const noexcept { std::free(memory); }
};

} // namespace

std::optional<std::string> PropertyListDictionary::string(std::string_view key) const {
    const auto found = m_strings.find(std::string(key));
    if (found == m_strings.end()) {
        return std::nullopt;
    }
    return found->second;
}

namespace PropertyList {

PropertyListDictionary parseDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw PropertyListError::malformed();
    }
    plist_t parsed = nullptr;
    plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &parsed);
    const UniquePlist root(parsed);
    if (!root) {
        throw PropertyListError::malformed();
    }
    if (plist_get_node_type(root.get()) != PLIST_DICT) {
        throw PropertyListError::notDictionary();
    }

    std::set<std::string> keys;
    std::map<std::string, std::string> strings;
    plist_dict_iter rawIterator = nullptr;
    plist_dict_new_iter(root.get(), &rawIterator);
    const std::unique_ptr<void, FreeMemory> iterator(rawIterator);
    for (;;) {
        char* rawKey = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), rawIterator, &rawKey, &value);
        const std::unique_ptr<char, FreeMemory> key(rawKey);
        if (!key) {
            break;
        }
        keys.emplace(key.get());
        if (value != nullptr && plist_get_node_type(value) == PLIST_STRING) {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(value, &length);
            if (text != nullptr) {
                std::string string(text, static_cast<std::size_t>(length));
                if (unicode::isValidUTF8(string)) {
                    strings.emplace(key.get(), std::move(string));
                }
            }
        }
    }
    return PropertyListDictionary(std::move(keys), std::move(strings));
}

std::string readBounded(const UniqueFd& fd, std::size_t byteLimit, const std::string& label) {
    std::string bytes;
    try {
        bytes = platform::readUpTo(fd.get(), byteLimit);
    } catch (const platform::SystemCallError& error) {
        throw platform::SystemCallError(error.call(), error.code(), label);
    }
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
