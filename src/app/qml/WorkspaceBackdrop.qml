import QtQuick
import Sorvel

// The window's background; it takes no clicks and is hidden from accessibility.
RoundedFill {
    enabled: false
    Accessible.ignored: true
    diagonal: true
    stops: [
        { position: 0, color: Theme.color(0xFCFDFF, 0x192738) },
        { position: 1, color: Theme.color(0xF4F8FE, 0x132030) },
        { position: 1, color: Theme.color(0xF4F8FE, 0x132030) }
    ]
}
