#include <QQmlEngine>

#include <app/ui/AppIconSupport.hpp>

namespace sorvel {

AppIconSupport* AppIconSupport::create(QQmlEngine* engine, QJSEngine*) {
    return new AppIconSupport(engine != nullptr &&
                              engine->imageProvider(QString::fromLatin1(providerName)) != nullptr);
}

} // namespace sorvel
