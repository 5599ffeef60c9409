/*
 * Turns a path into its resolved form through the C library, with every failure reported as an
 * absent value.
 */
#include <cstdlib>
#include <memory>

#include <platform/RealPath.hpp>

namespace sorvel::platform {

namespace {

struct FreeDeleter {
    void operator()(char* pointer) const noexcept { std::free(pointer); }
};

} // namespace

std::optional<std::string> realPath(std::string_view path) {
    // A NUL inside would make c_str() end early, and a shorter path would be resolved.
    if (path.empty() || path.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string text(path);
    const std::unique_ptr<char, FreeDeleter> resolved(::realpath(text.c_str(), nullptr));
    if (!resolved) {
        return std::nullopt;
    }
    std::string result(resolved.get());
    if (result.size() > maximumRealPathLength) {
        return std::nullopt;
    }
    return result;
}

} // namespace sorvel::platform
