/*
 * Normalises a path by its text alone: lexicalURL splits it into components, drops or resolves the
 * dots, and joins the rest again.
 */
#include <core/PathSpelling.hpp>

namespace sorvel::PathSpelling {

std::vector<std::string> lexicalComponents(const URL& url) {
    std::vector<std::string> result;
    for (auto& component : url.pathComponents()) {
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            // The root is never removed: "/a/../../b" gives "/" and "b", while "/a/./b/../c" gives
            // "/", "a" and "c".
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
    // The root component already is a separator, so joining starts after it: "/", "a", "b" gives
    // "/a/b", not "//a/b". An empty list gives an empty path.
    if (!components.empty() && components.front() == "/") {
        path = "/";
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
