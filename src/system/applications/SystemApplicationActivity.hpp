#pragma once

// Whether an application is running, for the uninstaller's last check before a
// deletion. Every bundle process of the user counts, wherever its bundle lies
// (the list is read with "/" as the one root): an application started from a
// downloads folder or a disk image still holds its files.
//
// Running means: a process that has not ended has the bundle identifier, or its
// bundle lies at or below the probed location (by path components). A process list
// that cannot be read counts as running: a deletion never proceeds on doubt.
//
// A process of the user whose executable cannot be read (non-dumpable, as ssh-agent
// and gpg-agent make themselves) may be the application only when it names the
// application's program: the probed bundle's executable (CFBundleExecutable), or,
// at a location that is no bundle, one of the names the caller knows the owner's
// program by (isOwnerRunning). Where neither tells the program (a bundle that names
// none, or a location that is no bundle and no names), any such process may be it.
// Then the answer is neither yes nor no, and the check throws
// CoreError::unsafe("Не удалось проверить процесс <name> (<pid>)"), which the
// uninstaller shows in place of "Приложение запущено". Root's and other users'
// processes are not listed: they never hold the user's application running.

#include <core/model/Models.hpp>

namespace sorvel {

class SystemApplicationActivity final : public ApplicationActivityChecking {
public:
    bool isApplicationRunning(const std::string& bundleIdentifier, const URL& location) override;
    bool isOwnerRunning(const std::string& bundleIdentifier, const URL& location,
                        const std::vector<std::string>& executables) override;
};

} // namespace sorvel
