#include <QQmlEngine>

#include <app/ui/ApplicationIconProvider.hpp>
#include <app/ui/EngineSetup.hpp>

namespace sorvel {

void setUpEngine(QQmlEngine& engine, IconData iconData) {
    if (iconData && !engine.imageProvider(ApplicationIconProvider::providerId)) {
        // The engine owns the provider from here on.
        engine.addImageProvider(ApplicationIconProvider::providerId,
                                new ApplicationIconProvider(std::move(iconData)));
    }
}

} // namespace sorvel
