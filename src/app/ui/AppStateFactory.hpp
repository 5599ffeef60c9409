#pragma once

// The one place the application's own uninstaller view model is made: the
// application services with the desktop's file manager, the removal engine of the
// current user with permanent deletion and the administrator's helper for bundles
// the user may not delete, and the current user's scanner and inventory.

#include <memory>

#include <app/state/AppState.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/RemovalHistoryStore.hpp>
#include <system/startup/StartupControlServicing.hpp>

class QObject;

namespace sorvel {

std::unique_ptr<AppState> makeApplicationState(std::shared_ptr<RemovalHistoryStore> store,
                                               std::shared_ptr<ExclusionStore> exclusions,
                                               std::shared_ptr<StartupControlServicing> startupControl,
                                               QObject* parent = nullptr);

} // namespace sorvel
