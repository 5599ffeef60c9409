#pragma once

// Whether an application is running, for the uninstaller's last check before a
// deletion. Every bundle process of the user counts, wherever its bundle lies
// (the list is read with "/" as the one root): an application started from a
// downloads folder or a disk image still holds its Library files.
//
// Running means: a process that has not ended has the bundle identifier, or its
// bundle lies at or below the probed location (by path components). A process list
// that cannot be read counts as running: a deletion never proceeds on doubt.
//
// A process of the user whose executable cannot be read (non-dumpable) may be the
// application only when it names the probed bundle's executable (CFBundleExecutable;
// any process, where the location is no bundle naming one): then the answer is
// neither yes nor no, and the check throws CoreError::unsafe("Не удалось проверить
// процесс <name> (<pid>)"), which the uninstaller shows in place of "Приложение
// запущено".

#include <core/model/Models.hpp>

namespace sorvel {

class SystemApplicationActivity final : public ApplicationActivityChecking {
public:
    bool isApplicationRunning(const std::string& bundleIdentifier, const URL& location) override;
};

} // namespace sorvel
