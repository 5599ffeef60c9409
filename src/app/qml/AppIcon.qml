import QtQuick
import Sorvel

// The icon of one application bundle, loaded off the GUI thread by the engine's
// icon provider; the placeholder symbol stands while there is no image (loading,
// no provider, no icon in the bundle, or one that could not be read: the provider
// answers those with an empty image). The engine's own cache stays out: it would
// keep an empty answer for good, and the provider keeps the icons it made. Callers
// size it.
Item {
    id: icon

    property string path

    implicitWidth: 35
    implicitHeight: 35

    Image {
        id: image
        objectName: "iconImage"
        anchors.fill: parent
        asynchronous: true
        cache: false
        fillMode: Image.PreserveAspectFit
        sourceSize.width: 2 * icon.width
        sourceSize.height: 2 * icon.height
        source: AppIconSupport.available && icon.path.length > 0 ? "image://appicon/" + encodeURIComponent(icon.path) : ""
        readonly property bool shown: status === Image.Ready && implicitWidth > 0
        visible: shown
    }
    Symbol {
        objectName: "iconPlaceholder"
        anchors.fill: parent
        visible: !image.shown
        name: "app.fill"
        size: Math.min(icon.width, icon.height)
        color: Theme.secondaryText
    }
}
