#pragma once

// Loads one component of the Sorvel QML module into an offscreen window with given
// properties, fails the test on any Qt warning, finds items by object name, clicks
// them, and saves light and dark screenshots for review (never compared to goldens).

#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <string>

#include <state/common/EventWaits.hpp>

#include <app/ui/EngineSetup.hpp>

namespace sorvel::test {

// Collects Qt's warnings while alive; the scene checks it after every step.
class WarningCollector {
public:
    WarningCollector();
    ~WarningCollector();
    WarningCollector(const WarningCollector&) = delete;
    WarningCollector& operator=(const WarningCollector&) = delete;

    QStringList take();

private:
    QStringList m_messages;
};

// A scene's component written out, for a view that holds module components (a
// list with its delegate) rather than being one.
struct SceneSource {
    QString qml;
};

class Scene {
public:
    // `component` is a file name of the module ("WorkspaceCard.qml"). The engine is
    // set up as the application's is (the icons through `iconData`, none without).
    Scene(const QString& component, const QVariantMap& properties = {}, QSize size = {480, 200},
          IconData iconData = {});
    Scene(const SceneSource& source, const QVariantMap& properties, QSize size, IconData iconData = {});
    ~Scene();

    QQuickItem* root() const noexcept { return m_root; }
    QQuickWindow& window() noexcept { return m_window; }
    QQmlEngine& engine() noexcept { return m_engine; }

    // The item of that object name; fails the test when none or several exist.
    QQuickItem* find(const QString& objectName) const;
    // Every item of that object name, in tree order (visible or not).
    QList<QQuickItem*> findAll(const QString& objectName) const;
    QObject* findObject(const QString& objectName) const;
    void click(const QString& objectName);
    void click(QQuickItem* item);
    // A click at a point of the item, in its own coordinates.
    void click(QQuickItem* item, QPointF point);
    // Lets bindings, layouts and polish settle.
    void settle();
    QImage grab();
    // Saves <name>-light.png and <name>-dark.png under the build's screenshots folder.
    void saveScreenshots(const std::string& name);
    // Fails the test when any warning was printed since the last check.
    void expectNoWarnings();

private:
    void load(const QByteArray& source, const QUrl& url, const QString& name, const QVariantMap& properties,
              QSize size);

    WarningCollector m_warnings;
    QQmlEngine m_engine;
    QQuickWindow m_window;
    QQuickItem* m_root = nullptr;
};

// A view model as a scene property, and an item's text, for the scenes' checks.
inline QVariant sceneObject(QObject* value) {
    return QVariant::fromValue(value);
}
inline QString itemText(const QQuickItem* item) {
    return item->property("text").toString();
}

// Sets the application's scheme (a fixed appearance) for the rest of a test.
class SchemeScope {
public:
    explicit SchemeScope(bool dark);
    ~SchemeScope();
};

} // namespace sorvel::test
