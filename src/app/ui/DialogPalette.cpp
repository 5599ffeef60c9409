#include <QColor>
#include <QList>
#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QVariant>
#include <array>

#include <app/presentation/common/Theme.hpp>
#include <app/ui/DialogPalette.hpp>

namespace sorvel {
namespace {

struct DialogRole {
    const char* name; // the palette's property
    std::uint32_t light;
    std::uint32_t dark;
};

// The style's dialog draws its header and buttons' bar on `light`, its list on
// `window` and a selected row on `light` tinted with 15% of `highlight`, its text in
// `highlightedText`; the path bar's separators in `button`.
constexpr DialogRole baseRole{"base", 0xFCFDFF, 0x0C1725};
constexpr std::array dialogRoles{
    DialogRole{"window", 0xFCFDFF, 0x192738},
    DialogRole{"windowText", 0x172C4A, 0xF3F7FC},
    baseRole,
    DialogRole{"alternateBase", 0xE8F0FB, 0x0C1725},
    DialogRole{"text", 0x172C4A, 0xF3F7FC},
    DialogRole{"placeholderText", 0x4B607E, 0xBDCBDD},
    DialogRole{"button", 0xBFCFE6, 0x3C5775},
    DialogRole{"buttonText", 0x172C4A, 0xF3F7FC},
    DialogRole{"brightText", 0xFFFFFF, 0xF3F7FC},
    DialogRole{"light", 0xF0F5FC, 0x22354B},
    DialogRole{"midlight", 0xE2EBF7, 0x2B4159},
    DialogRole{"mid", 0xCBD9ED, 0x3C4E61},
    DialogRole{"dark", 0x8DA2BF, 0x0C1725},
    DialogRole{"shadow", 0x0C1725, 0x000000},
    DialogRole{"highlight", 0x2463D4, 0x80CAFF},
    DialogRole{"highlightedText", 0x172C4A, 0xF3F7FC},
    DialogRole{"link", 0x1951AF, 0xA8D2FF},
    DialogRole{"toolTipBase", 0xFCFDFF, 0x192738},
    DialogRole{"toolTipText", 0x172C4A, 0xF3F7FC},
};

} // namespace

void applyDialogPalette(QObject& popup, const Theme& theme) {
    const auto colour = [&theme](QObject& owner) {
        QObject* const palette = owner.property("palette").value<QObject*>();
        if (palette == nullptr) {
            return;
        }
        for (const DialogRole& role : dialogRoles) {
            const Rgb color = theme.color(role.light, role.dark);
            palette->setProperty(role.name, QColor(color.red, color.green, color.blue));
        }
    };
    colour(popup);
    // Its controls too, through the items' tree: a change of the dialog's palette does
    // not reach the rows its list has made already.
    QList<QQuickItem*> items;
    for (const char* part : {"header", "contentItem", "footer"}) {
        if (auto* item = popup.property(part).value<QQuickItem*>()) {
            items.append(item);
        }
    }
    while (!items.isEmpty()) {
        QQuickItem* const item = items.takeLast();
        if (item->inherits("QQuickControl")) {
            colour(*item);
        }
        // The path bar's box is white in the style, whatever the palette: its path
        // would be light on white in the dark scheme.
        if (QString::fromLatin1(item->metaObject()->className())
                .startsWith(QLatin1String("FolderBreadcrumbBar"))) {
            if (auto* box = item->property("background").value<QQuickItem*>()) {
                const Rgb base = theme.color(baseRole.light, baseRole.dark);
                box->setProperty("color", QColor(base.red, base.green, base.blue));
            }
        }
        items.append(item->childItems());
    }
}

} // namespace sorvel
