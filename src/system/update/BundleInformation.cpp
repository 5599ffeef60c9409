/*
 * Reads a bundle's information list through one descriptor and turns each expected failure into an
 * absent value.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <core/policy/FilePolicy.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>
#include <platform/UniqueFd.hpp>
#include <system/update/BundleInformation.hpp>

namespace sorvel {

std::optional<PropertyListDictionary> bundleInformation(const platform::MainBundle& bundle) {
    const std::optional<std::string> path = bundle.infoPlistPath();
    if (!path) {
        return std::nullopt;
    }
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOFOLLOW refuses a
    // link only as the last part of the path.
    const UniqueFd fd(platform::retryOnInterrupt(
        [&] { return ::open(path->c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC); }));
    if (!fd) {
        return std::nullopt;
    }
    try {
        // The type is asked of the open descriptor, not the path, so the file tested is the very
        // file read below.
        if (!S_ISREG(platform::statusOf(fd).mode)) {
            return std::nullopt;
        }
        return PropertyList::readDictionary(fd, FilePolicy::maxInfoFileSize, *path);
    } catch (const Error&) {
        // A list that cannot be read configures nothing, as no list would.
        return std::nullopt;
    }
}

std::optional<PropertyListDictionary> mainBundleInformation() {
    const std::optional<platform::MainBundle> bundle = platform::MainBundle::locate();
    return bundle ? bundleInformation(*bundle) : std::nullopt;
}

} // namespace sorvel
