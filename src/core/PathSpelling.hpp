#pragma once

// Lexical spelling of paths: "." dropped, ".." removing the component before it and
// never climbing above "/". No file-system access; links are not resolved.

#include <string>
#include <vector>

#include <core/URL.hpp>

namespace sorvel::PathSpelling {

// The URL's path components, lexically normalised; "/" first for an absolute path.
std::vector<std::string> lexicalComponents(const URL& url);

// The same URL with its path lexically normalised; trailing separators disappear.
// A URL that is not a file URL is returned unchanged.
URL lexicalURL(const URL& url);

// The normalised path for a list of lexical components.
std::string pathFromComponents(const std::vector<std::string>& components);

} // namespace sorvel::PathSpelling
