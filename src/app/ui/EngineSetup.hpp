#pragma once

// What a QML engine needs before it shows the Sorvel module's screens beyond the
// module itself: the image provider of the application icons, over the
// application services' icon bytes. The program entry and the screen tests call it
// once per engine, before the first component loads.

#include <functional>
#include <optional>
#include <string>

#include <core/model/URL.hpp>

class QQmlEngine;

namespace sorvel {

using IconData = std::function<std::optional<std::string>(const URL& bundleURL)>;

void setUpEngine(QQmlEngine& engine, IconData iconData);

} // namespace sorvel
