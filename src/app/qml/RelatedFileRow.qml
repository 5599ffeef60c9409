import QtQuick
import Sorvel

// The delegate of the related-files list (the view model's relatedFiles rows): a
// category header or a file row, as the row's kind says; both forward their
// clicks to the rows. Only the one the row needs is made.
Item {
    id: delegate

    required property int index
    required property string kind
    required property string title
    required property string countText
    required property string sizeText
    required property bool personalData
    required property bool expanded
    required property string expandLabel
    required property string markSymbol
    required property bool markWarning
    required property bool markEnabled
    required property string markValue
    required property string markLabel
    required property string path
    required property string reason
    required property bool endsGroup
    required property bool lastGroup
    // The view model's relatedFiles.
    required property var rows
    // Whether the rows are grouped (file rows are inset then).
    property bool grouped: true

    readonly property bool isGroup: kind === "group"

    implicitWidth: 480
    implicitHeight: loader.implicitHeight

    Loader {
        id: loader
        width: delegate.width
        sourceComponent: delegate.isGroup ? groupHeader : fileRow
    }
    // The loader makes these in this delegate's context, where they read the
    // delegate's properties. (Qt 6.4 refuses bound components in a loader of a
    // list delegate, so the file cannot declare them bound.)
    // qmllint disable unqualified
    Component {
        id: groupHeader
        CategoryGroup {
            title: delegate.title
            countText: delegate.countText
            sizeText: delegate.sizeText
            personalData: delegate.personalData
            expanded: delegate.expanded
            expandLabel: delegate.expandLabel
            markSymbol: delegate.markSymbol
            markWarning: delegate.markWarning
            markEnabled: delegate.markEnabled
            markValue: delegate.markValue
            markLabel: delegate.markLabel
            endsGroup: delegate.endsGroup
            lastGroup: delegate.lastGroup
            onMarkToggled: delegate.rows.toggleMark(delegate.index)
            onExpandToggled: delegate.rows.toggleExpanded(delegate.index)
        }
    }
    Component {
        id: fileRow
        CandidateRow {
            name: delegate.title
            path: delegate.path
            reason: delegate.reason
            sizeText: delegate.sizeText
            markSymbol: delegate.markSymbol
            markWarning: delegate.markWarning
            markEnabled: delegate.markEnabled
            markValue: delegate.markValue
            markLabel: delegate.markLabel
            inGroup: delegate.grouped
            endsGroup: delegate.endsGroup
            lastGroup: delegate.lastGroup
            onMarkToggled: delegate.rows.toggleMark(delegate.index)
            onRevealRequested: delegate.rows.reveal(delegate.index)
        }
    }
    // qmllint enable unqualified
}
