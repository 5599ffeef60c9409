#pragma once

// Why the authorised command cannot run the helper's copy it makes on this machine
// (empty when it can): the copy lies in the folder the machine's mounts choose (/tmp,
// else /var/tmp) whatever TMPDIR says, and where neither runs programs none is chosen.

#include <exception>
#include <string>

#include <support/ProgramFolder.hpp>
#include <system/privileged/HelperCopyFolderChoice.hpp>

namespace sorvel::test {

inline std::string helperCopyRefusal() {
    std::string folder;
    try {
        folder = RemovalPaths::folderPath(chooseHelperCopyFolder(mountFlagsOf));
    } catch (const std::exception& error) {
        return std::string("no folder of the helper's copy runs programs: ") + error.what();
    }
    const std::string refusal = programsRefusedIn(folder);
    return refusal.empty() ? refusal : "the helper's copy runs in " + folder + ": " + refusal;
}

} // namespace sorvel::test
