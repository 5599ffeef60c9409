/*
 * Loads one QML component into its own engine and window, lets a test find, click and photograph
 * its items, and turns Qt's warnings into test failures. Both constructors prepare the engine and
 * hand their source to load(); if that fails, the root stays null and lookups come back empty.
 * Clicks and screenshots go through settle(), which brings the window up to date first. Warnings
 * gather in a collector fed by a process-wide message handler until expectNoWarnings() takes them.
 */
#include "SceneHarness.hpp"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QSet>
#include <QTest>
#include <filesystem>
#include <mutex>

#include <QtQuickTest/quicktest.h>
#include <gtest/gtest.h>

#include <app/ui/ApplicationScheme.hpp>

namespace sorvel::test {
namespace {

// Guards the list of collectors and the messages inside them, since Qt calls the handler on
// whichever thread logs.
std::mutex warningsMutex;
// Every live collector hears every warning; scenes may overlap within one test.
QList<QStringList*> collectors;
QtMessageHandler previousHandler = nullptr;

// Keeps warnings and anything graver. The lock is released before the earlier handler is called,
// so a message logged from there cannot block on this mutex.
void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtDebugMsg && type != QtInfoMsg) {
        const std::lock_guard lock(warningsMutex);
        for (QStringList* list : collectors) {
            list->append(message);
        }
    }
    if (previousHandler) {
        previousHandler(type, context, message);
    }
}

QPointF centre(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

} // namespace

// Only the first living collector installs the handler. Installing it again would store collect as
// its own predecessor, and it would then call itself without end.
WarningCollector::WarningCollector() {
    const std::lock_guard lock(warningsMutex);
    if (collectors.isEmpty()) {
        previousHandler = qInstallMessageHandler(collect);
    }
    collectors.append(&m_messages);
}

// The last collector to go puts the earlier handler back; until then the others still need
// collect.
WarningCollector::~WarningCollector() {
    const std::lock_guard lock(warningsMutex);
    collectors.removeOne(&m_messages);
    if (collectors.isEmpty()) {
        qInstallMessageHandler(previousHandler);
    }
}

// Copies and empties under one lock, so a message is neither lost between the two steps nor handed
// out twice.
QStringList WarningCollector::take() {
    const std::lock_guard lock(warningsMutex);
    QStringList result = m_messages;
    m_messages.clear();
    return result;
}

// The name must end in ".qml", as its last four characters are cut off: "Card.qml" becomes the
// source "import Sorvel" followed by "Card {}".
Scene::Scene(const QString& component, const QVariantMap& properties, QSize size, IconData iconData) {
    setUpEngine(m_engine, std::move(iconData));
    // Through the module, as the application imports it, so that its C++ types load.
    const QString type = component.chopped(4); // without ".qml"
    load(QStringLiteral("import Sorvel\n%1 {}\n").arg(type).toUtf8(),
         QUrl(QStringLiteral("qrc:/scene/%1Scene.qml").arg(type)), component, properties, size);
}

// The address names no existing file; it serves as the base for relative paths and appears in
// error messages.
Scene::Scene(const SceneSource& source, const QVariantMap& properties, QSize size, IconData iconData) {
    setUpEngine(m_engine, std::move(iconData));
    load(source.qml.toUtf8(), QUrl(QStringLiteral("qrc:/scene/WrittenScene.qml")),
         QStringLiteral("the scene"), properties, size);
}

void Scene::load(const QByteArray& source, const QUrl& url, const QString& name,
                 const QVariantMap& properties, QSize size) {
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent loader(&m_engine);
    loader.setData(source, url);
    if (!loader.isReady()) {
        ADD_FAILURE() << "cannot load " << name.toStdString() << ": " << loader.errorString().toStdString();
        return;
    }
    // The properties are set during creation, so required ones have their values before the
    // component is complete.
    QObject* object = loader.createWithInitialProperties(properties);
    if (!object) {
        ADD_FAILURE() << "cannot load " << name.toStdString() << ": " << loader.errorString().toStdString();
        return;
    }
    m_root = qobject_cast<QQuickItem*>(object);
    if (!m_root) {
        ADD_FAILURE() << name.toStdString() << " is not an item";
        delete object;
        return;
    }
    m_window.resize(size);
    m_window.setColor(Qt::transparent);
    // This sets the visual parent, not the owner, which is why the destructor deletes the root
    // itself.
    m_root->setParentItem(m_window.contentItem());
    m_root->setWidth(size.width());
    // Decided once, at loading. For a size of 400 × 300, a root with an implicit height of 120
    // becomes 400 × 120 and follows later changes; one with no implicit height gets the full 300.
    if (m_root->implicitHeight() <= 0) {
        m_root->setHeight(size.height());
    } else {
        m_root->setHeight(m_root->implicitHeight());
        QObject::connect(m_root, &QQuickItem::implicitHeightChanged, m_root,
                         [root = m_root] { root->setHeight(root->implicitHeight()); });
    }
    m_window.show();
    settle();
    expectNoWarnings();
}

// The root is deleted while the collector still lives, so warnings raised by its destruction are
// reported too.
Scene::~Scene() {
    delete m_root;
    m_root = nullptr;
    expectNoWarnings();
}

namespace {

// Both trees: delegates and popups hang in the visual tree, not below their
// creator's QObject children. Most items stand in both, so each object is visited
// once, when first reached: a walk of both trees at every level doubles at every
// level of depth.
void collectNamed(QObject* object, const QString& name, QList<QObject*>& found, QSet<QObject*>& visited) {
    if (visited.contains(object)) {
        return;
    }
    visited.insert(object);
    if (object->objectName() == name) {
        found.append(object);
    }
    for (QObject* child : object->children()) {
        collectNamed(child, name, found, visited);
    }
    if (auto* item = qobject_cast<QQuickItem*>(object)) {
        for (QQuickItem* child : item->childItems()) {
            collectNamed(child, name, found, visited);
        }
    }
}

QList<QObject*> collectNamed(QObject* root, const QString& name) {
    QList<QObject*> found;
    QSet<QObject*> visited;
    collectNamed(root, name, found, visited);
    return found;
}

} // namespace

QObject* Scene::findObject(const QString& objectName) const {
    if (!m_root) {
        return nullptr;
    }
    // Starts at the window's content item, above the root, so items placed beside the root are
    // found as well.
    const QList<QObject*> found = collectNamed(m_window.contentItem(), objectName);
    // None and several are both failures, so a test cannot act on an arbitrary match; findAll is
    // for repeated names.
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " objects named " << objectName.toStdString();
        return nullptr;
    }
    return found.front();
}

QList<QQuickItem*> Scene::findAll(const QString& objectName) const {
    QList<QQuickItem*> items;
    if (!m_root) {
        return items;
    }
    for (QObject* object : collectNamed(m_window.contentItem(), objectName)) {
        if (auto* item = qobject_cast<QQuickItem*>(object)) {
            items.append(item);
        }
    }
    return items;
}

QQuickItem* Scene::find(const QString& objectName) const {
    QObject* object = findObject(objectName);
    auto* item = qobject_cast<QQuickItem*>(object);
    // A missing object was already reported by findObject or by the failed load, so only a wrong
    // type is added here.
    if (object && !item) {
        ADD_FAILURE() << objectName.toStdString() << " is not an item";
    }
    return item;
}

void Scene::click(const QString& objectName) {
    if (QQuickItem* item = find(objectName)) {
        click(item);
    }
}

// Settles before the click so that the item's position is final, and afterwards so that its
// effects can be checked.
void Scene::click(QQuickItem* item) {
    settle();
    QTest::mouseClick(&m_window, Qt::LeftButton, Qt::NoModifier, centre(item).toPoint());
    settle();
}

// The point is in the item's own coordinates.
void Scene::click(QQuickItem* item, QPointF point) {
    settle();
    QTest::mouseClick(&m_window, Qt::LeftButton, Qt::NoModifier, item->mapToScene(point).toPoint());
    settle();
}

void Scene::settle() {
    // Handling events or polishing can cause further events, hence several rounds. Deferred
    // deletions are sent explicitly, because processEvents alone may leave them waiting.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A list makes the delegates of rows inserted, and a layout places its items,
        // only when the window polishes them before its next frame: the frame is asked
        // for on a timer that the events above may not reach.
        if (QQuickTest::qIsPolishScheduled(&m_window)) {
            EXPECT_TRUE(QQuickTest::qWaitForPolish(&m_window)) << "the window did not polish its items";
        }
    }
}

QImage Scene::grab() {
    settle();
    return m_window.grabWindow();
}

void Scene::saveScreenshots(const std::string& name) {
    const std::filesystem::path folder(SORVEL_SCREENSHOT_DIR);
    std::filesystem::create_directories(folder);
    for (const bool dark : {false, true}) {
        // Must precede grab(), whose settling lets the new colours arrive. It ends with each pass,
        // so neither scheme outlasts the screenshots.
        const SchemeScope scheme(dark);
        const QImage image = grab();
        const auto file = folder / (name + (dark ? "-dark.png" : "-light.png"));
        EXPECT_TRUE(image.save(QString::fromStdString(file.string()))) << file;
    }
    expectNoWarnings();
}

void Scene::expectNoWarnings() {
    const QStringList warnings = m_warnings.take();
    for (const QString& warning : warnings) {
        ADD_FAILURE() << "Qt warning: " << warning.toStdString();
    }
}

SchemeScope::SchemeScope(bool dark) {
    ApplicationScheme::instance().apply(dark ? Appearance::dark : Appearance::light);
}

// Clears the forced appearance instead of restoring an earlier one, so an inner scope also ends
// the choice of an outer one.
SchemeScope::~SchemeScope() {
    ApplicationScheme::instance().apply(std::nullopt);
}

} // namespace sorvel::test
