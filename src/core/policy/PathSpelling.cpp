/*
 * Rewrites path component lists in two independent ways. The lexical functions work on text alone:
 * a URL is split, its dot components are folded, and the rest is joined again. The alias function
 * reads a leading link through the caller's descriptor, turning a failed system call into the same
 * error as a changed link.
 */
#include <algorithm>

#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreError.hpp>
#include <core/model/CoreTexts.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::PathSpelling {

namespace {

// An alias text is shorter than this many bytes; a reading that fills the buffer
// may have been cut.
constexpr std::size_t aliasBufferSize = 1024;

[[noreturn]] void throwChanged() {
    throw CoreError::unsafe(std::string(texts::fileChanged));
}

CleanupDescriptor::Metadata aliasMetadata(int rootFd, const std::string& name) {
    try {
        return CleanupDescriptor::Metadata::from(platform::statusAt(rootFd, name));
    } catch (const platform::SystemCallError&) {
        throwChanged();
    }
}

std::string aliasText(int rootFd, const std::string& name) {
    std::string text;
    try {
        text = platform::readLinkAt(rootFd, name, aliasBufferSize);
    } catch (const platform::SystemCallError&) {
        throwChanged();
    }
    if (text.empty() || text.size() >= aliasBufferSize) {
        throwChanged();
    }
    return text;
}

} // namespace

bool isAppleAliasName(std::string_view name) noexcept {
    return std::ranges::find(appleAliasNames, name) != appleAliasNames.end();
}

std::vector<std::string> nativeComponents(const std::vector<std::string>& components, int rootFd,
                                          const std::function<void()>& betweenReadings) {
    // The list must start below "/": with "/" still in front, as lexicalComponents gives it, no
    // alias name would match and the list would come back unchanged.
    if (components.empty() || !isAppleAliasName(components.front())) {
        return components;
    }
    const std::string& name = components.front();
    const auto first = aliasMetadata(rootFd, name);
    if (!first.isSymbolicLink()) {
        return components;
    }
    if (first.uid != 0) {
        throw CoreError::unsafe(std::string(texts::unsafeSystemLink));
    }
    // The text is compared as bytes: a text with invalid UTF-8 could never equal
    // either accepted form, decoded or not.
    const std::string text = aliasText(rootFd, name);
    // For "var" only "private/var" and "/private/var" pass; even "private/var/" is refused.
    if (text != "private/" + name && text != "/private/" + name) {
        throw CoreError::unsafe(std::string(texts::unknownSystemLink));
    }
    if (betweenReadings) {
        betweenReadings();
    }
    // Comparing the text alone would miss a replacement link that carries the same text, so the
    // metadata must match too.
    if (aliasMetadata(rootFd, name) != first || aliasText(rootFd, name) != text) {
        throwChanged();
    }
    std::vector<std::string> native;
    native.reserve(components.size() + 1);
    native.emplace_back("private");
    native.insert(native.end(), components.begin(), components.end());
    return native;
}

std::vector<std::string> lexicalComponents(const URL& url) {
    std::vector<std::string> result;
    for (auto& component : url.pathComponents()) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            // A ".." with nothing left to remove is dropped: "/", "a", "..", "..", "b" gives "/",
            // "b", and a relative "..", "b" gives just "b".
            if (!result.empty() && result.back() != "/") {
                result.pop_back();
            }
            continue;
        }
        result.push_back(std::move(component));
    }
    return result;
}

std::string pathFromComponents(const std::vector<std::string>& components) {
    std::string path;
    std::size_t start = 0;
    // The root already is a separator, so the joining starts after it: "/", "a", "b" gives "/a/b",
    // not "//a/b". "/" alone stays "/", and an empty list gives an empty path.
    if (!components.empty() && components.front() == "/") {
        path.push_back('/');
        start = 1;
    }
    for (std::size_t index = start; index < components.size(); ++index) {
        if (index > start) {
            path += '/';
        }
        path += components[index];
    }
    return path;
}

URL lexicalURL(const URL& url) {
    if (!url.isFileURL()) {
        return url;
    }
    return url.replacingPath(pathFromComponents(lexicalComponents(url)));
}

} // namespace sorvel::PathSpelling
