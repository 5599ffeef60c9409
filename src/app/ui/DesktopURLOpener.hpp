#pragma once

// Opens a page with the desktop's handler for its scheme (a browser for https),
// the update controller's way to show the download page. The answer is whether
// the desktop took the request; a URL Qt cannot read strictly is not handed on.

#include <core/model/URL.hpp>

namespace sorvel {

bool openInDesktop(const URL& url);

} // namespace sorvel
