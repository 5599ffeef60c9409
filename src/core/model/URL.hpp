#pragma once

// What the system uses of a URL: scheme, user information, host, port, path, query,
// fragment and, for
// a file URL, whether it names a folder (a trailing "/"). Parsing and
// percent-encoding go through liburiparser.
//
// The text form is canonical: a file URL is "file://" followed by its
// percent-encoded absolute path, so two URLs for one path always have one text and
// equality compares texts. System calls take path(); comparing two paths is the job
// of PathSpelling, not of this type.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorvel {

class URL {
public:
    // An absolute URL text (it has a scheme); anything else gives no value.
    static std::optional<URL> parse(std::string_view text);

    // A file URL for a path. A relative path is taken relative to the current
    // folder. The first form names a folder when the path ends in "/".
    static URL fileURL(std::string_view path);
    static URL fileURL(std::string_view path, bool isDirectory);

    const std::string& absoluteString() const noexcept { return m_text; }
    const std::string& scheme() const noexcept { return m_scheme; }
    bool isFileURL() const noexcept { return m_scheme == "file"; }
    const std::optional<std::string>& host() const noexcept { return m_host; }
    // The decoded user name and password of the user information ("user:password@"),
    // each absent when the text has none; an empty name before ":" is still a name.
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    const std::optional<int>& port() const noexcept { return m_port; }
    const std::optional<std::string>& query() const noexcept { return m_query; }
    const std::optional<std::string>& fragment() const noexcept { return m_fragment; }

    // The decoded path without a trailing "/" ("/" for the root itself).
    std::string path() const;
    // The decoded path as written, with its trailing "/" when it has one.
    const std::string& rawPath() const noexcept { return m_path; }
    bool hasDirectoryPath() const noexcept;

    // "/" first for an absolute path, then every non-empty component.
    std::vector<std::string> pathComponents() const;
    std::string lastPathComponent() const;

    // `component` may hold "/" and so add several components.
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
    URL deletingLastPathComponent() const;
    // The same URL with another decoded path.
    URL replacingPath(std::string path) const;

    bool operator==(const URL& other) const noexcept { return m_text == other.m_text; }
    auto operator<=>(const URL& other) const noexcept { return m_text <=> other.m_text; }

private:
    URL() = default;
    void render();

    std::string m_scheme;
    // As written, still percent-encoded.
    std::optional<std::string> m_userInfo;
    std::optional<std::string> m_host;
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
    std::string m_text;
};

std::string percentEncodedPath(std::string_view path);

} // namespace sorvel

template <>
struct std::hash<sorvel::URL> {
    std::size_t operator()(const sorvel::URL& url) const noexcept {
        return std::hash<std::string>{}(url.absoluteString());
    }
};
