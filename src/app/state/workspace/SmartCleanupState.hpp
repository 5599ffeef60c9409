#pragma once

// The phase of the one-click cleanup as its screens see it (SmartCleanupState and
// isBusy, with the screen's rules), and what a passed file-access check leads to.

#include <app/presentation/smart/SmartCleanupPresentation.hpp>

namespace sorvel {

// What a check that passes leads to: the scan of the checked mode, or the session.
enum class AccessIntent { scan, streaming };

} // namespace sorvel
