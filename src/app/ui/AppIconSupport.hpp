#pragma once

// Whether the engine showing AppIcon can load bundle icons at all; without the
// provider every icon stays the placeholder symbol, and no image is requested that
// would only fail.

#include <QObject>

#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace sorvel {

class AppIconSupport : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    static AppIconSupport* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    bool available() const noexcept { return m_available; }

private:
    explicit AppIconSupport(bool available) : m_available(available) {}

    bool m_available;
};

} // namespace sorvel
