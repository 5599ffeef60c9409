pragma ComponentBehavior: Bound
import QtQuick
import Sorvel
import QtQuick.Controls.Basic

// The one list view of a manual cleanup list: the entries of a CleanupRowsModel
// (files tab rows, category sections, the smart cleanup's items left for choice),
// delegates made as they scroll into view. The fixed blocks of a screen go into
// the view's header and footer. A reveal button asks revealRequested(path); the
// screen passes it to the uninstaller view model's reveal. A list being listed in
// turns shows its entries only once all are in; a screen that shows more with them
// says when instead (entriesShown).
ListView {
    id: list

    required property CleanupRowsModel rows
    property bool entriesShown: rows.listed
    signal revealRequested(string path)

    model: rows
    clip: true
    spacing: rows.form === 0 ? 0 : 4
    boundsBehavior: Flickable.StopAtBounds
    reuseItems: true
    ScrollBar.vertical: ScrollBar {
        policy: ScrollBar.AsNeeded
    }
    // The model moves its entries in place; the list lays them out in the same step,
    // as it does after a reset, not in the polish of its next frame, so that making
    // the new delegates and drawing them are two steps of the event loop, not one.
    Component.onCompleted: list.rows.entriesMoved.connect(list.forceLayout)
    delegate: CleanupListEntry {
        visible: list.entriesShown
        width: list.width
        rows: list.rows
        onRevealRequested: path => list.revealRequested(path)
    }
}
