#pragma once

// How paths are written. The lexical half has no file-system access and resolves no
// link: "." is dropped, ".." removes the component before it and never climbs above
// "/". nativeComponents respells a path the way the file system resolves it, and
// follows only the two system aliases "tmp" and "var" of "/" into "/private", after
// proving that they are genuine root-owned system links.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel::PathSpelling {

// The names in "/" that the system may make links into "/private".
inline constexpr std::array<std::string_view, 2> appleAliasNames{"tmp", "var"};
bool isAppleAliasName(std::string_view name) noexcept;

// The URL's path components, lexically normalised; "/" first for an absolute path.
std::vector<std::string> lexicalComponents(const URL& url);

// The same URL with its path lexically normalised; trailing separators disappear.
// A URL that is not a file URL is returned unchanged.
URL lexicalURL(const URL& url);

// The normalised path for a list of lexical components.
std::string pathFromComponents(const std::vector<std::string>& components);

// The components of an absolute path below "/" as the file system resolves them,
// against an open descriptor of "/". A leading "tmp" or "var" that is a link owned
// by uid 0 whose text is "private/<name>" or "/private/<name>" gains a leading
// "private" (/tmp/x becomes private, tmp, x); every other list comes back as given.
// Both the link's metadata and its text are read twice and must not change between.
// Throws CoreError::unsafe: "Небезопасная системная ссылка" for a link of another
// owner, "Неизвестная системная ссылка" for any other text, and
// "Файл изменился или не прошёл безопасную проверку" when a reading fails or differs.
// `betweenReadings`, when given, runs after the first reading of a genuine alias and
// before the second, so that a test can change the link in that gap.
std::vector<std::string> nativeComponents(const std::vector<std::string>& components, int rootFd,
                                          const std::function<void()>& betweenReadings = {});

} // namespace sorvel::PathSpelling
