#pragma once

// The folder chooser the view models open: one folder, chosen by the user, or none
// when the dialog is cancelled. `kind` says what the folder is for: the dialog's
// title names it, and it opens where the user last picked a folder of that kind.
// The window provides the dialog; a test answers itself. `done` runs on the GUI
// thread, later or at once, exactly once.

#include <functional>
#include <optional>

#include <app/presentation/common/FolderKind.hpp>
#include <core/model/URL.hpp>

namespace sorvel {

class FolderChoosing {
public:
    virtual ~FolderChoosing() = default;
    virtual void choose(FolderKind kind, std::function<void(std::optional<URL>)> done) = 0;
};

} // namespace sorvel
