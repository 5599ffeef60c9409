#include <QQmlEngine>

#include <app/ui/EngineSetup.hpp>

namespace sorvel {

void setUpEngine(QQmlEngine& engine, IconData iconData) {
    // The icon provider is not part of this program yet: AppIcon shows its
    // placeholder symbol until one is installed here.
    static_cast<void>(engine);
    static_cast<void>(iconData);
}

} // namespace sorvel
