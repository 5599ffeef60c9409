#pragma once

// Reading of property lists, XML and binary alike, from a descriptor the caller has
// already opened and checked. The reader never opens a path itself, so whoever
// proves which file the descriptor names decides what is read; and it never reads
// more than its byte limit plus one, so a file that grows after it was measured
// cannot make it read without bound.
//
// Throws PropertyListError for a list that is too long, malformed or not a
// dictionary, and platform::SystemCallError("read", errno, label) when reading fails.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <platform/Error.hpp>
#include <platform/UniqueFd.hpp>

namespace sorvel {

class PropertyListError : public Error {
public:
    enum class Kind { tooLarge, malformed, notDictionary };

    static PropertyListError tooLarge() { return {Kind::tooLarge, "Список свойств слишком большой"}; }
    static PropertyListError malformed() { return {Kind::malformed, "Список свойств повреждён"}; }
    static PropertyListError notDictionary() {
        return {Kind::notDictionary, "Список свойств не является словарём"};
    }

    Kind kind() const noexcept { return m_kind; }

private:
    PropertyListError(Kind kind, std::string message) : Error(std::move(message)), m_kind(kind) {}
    Kind m_kind;
};

// The top level of a property list that is a dictionary: every key, and the values
// that are strings, booleans or arrays of strings. A string that is not valid UTF-8
// counts as no string, so that it can never reach a record or a stored file.
class PropertyListDictionary {
public:
    PropertyListDictionary(std::set<std::string> keys, std::map<std::string, std::string> strings,
                           std::map<std::string, bool> booleans = {},
                           std::map<std::string, std::vector<std::string>> stringArrays = {})
        : m_keys(std::move(keys)), m_strings(std::move(strings)), m_booleans(std::move(booleans)),
          m_stringArrays(std::move(stringArrays)) {}

    // The dictionary has no key at all.
    bool empty() const noexcept { return m_keys.empty(); }
    bool contains(std::string_view key) const { return m_keys.find(std::string(key)) != m_keys.end(); }
    // The value under `key` when it is a string.
    std::optional<std::string> string(std::string_view key) const;
    // The value under `key` when it is a boolean of the list's own boolean type; an
    // integer 0 or 1 is no boolean.
    std::optional<bool> boolean(std::string_view key) const;
    // The value under `key` when it is an array whose every element is a string.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;

private:
    std::set<std::string> m_keys;
    std::map<std::string, std::string> m_strings;
    std::map<std::string, bool> m_booleans;
    std::map<std::string, std::vector<std::string>> m_stringArrays;
};

namespace PropertyList {

// Parses an XML or binary property list whose top level must be a dictionary.
PropertyListDictionary parseDictionary(std::string_view bytes);

// Reads from the descriptor's current position to its end, at most `byteLimit`
// bytes; a longer content is PropertyListError::tooLarge. `label` names the file in
// a read error.
std::string readBounded(const UniqueFd& fd, std::size_t byteLimit, const std::string& label);

// readBounded, then parseDictionary.
PropertyListDictionary readDictionary(const UniqueFd& fd, std::size_t byteLimit, const std::string& label);

} // namespace PropertyList

} // namespace sorvel
