#pragma once

// What a QML engine needs before it shows the Sorvel module's screens beyond the
// module itself: the image provider of the application icons, over the
// application services' icon bytes (MacSystemService::iconData). The program entry
// and the screen tests call it once per engine, before the first component loads;
// without icon bytes there is no provider and every AppIcon shows its placeholder.

#include <functional>
#include <optional>
#include <string>

#include <core/model/URL.hpp>

class QQmlEngine;

namespace sorvel {

using IconData = std::function<std::optional<std::string>(const URL& bundleURL)>;

void setUpEngine(QQmlEngine& engine, IconData iconData);

} // namespace sorvel
