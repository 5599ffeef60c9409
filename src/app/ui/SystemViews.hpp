#pragma once

// The system screens' view models for QML, each made by the application beside the
// uninstaller's and the workspace's view models, never by QML.

#include <QObject>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <app/state/system/DiskView.hpp>
#include <app/state/system/HistoryView.hpp>
#include <app/state/system/MaintenanceView.hpp>
#include <app/state/system/SystemComponentsView.hpp>
#include <app/state/system/SystemStatusView.hpp>

namespace sorvel {

struct SystemComponentsViewForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::SystemComponentsView)
    QML_NAMED_ELEMENT(SystemComponentsView)
    QML_UNCREATABLE("The application makes the components browser's view model.")
};

struct SystemStatusViewForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::SystemStatusView)
    QML_NAMED_ELEMENT(SystemStatusView)
    QML_UNCREATABLE("The application makes the status screen's view model.")
};

struct MaintenanceViewForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::MaintenanceView)
    QML_NAMED_ELEMENT(MaintenanceView)
    QML_UNCREATABLE("The application makes the maintenance screen's view model.")
};

struct HistoryViewForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::HistoryView)
    QML_NAMED_ELEMENT(HistoryView)
    QML_UNCREATABLE("The application makes the history screen's view model.")
};

struct DiskViewForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::DiskView)
    QML_NAMED_ELEMENT(DiskView)
    QML_UNCREATABLE("The application makes the disk screen's view model.")
};

// The list models the view models publish, known to QML by their properties and
// methods only.
struct SystemProcessListModelForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::SystemProcessListModel)
    QML_ANONYMOUS
};

struct SystemComponentListModelForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::SystemComponentListModel)
    QML_ANONYMOUS
};

struct DiskFolderListModelForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::DiskFolderListModel)
    QML_ANONYMOUS
};

struct RemovalHistoryListModelForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::RemovalHistoryListModel)
    QML_ANONYMOUS
};

} // namespace sorvel
