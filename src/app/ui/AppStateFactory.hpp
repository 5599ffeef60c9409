#pragma once

// The one place the application's own uninstaller view model is made: the
// application services with the desktop's file manager, the removal engine of the
// current user with permanent deletion and the administrator's helper for bundles
// the user may not delete, and the current user's scanner and inventory.

#include <memory>

#include <app/state/uninstaller/AppState.hpp>
#include <app/state/window/CompositionPlace.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/RemovalHistoryStore.hpp>
#include <system/startup/StartupControlServicing.hpp>

class QObject;

namespace sorvel {

std::unique_ptr<AppState> makeApplicationState(std::shared_ptr<RemovalHistoryStore> store,
                                               std::shared_ptr<ExclusionStore> exclusions,
                                               std::shared_ptr<StartupControlServicing> startupControl,
                                               QObject* parent = nullptr);

// The same for the user of `place`: the removal engine's and the scanner's places,
// the inventory's launch-agent folder and the Trash all below its home; `folders`
// answers the picking of an application by hand.
std::unique_ptr<AppState> makeApplicationState(const CompositionPlace& place,
                                               std::shared_ptr<RemovalHistoryStore> store,
                                               std::shared_ptr<ExclusionStore> exclusions,
                                               std::shared_ptr<StartupControlServicing> startupControl,
                                               std::shared_ptr<FolderChoosing> folders = nullptr,
                                               QObject* parent = nullptr);

} // namespace sorvel
