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
    std::map<std::string, bool> booleans;
    std::map<std::string, std::vector<std::string>> stringArrays;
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
