#pragma once

// What the application services ask of the desktop: show files in the file
// manager, open a folder, open the settings page for programs started at login.
// The application supplies the opener (a file-manager call over the session bus, a
// URL handed to the desktop); every operation answers whether it really happened,
// so that a screen can say when it did not. An operation may wait on the desktop: a
// stop of its token ends the wait at once, and then nothing more is tried.

#include <stop_token>
#include <vector>

#include <core/model/URL.hpp>

namespace sorvel {

class DesktopOpening {
public:
    virtual ~DesktopOpening() = default;

    // Selects the files in the file manager. Never called with an empty list.
    virtual bool revealFiles(const std::vector<URL>& urls, std::stop_token stop) = 0;
    virtual bool openFolder(const URL& folder, std::stop_token stop) = 0;
    // False when the desktop has no such page or it could not be opened.
    virtual bool openLoginItemsSettings() = 0;

protected:
    DesktopOpening() = default;
    DesktopOpening(const DesktopOpening&) = default;
    DesktopOpening& operator=(const DesktopOpening&) = default;
};

// The opener of a process without a desktop (and the default until the application
// supplies its own): nothing can be shown, and it says so.
class NoDesktopOpener final : public DesktopOpening {
public:
    bool revealFiles(const std::vector<URL>&, std::stop_token) override { return false; }
    bool openFolder(const URL&, std::stop_token) override { return false; }
    bool openLoginItemsSettings() override { return false; }
};

} // namespace sorvel
