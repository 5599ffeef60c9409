#pragma once

// The style kit's rules handed to QML: colours of the palette, the look of each
// surface and button kind, and the glyphs of the symbol font. QML reads the
// scheme through the Theme singleton and passes it in, so that every binding that
// draws a colour re-runs when the scheme changes.

#include <QColor>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace sorvel {

class StyleKit : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The family of figures that must keep their width: the UI font's when its digits
    // share one advance, else DejaVu Sans.
    Q_PROPERTY(QString figureFamily READ figureFamily NOTIFY figureFamilyChanged)

public:
    enum SurfaceKind { rail, chrome, card, well, control, selected, command, sheet };
    Q_ENUM(SurfaceKind)
    enum ButtonKind { normal, primary, destructive };
    Q_ENUM(ButtonKind)

    explicit StyleKit(QObject* parent = nullptr);

    Q_INVOKABLE QColor color(bool dark, uint light, uint darkValue) const;
    // fill stops (always three: a two-colour fill repeats its last colour), whether
    // the fill runs diagonally, edge colour and width, highlight and shadow colours.
    Q_INVOKABLE QVariantMap surface(bool dark, int kind) const;
    Q_INVOKABLE QVariantMap button(bool dark, int kind, bool onCommand, bool enabled, bool pressed) const;
    // The glyph of a symbol name; empty for a name the table lacks.
    Q_INVOKABLE QString symbol(const QString& name) const;
    Q_INVOKABLE QString symbolFontFamily() const;

    QString figureFamily() const;
    // Measured once per family, the first time it is asked; a second asker waits
    // for the first one's answer.
    static QString figureFamilyFor(const QString& uiFamily);
    // The same answer measured anew, on any thread: 96 fonts (about 50 ms).
    static QString measureFigureFamily(const QString& uiFamily);
    // Measures the application font's figures on a worker of the global thread pool,
    // so that the first screen asking for them (the first report, a scan's card)
    // finds the answer made rather than stalls. Once the application font is set.
    static void measureFigureFamilyAhead();

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void figureFamilyChanged();
};

} // namespace sorvel
