#include <privileged/RemovalPaths.hpp>

namespace sorvel::RemovalPaths {

namespace {

bool isLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

} // namespace

bool isSessionSocketPath(std::string_view path) {
    const std::string_view prefix = socketFolderTemplate.substr(0, socketFolderTemplate.find('X'));
    const std::size_t randomLength = socketFolderTemplate.size() - prefix.size();
    if (!path.starts_with(prefix)) {
        return false;
    }
    const std::string_view rest = path.substr(prefix.size());
    if (rest.size() != randomLength + 1 + socketName.size()) {
        return false;
    }
    for (const char c : rest.substr(0, randomLength)) {
        if (!isLetterOrDigit(c)) {
            return false;
        }
    }
    return rest[randomLength] == '/' && rest.substr(randomLength + 1) == socketName;
}

} // namespace sorvel::RemovalPaths
