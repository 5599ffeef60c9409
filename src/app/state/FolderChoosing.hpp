#pragma once

// The folder chooser the view models open: one folder, chosen by the user, or none
// when the dialog is cancelled. The window provides the dialog; a test answers
// itself. `done` runs on the GUI thread, later or at once, exactly once.

#include <functional>
#include <optional>

#include <core/model/URL.hpp>

namespace sorvel {

class FolderChoosing {
public:
    virtual ~FolderChoosing() = default;
    virtual void choose(std::function<void(std::optional<URL>)> done) = 0;
};

} // namespace sorvel
