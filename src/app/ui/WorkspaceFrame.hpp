#pragma once

// The sections and tabs of the window frame for QML: the enumerations the
// workspace view model publishes, with the words and symbols of the rail and the
// tab bar.

#include <QObject>
#include <QString>
#include <QStringList>

#include <QtQml/qqmlregistration.h>

namespace sorvel {

class WorkspaceFrame : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // Two enumerations share case names: QML names them as WorkspaceFrame.Section.applications.
    Q_CLASSINFO("RegisterEnumClassesUnscoped", "false")

public:
    // The cases and their order are those of the presentation enumerations.
    enum class Section { overview, applications, clean, disk, system, maintenance, history };
    Q_ENUM(Section)
    enum class ApplicationsTab { applications, leftovers };
    Q_ENUM(ApplicationsTab)
    enum class CleanTab { smart, files, projects, installers };
    Q_ENUM(CleanTab)
    enum class SystemTab { status, startup, extensions };
    Q_ENUM(SystemTab)

    explicit WorkspaceFrame(QObject* parent = nullptr) : QObject(parent) {}

    Q_INVOKABLE QString railText(int section) const;
    Q_INVOKABLE QString railSymbol(int section) const;
    Q_INVOKABLE QString railAccessibilityLabel(int section) const;
    // The tab titles of a section in tab order; empty for a section without tabs.
    Q_INVOKABLE QStringList tabTitles(int section) const;
};

} // namespace sorvel
