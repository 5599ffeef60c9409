import QtQuick
import Sorvel

// One row's part of its owner group's card: "whole" for a closed group's header,
// "top" for an open group's header, "middle" for its rows and "bottom" for its last
// row. The rows of the list lie flush, so their parts join into one card.
//
// The card's surface reaches past every end that goes on in the next row and is cut
// at the row's edge: the corners, the top highlight and the edge line show only
// where the card really starts or ends. At the card's bottom the cut lies one point
// lower, for the surface's shadow.
Item {
    id: segment

    property string part: "whole"
    readonly property bool cardStarts: part === "whole" || part === "top"
    readonly property bool cardEnds: part === "whole" || part === "bottom"
    readonly property real reach: 2 * surface.cornerRadius

    Item {
        objectName: "cardSlice"
        width: segment.width
        height: segment.height + (segment.cardEnds ? 1 : 0)
        clip: true

        WorkspaceSurface {
            id: surface
            objectName: "cardSurface"
            kind: StyleKit.SurfaceKind.card
            cornerRadius: 14
            width: segment.width
            y: segment.cardStarts ? 0 : -segment.reach
            height: segment.height + (segment.cardStarts ? 0 : segment.reach) + (segment.cardEnds ? 0 : segment.reach)
        }
    }
}
