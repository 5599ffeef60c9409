/*
 * Turns the look rules of the presentation layer into colours, maps and strings that QML can bind
 * to. A look call checks the kind's number, computes the look from the theme and the current
 * environment, and flattens it into a map. The figure family takes another path: it is measured
 * from font metrics and kept in one table for the process, which the property and the worker
 * started ahead of time share under a mutex. A change of the application font makes QML ask for
 * the family again.
 */
#include <QEvent>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QThreadPool>
#include <QVariantList>
#include <mutex>

#include <app/presentation/common/SymbolGlyphs.hpp>
#include <app/presentation/window/FigureFamily.hpp>
#include <app/presentation/window/WorkspaceStyle.hpp>
#include <app/ui/ApplicationScheme.hpp>
#include <app/ui/QtText.hpp>
#include <app/ui/StyleKit.hpp>

namespace sorvel {
namespace {

QColor qColor(Rgb color, double opacity = 1) {
    QColor result(color.red, color.green, color.blue);
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}

QColor qColor(const PaintedColor& painted) {
    return qColor(painted.color, painted.opacity);
}

// A gradient of stops A and B comes out as A, B, B: the copy has B's position as well as its
// colour, so the picture is the same. An empty gradient stays empty, as last() needs an element.
QVariantList threeStops(const LinearGradient& gradient) {
    QVariantList stops;
    for (const GradientStop& stop : gradient.stops) {
        stops.append(QVariantMap{{"position", stop.location}, {"color", qColor(stop.color)}});
    }
    while (!stops.isEmpty() && stops.size() < 3) {
        stops.append(stops.last());
    }
    return stops;
}

// Read anew at each call, so a look follows the contrast and motion settings of the moment it is
// built.
StyleEnvironment environment() {
    const ApplicationScheme& scheme = ApplicationScheme::instance();
    return {scheme.increasedContrast(), scheme.reduceMotion()};
}

// QML hands a kind over as a plain number, which is cast straight across, so StyleKit's enums must
// number their kinds as the Workspace enums do. `last` is the highest number accepted: -1 or
// `last` + 1 gives the fallback.
template <class E>
E checkedKind(int value, E fallback, int last) {
    return value >= 0 && value <= last ? static_cast<E>(value) : fallback;
}

int qtWeight(FigureWeight weight) {
    switch (weight) {
    case FigureWeight::regular:
        return QFont::Normal;
    case FigureWeight::medium:
        return QFont::Medium;
    case FigureWeight::semibold:
        return QFont::DemiBold;
    }
    // Reaching this is undefined behaviour, so a new FigureWeight needs its own case above.
    std::unreachable();
}

} // namespace

StyleKit::StyleKit(QObject* parent) : QObject(parent) {
    if (QCoreApplication* application = QCoreApplication::instance()) {
        application->installEventFilter(this);
    }
}

bool StyleKit::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events bound for other objects; the test of
    // `watched` lets only the application's own font change emit the signal.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::ApplicationFontChange) {
        emit figureFamilyChanged();
    }
    return QObject::eventFilter(watched, event);
}

QString StyleKit::figureFamily() const {
    return figureFamilyFor(QGuiApplication::font().family());
}

QString StyleKit::figureFamilyFor(const QString& uiFamily) {
    static std::mutex mutex;
    static QHash<QString, QString> measured;
    // The lock spans lookup, measuring and insertion, and the result is copied out before it is
    // released, since a later insert may move the table's entries. The mutex is not recursive:
    // measuring must not call back into this function.
    const std::scoped_lock lock(mutex);
    if (const auto found = measured.constFind(uiFamily); found != measured.constEnd()) {
        return *found;
    }
    return *measured.insert(uiFamily, measureFigureFamily(uiFamily));
}

QString StyleKit::measureFigureFamily(const QString& uiFamily) {
    const std::string family =
        sorvel::figureFamily(uiFamily.toStdString(), [&](int size, FigureWeight weight) {
            // sorvel::figureFamily chooses the sizes and weights to try; this callback answers
            // each with the advances of "0" to "9", unrounded, so that small differences between
            // digits still show.
            QFont font(uiFamily);
            font.setPixelSize(size);
            font.setWeight(static_cast<QFont::Weight>(qtWeight(weight)));
            const QFontMetricsF metrics(font);
            std::array<double, 10> advances{};
            for (int digit = 0; digit < 10; ++digit) {
                advances[static_cast<std::size_t>(digit)] = metrics.horizontalAdvance(QChar(u'0' + digit));
            }
            return advances;
        });
    return QString::fromStdString(family);
}

// The family is read here, on the caller's thread, and given to the worker by value. The worker's
// result is dropped; what counts is the entry it leaves in the table of figureFamilyFor.
void StyleKit::measureFigureFamilyAhead() {
    // Qt draws and measures text on any thread; the pool is joined before the
    // application goes.
    QThreadPool::globalInstance()->start(
        [family = QGuiApplication::font().family()] { figureFamilyFor(family); });
}

QColor StyleKit::color(bool dark, uint light, uint darkValue) const {
    return qColor(Theme{dark}.color(light, darkValue));
}

QVariantMap StyleKit::surface(bool dark, int kind) const {
    const auto surfaceKind =
        checkedKind(kind, WorkspaceSurfaceKind::card, static_cast<int>(WorkspaceSurfaceKind::sheet));
    const SurfaceLook look = surfaceLook(Theme{dark}, surfaceKind, environment());
    // Without a highlight, highlightColor is white at opacity 0, so QML gets a valid colour either
    // way and hasHighlight tells the two cases apart.
    return {
        {"stops", threeStops(look.fill)},
        {"diagonal", look.fill.direction == LinearGradient::Direction::topLeadingToBottomTrailing},
        {"edgeColor", qColor(look.edge)},
        {"edgeWidth", look.edgeWidth},
        {"hasHighlight", look.highlightOpacity.has_value()},
        {"highlightColor", qColor(Rgb{255, 255, 255}, look.highlightOpacity.value_or(0))},
        {"shadowColor", qColor(look.shadow)},
        {"animated", look.animated},
    };
}

QVariantMap StyleKit::button(bool dark, int kind, bool onCommand, bool enabled, bool pressed) const {
    const auto buttonKind =
        checkedKind(kind, WorkspaceButtonKind::normal, static_cast<int>(WorkspaceButtonKind::destructive));
    const ButtonLook look = buttonLook(Theme{dark}, buttonKind, onCommand, enabled, pressed, environment());
    return {
        {"fontSize", look.fontSize},
        {"minimumHeight", look.minimumHeight},
        {"cornerRadius", look.cornerRadius},
        {"labelColor", qColor(look.label)},
        {"stops", threeStops(look.fill)},
        {"fillOpacity", look.fillOpacity},
        {"edgeColor", qColor(look.edge)},
        {"edgeWidth", look.edgeWidth},
        {"highlightColor", qColor(Rgb{255, 255, 255}, look.highlightOpacity)},
        {"shadowColor", qColor(look.shadow)},
        {"opacity", look.opacity},
    };
}

QString StyleKit::symbol(const QString& name) const {
    const std::optional<char32_t> codePoint = symbolCodePoint(name.toStdString());
    if (!codePoint) {
        return {};
    }
    const char32_t text[] = {*codePoint};
    // The length is given because the array has no closing zero. A code point above U+FFFF becomes
    // two QChars.
    return QString::fromUcs4(text, 1);
}

QString StyleKit::symbolFontFamily() const {
    return qText(sorvel::symbolFontFamily);
}

} // namespace sorvel
