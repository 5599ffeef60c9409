pragma Singleton
import QtQuick
import Sorvel

// The window's theme. Every colour goes through color(light, dark): reading `dark`
// here makes each binding that draws a colour depend on the scheme, so a change of
// appearance repaints every screen at once.
QtObject {
    readonly property bool dark: ApplicationScheme.dark

    function color(light, darkValue) {
        return StyleKit.color(dark, light, darkValue)
    }
    function surface(kind) {
        return StyleKit.surface(dark, kind)
    }
    function button(kind, onCommand, enabled, pressed) {
        return StyleKit.button(dark, kind, onCommand, enabled, pressed)
    }
    // A path as a wrapped text shows it: its spaces and hyphens do not break, so a
    // line ends after a "/" (or inside a name only when one name is wider than the
    // line). Each character stands for one of the path's, so a selection maps back.
    function unbrokenPath(text) {
        return text.replace(/ /g, "\u00A0").replace(/-/g, "\u2011")
    }

    readonly property color primaryText: color(0x172C4A, 0xF3F7FC)
    readonly property color secondaryText: color(0x4B607E, 0xBDCBDD)
    readonly property color warningText: color(0x885D12, 0xF0C47B)
    readonly property color doneText: color(0x1C6B46, 0x9CD6B4)
    readonly property color accent: color(0x2463D4, 0x80CAFF)
    readonly property color secondAccent: color(0x1951AF, 0xA8D2FF)
    readonly property color separator: color(0xCBD9ED, 0x3C4E61)
    readonly property color raisedBackground: color(0xFCFDFF, 0x192738)
    readonly property color warningBackground: color(0xFFF4DF, 0x433A29)
    readonly property color doneBackground: color(0xE6F4EC, 0x22372C)
}
