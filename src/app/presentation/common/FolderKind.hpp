#pragma once

// What a folder chooser is opened for, and the title that tells the user so. The
// chooser remembers the last folder picked for each kind apart.

#include <string_view>

namespace sorvel {

enum class FolderKind {
    project,
    installers,
    disk,
    application,
};

std::string_view folderChooserTitle(FolderKind kind);

} // namespace sorvel
