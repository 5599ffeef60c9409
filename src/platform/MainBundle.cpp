/*
 * Works out the bundle folder of the running program from the text of its path, by cutting
 * components off the end. locate() reads the link /proc/self/exe and hands the text to
 * forExecutable(), which looks at no file and so takes any absolute path. The plist and contents
 * paths are then joined from the stored folder.
 */
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>

#include <unistd.h>

#include <platform/MainBundle.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {

namespace {

// Longer than any path the kernel gives for /proc/self/exe (PATH_MAX is 4,096).
constexpr std::size_t executablePathCapacity = 4097;

std::string_view parentOf(std::string_view path) {
    const auto slash = path.rfind('/');
    // "/tool" has its slash at 0, where the cut would leave an empty path.
    if (slash == std::string_view::npos || slash == 0) {
        return "/";
    }
    return path.substr(0, slash);
}

std::string_view lastComponent(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool endsWithAppExtension(std::string_view name) {
    constexpr std::string_view extension = ".app";
    // A bare ".app" is refused, and the subtraction below cannot wrap.
    if (name.size() <= extension.size()) {
        return false;
    }
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::ranges::equal(
        tail, extension, [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

std::optional<MainBundle> MainBundle::locate() {
    std::array<char, executablePathCapacity> buffer{};
    const ssize_t length =
        retryOnInterrupt([&] { return ::readlink("/proc/self/exe", buffer.data(), buffer.size()); });
    // readlink does not report a cut: a full buffer may hold only the start of a path.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/') {
        return std::nullopt;
    }
    return forExecutable(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

MainBundle MainBundle::forExecutable(std::string_view executablePath) {
    const std::string_view folder = parentOf(executablePath);
    const std::string_view folderName = lastComponent(folder);
    const std::string_view contents = parentOf(folder);
    // "/opt/Foo.app/Contents/MacOS/foo" passes both tests and gives "/opt/Foo.app";
    // "/opt/build/foo" fails the first and gives "/opt/build".
    if ((folderName == "MacOS" || folderName == "Helpers") && lastComponent(contents) == "Contents") {
        const std::string_view bundle = parentOf(contents);
        if (endsWithAppExtension(lastComponent(bundle))) {
            return MainBundle(std::string(bundle), true);
        }
    }
    return MainBundle(std::string(folder), false);
}

std::optional<std::string> MainBundle::infoPlistPath() const {
    return contentsPath("Info.plist");
}

std::optional<std::string> MainBundle::contentsPath(std::string_view relative) const {
    if (!m_isApplication) {
        return std::nullopt;
    }
    return m_path + "/Contents/" + std::string(relative);
}

} // namespace sorvel::platform
