/*
 * Splits URL text into parts with liburiparser, builds file URLs from paths, and derives new URLs
 * from existing ones. The path and host are held decoded, while user information, query and
 * fragment stay as written. render() joins the parts into m_text, which equality, ordering and
 * hashing use, so it has to run after a part changes; parse, fileURL and replacingPath each end
 * with it. Methods that alter the path go through replacingPath and leave the original URL
 * untouched.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include <unistd.h>
#include <uriparser/Uri.h>

#include <core/model/URL.hpp>

namespace sorvel {

namespace {

// Frees the members the parser allocated. `parsed` is set only after success, because the parser
// releases its own allocations when it fails.
struct UriOwner {
    UriUriA uri{};
    bool parsed = false;
    ~UriOwner() {
        if (parsed) {
            uriFreeUriMembersA(&uri);
        }
    }
};

std::string rangeText(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) {
        return {};
    }
    return std::string(range.first, range.afterLast);
}

bool hasRange(const UriTextRangeA& range) {
    return range.first != nullptr;
}

std::string unescaped(std::string text) {
    if (text.empty()) {
        return text;
    }
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    // Decoding never lengthens the text, so it can be done in place; the returned pointer marks
    // the new end. URI_FALSE leaves "+" alone: "a+b%20c" becomes "a+b c".
    const char* end = uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    return std::string(static_cast<const char*>(buffer.data()), end);
}

// Escapes `segment` onto the end of `text`, in place: a path is rendered for every
// URL made, and one buffer per segment would cost more than the escaping itself.
void appendEscaped(std::string& text, std::string_view segment) {
    if (segment.empty()) {
        return;
    }
    const std::size_t start = text.size();
    // At most three characters per byte, and the terminator the library writes.
    text.resize(start + segment.size() * 3 + 1);
    // The flags write a space as "%20" rather than "+" and leave line breaks unnormalised. For "a
    // b" the buffer grows by 10 characters, the library writes "a%20b", and the resize below cuts
    // it back to those 5.
    const char* end = uriEscapeExA(segment.data(), segment.data() + segment.size(), text.data() + start,
                                   URI_FALSE, URI_FALSE);
    text.resize(static_cast<std::size_t>(end - text.data()));
}

// Escapes each piece between slashes separately, so that the slashes stay separators: "/a b/"
// becomes "/a%20b/". Empty pieces add nothing, which preserves leading, doubled and trailing
// slashes.
void appendEncodedPath(std::string& text, std::string_view path) {
    std::size_t start = 0;
    for (;;) {
        const auto slash = path.find('/', start);
        appendEscaped(text, path.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                                               : slash - start));
        if (slash == std::string_view::npos) {
            break;
        }
        text += '/';
        start = slash + 1;
    }
}

std::string escapedSegment(std::string_view segment) {
    std::string text;
    appendEscaped(text, segment);
    return text;
}

std::string lowered(std::string text) {
    // std::tolower needs a value in the range of unsigned char, hence the lambda's parameter type.
    std::ranges::transform(text, text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string currentFolder() {
    // With a null buffer getcwd allocates the result itself, so it is released with free. If the
    // call fails, the root stands in for the folder.
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return cwd ? std::string(cwd.get()) : std::string("/");
}

} // namespace

std::string percentEncodedPath(std::string_view path) {
    std::string result;
    result.reserve(path.size());
    appendEncodedPath(result, path);
    return result;
}

std::optional<URL> URL::parse(std::string_view text) {
    // The parsed ranges point into this copy, so it must outlive `owner`'s use.
    const std::string owned(text);
    UriOwner owner;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&owner.uri, owned.data(), owned.data() + owned.size(), &errorPosition) !=
        URI_SUCCESS) {
        return std::nullopt;
    }
    owner.parsed = true;
    const UriUriA& uri = owner.uri;
    if (!hasRange(uri.scheme) || uri.scheme.first == uri.scheme.afterLast) {
        return std::nullopt;
    }
    URL url;
    url.m_scheme = lowered(rangeText(uri.scheme));
    if (hasRange(uri.userInfo)) {
        url.m_userInfo = rangeText(uri.userInfo);
    }
    if (hasRange(uri.hostText)) {
        url.m_host = unescaped(rangeText(uri.hostText));
    }
    if (hasRange(uri.portText)) {
        const std::string portText = rangeText(uri.portText);
        if (!portText.empty()) {
            int port = 0;
            const auto [end, error] =
                std::from_chars(portText.data(), portText.data() + portText.size(), port);
            if (error != std::errc() || end != portText.data() + portText.size() || port < 0 ||
                port > 65535) {
                return std::nullopt;
            }
            url.m_port = port;
        }
    }
    std::string path;
    const bool absolute = uri.absolutePath == URI_TRUE || hasRange(uri.hostText);
    bool first = true;
    for (const UriPathSegmentA* segment = uri.pathHead; segment != nullptr; segment = segment->next) {
        if (!first || absolute) {
            path += '/';
        }
        path += unescaped(rangeText(segment->text));
        first = false;
    }
    if (path.empty() && absolute) {
        path = "/";
    }
    url.m_path = std::move(path);
    if (hasRange(uri.query)) {
        url.m_query = rangeText(uri.query);
    }
    if (hasRange(uri.fragment)) {
        url.m_fragment = rangeText(uri.fragment);
    }
    // A relative path in a file URL, as in "file:a", would have no defined base for system calls.
    if (url.isFileURL() && !url.m_path.starts_with('/')) {
        return std::nullopt;
    }
    url.render();
    return url;
}

URL URL::fileURL(std::string_view path) {
    return fileURL(path, path.ends_with('/'));
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
    URL url;
    url.m_scheme = "file";
    std::string full = path.starts_with('/') ? std::string(path) : currentFolder() + "/" + std::string(path);
    // Trailing slashes are dropped first so that isDirectory alone decides: "/a//" becomes "/a/"
    // for a folder and "/a" otherwise. The root keeps its single slash.
    while (full.size() > 1 && full.ends_with('/')) {
        full.pop_back();
    }
    if (isDirectory && full != "/") {
        full += '/';
    }
    url.m_path = std::move(full);
    url.render();
    return url;
}

void URL::render() {
    m_text = m_scheme + ":";
    if (m_host || isFileURL()) {
        m_text += "//";
        if (m_userInfo) {
            m_text += *m_userInfo + "@";
        }
        if (m_host) {
            m_text += escapedSegment(*m_host);
        }
        if (m_port) {
            m_text += ":" + std::to_string(*m_port);
        }
    }
    appendEncodedPath(m_text, m_path);
    // Query and fragment were stored still encoded; escaping them here would turn "%20" into
    // "%2520".
    if (m_query) {
        m_text += "?" + *m_query;
    }
    if (m_fragment) {
        m_text += "#" + *m_fragment;
    }
}

std::optional<std::string> URL::user() const {
    if (!m_userInfo) {
        return std::nullopt;
    }
    // Splitting comes before decoding, so an encoded colon stays in the name: "u%3Ax:p" gives
    // "u:x". Without a colon the whole text is the name.
    return unescaped(m_userInfo->substr(0, m_userInfo->find(':')));
}

std::optional<std::string> URL::password() const {
    if (!m_userInfo) {
        return std::nullopt;
    }
    // The first colon separates, so "u:a:b" has the password "a:b", and "u:" has an empty one
    // rather than none.
    const auto colon = m_userInfo->find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return unescaped(m_userInfo->substr(colon + 1));
}

std::string URL::path() const {
    std::string result = m_path;
    while (result.size() > 1 && result.ends_with('/')) {
        result.pop_back();
    }
    return result;
}

bool URL::hasDirectoryPath() const noexcept {
    return m_path.ends_with('/');
}

// Doubled and trailing slashes produce no component: "/a//b/" gives "/", "a", "b".
std::vector<std::string> URL::pathComponents() const {
    std::vector<std::string> components;
    if (m_path.starts_with('/')) {
        components.emplace_back("/");
    }
    std::size_t start = 0;
    while (start <= m_path.size()) {
        const auto slash = m_path.find('/', start);
        const auto end = slash == std::string::npos ? m_path.size() : slash;
        if (end > start) {
            components.push_back(m_path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return components;
}

std::string URL::lastPathComponent() const {
    const auto components = pathComponents();
    return components.empty() ? std::string() : components.back();
}

// Trailing slashes of `component` are dropped, and only isDirectory decides the final one: "/a"
// with "b/" gives "/a/b" by default. The component is taken as decoded text; render() escapes it.
URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    std::string base = m_path;
    if (!base.ends_with('/')) {
        base += '/';
    }
    base += component;
    while (base.size() > 1 && base.ends_with('/')) {
        base.pop_back();
    }
    if (isDirectory) {
        base += '/';
    }
    return replacingPath(std::move(base));
}

// Works on path(), so a folder's own trailing slash is not mistaken for the last separator. The
// result keeps its slash and names a folder: "/a/b/" gives "/a/". The root and an empty path come
// back unchanged, and a lone relative "a" gives an empty path.
URL URL::deletingLastPathComponent() const {
    const std::string current = path();
    if (current == "/" || current.empty()) {
        return *this;
    }
    const auto slash = current.rfind('/');
    if (slash == std::string::npos) {
        return replacingPath("");
    }
    return replacingPath(current.substr(0, slash + 1));
}

URL URL::replacingPath(std::string path) const {
    URL url = *this;
    url.m_path = std::move(path);
    url.render();
    return url;
}

} // namespace sorvel
