/*
 * Looks the provider up once, at creation, so it must be registered before QML first uses the
 * singleton; a null engine gives false.
 */
#include <QQmlEngine>

#include <app/ui/AppIconSupport.hpp>
#include <app/ui/ApplicationIconProvider.hpp>

namespace sorvel {

AppIconSupport* AppIconSupport::create(QQmlEngine* engine, QJSEngine*) {
    return new AppIconSupport(engine != nullptr &&
                              engine->imageProvider(ApplicationIconProvider::providerId) != nullptr);
}

} // namespace sorvel
