#pragma once

// Whether an application is running, for the uninstaller's last check before a
// deletion. Every bundle process of the user counts, wherever its bundle lies
// (the list is read with "/" as the one root): an application started from a
// downloads folder or a disk image still holds its Library files.
//
// Running means: a process that has not ended has the bundle identifier, or its
// bundle lies at or below the probed location (by path components). A process list
// that cannot be read counts as running: a deletion never proceeds on doubt.

#include <core/model/Models.hpp>

namespace sorvel {

class SystemApplicationActivity final : public ApplicationActivityChecking {
public:
    bool isApplicationRunning(const std::string& bundleIdentifier, const URL& location) override;
};

} // namespace sorvel
