#pragma once

// The chooser of files and folders as a QML type: made by the one who asks for a
// choice (the exclusions editor), never by QML.

#include <QObject>

#include <QtQml/qqml.h>
#include <QtQml/qqmlregistration.h>

#include <app/state/cleanup/PathChoice.hpp>

namespace sorvel {

struct PathChoiceForeign {
    Q_GADGET
    QML_FOREIGN(sorvel::PathChoice)
    QML_NAMED_ELEMENT(PathChoice)
    QML_UNCREATABLE("The exclusions editor makes the chooser's state.")
};

} // namespace sorvel
