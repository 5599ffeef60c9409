#pragma once

// The models of the file-access strip and sheets for QML. Each view makes its own
// controller and presentation flag, and the strip its list of refused places; the
// controller opens the file manager through the application's opener.

#include <QObject>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <app/state/smart/FileAccessController.hpp>
#include <app/state/smart/FileAccessRefusals.hpp>

namespace sorvel {

struct FileAccessControllerForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::FileAccessController)
    QML_NAMED_ELEMENT(FileAccessController)
};

struct FileAccessInstructionsPresentationForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::FileAccessInstructionsPresentation)
    QML_NAMED_ELEMENT(FileAccessInstructionsPresentation)
};

struct FileAccessRefusalsForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::FileAccessRefusals)
    QML_NAMED_ELEMENT(FileAccessRefusals)
};

} // namespace sorvel
