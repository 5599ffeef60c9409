#pragma once

// The uninstaller's view model for QML: its type (made by the application, never
// by QML), and its modules and sort orders with their titles and the sort menu's
// entries per module.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <app/state/uninstaller/AppState.hpp>

namespace sorvel {

struct AppStateForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_UNCREATABLE("The application makes the one uninstaller view model.")
};

class Uninstaller : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The enumerations share no case names, but stay scoped as the frame's do:
    // Uninstaller.Module.leftovers, Uninstaller.SortOrder.size.
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

public:
    // The cases and their order are those of the presentation enumerations.
    enum class Module { applications, leftovers, startup, extensions, history };
    Q_ENUM(Module)
    enum class SortOrder { name, size, lastUse, added };
    Q_ENUM(SortOrder)

    explicit Uninstaller(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString moduleTitle(int module) const;
    Q_INVOKABLE QString sortTitle(int sort) const;
    // The sort orders the menu offers in the module, as their values.
    Q_INVOKABLE QVariantList sortOptions(int module) const;
};

} // namespace sorvel
