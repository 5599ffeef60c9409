#pragma once

// The shallow folder listing of the application scans: every name in byte order,
// hidden ones included, the folder itself not followed if it is a link. A failure
// is CoreError::unsafe "Не удалось прочитать папку: <path> (<reason>)" with the
// Russian text of the errno, so no English system message reaches a warning.

#include <string>
#include <vector>

namespace sorvel {

std::vector<std::string> listApplicationFolder(const std::string& path);

// The path of `name` inside the folder path.
std::string childPath(const std::string& folder, const std::string& name);

} // namespace sorvel
