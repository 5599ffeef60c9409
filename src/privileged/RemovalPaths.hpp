#pragma once

// The fixed places of a privileged removal, shared by the application side and the
// helper. There is no /private here: the templates name /tmp and /var/tmp directly.
// The socket stays a file in an owner-only folder rather than an abstract name, which
// would have no owner or mode and which anyone in the network namespace could connect
// to.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include <core/applications/HelperRemains.hpp>

namespace sorvel::RemovalPaths {

// mkdtemp templates: six or more X's are replaced by letters and digits.
inline constexpr std::string_view socketFolderTemplate = "/tmp/zelto-removal.XXXXXXXX";
inline constexpr std::string_view socketName = "socket";

// The folders the authorised command may copy the helper into, in the order they are
// tried: each is world-writable and sticky, so that mktemp -d makes a fresh folder
// there that only root owns. A copy never runs from a file system mounted noexec, the
// usual hardening of /tmp, where /var/tmp serves.
enum class HelperCopyFolder { tmp, varTmp };
inline constexpr std::array helperCopyFolders{HelperCopyFolder::tmp, HelperCopyFolder::varTmp};

constexpr std::string_view folderPath(HelperCopyFolder folder) {
    switch (folder) {
    case HelperCopyFolder::tmp:
        return "/tmp";
    case HelperCopyFolder::varTmp:
        return "/var/tmp";
    }
    std::unreachable();
}

// The copy's mkdtemp template in `folder`: "/tmp/zelto-helper.XXXXXXXX" …
constexpr std::string_view helperCopyTemplate(HelperCopyFolder folder) {
    switch (folder) {
    case HelperCopyFolder::tmp:
        return "/tmp/zelto-helper.XXXXXXXX";
    case HelperCopyFolder::varTmp:
        return "/var/tmp/zelto-helper.XXXXXXXX";
    }
    std::unreachable();
}

// The private folder made beside a bundle while it is deleted, followed by a UUID; the
// uninstaller finds what a stopped deletion left in it by the same name.
inline constexpr std::string_view privateFolderPrefix = HelperRemains::folderPrefix;

// Exactly "/tmp/zelto-removal." + 8 letters or digits + "/socket": what mkdtemp on
// the template can have made, and nothing a "..", "." or extra component could
// redirect (a prefix test alone accepts "…removal.x/../../home/u/d/socket").
bool isSessionSocketPath(std::string_view path);

// The name under which what a stopped deletion moved into its private folder goes back
// beside it: the bundle's own name at attempt 0, then "Name (восстановлено).app",
// "Name (восстановлено 2).app" … "Name (восстановлено 100).app", and past those
// "Name (восстановлено 3F2A9C01B2E4).app", twelve digits fresh from the system's random
// source at each call. Whoever owns the folder can take every numbered name in advance,
// but not a name nobody can foresee. The stem is shortened (never inside a character)
// to fit the 255 bytes of a name. Never a private folder's name.
std::string restoredName(const std::string& bundleName, int attempt);
// Numbered names tried after the bundle's own.
inline constexpr int restoredNameAttempts = 100;
// Random names tried after the numbered ones. Each is taken beforehand only by a guess
// of 48 random bits, so the bound ends the tries only where a seam or a folder that
// refuses every name ends them anyway.
inline constexpr int randomRestoredNameAttempts = 16;
inline constexpr int lastRestoredNameAttempt = restoredNameAttempts + randomRestoredNameAttempts;

} // namespace sorvel::RemovalPaths
