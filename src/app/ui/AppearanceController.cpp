#include <iostream>

#include <app/ui/AppearanceController.hpp>
#include <app/ui/ApplicationScheme.hpp>
#include <app/ui/QtText.hpp>
#include <app/ui/SettingsFileGuard.hpp>

namespace sorvel {
namespace {

const QString& storedKey() {
    static const QString key = qText(appearanceModeKey);
    return key;
}

std::optional<std::string> storedText(const QSettings& defaults) {
    const QVariant value = defaults.value(storedKey());
    if (value.typeId() != QMetaType::QString) {
        return std::nullopt; // a missing value, or one that is not a text
    }
    return value.toString().toStdString();
}

} // namespace

AppearanceController::Applier AppearanceController::applicationAppearance() {
    return [](std::optional<Appearance> appearance) {
        ApplicationScheme::instance().apply(appearance);
    };
}

AppearanceController::AppearanceController(QSettings& defaults, Applier applier,
                                           std::optional<std::string> settingsRefusal, QObject* parent)
    : QObject(parent), m_defaults(defaults), m_applier(std::move(applier)) {
    if (settingsRefusal) {
        const std::string notice = sorvel::settingsNotice(*settingsRefusal);
        std::cerr << "Sorvel: " << notice << '\n';
        m_settingsNotice = qText(notice);
    }
    const std::optional<std::string> stored = storedText(m_defaults);
    m_mode = storedAppearanceMode(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
    m_applier(appliedAppearance(m_mode));
}

void AppearanceController::setMode(AppearanceMode mode) {
    const bool changed = mode != m_mode;
    m_mode = mode;
    m_defaults.setValue(storedKey(), qText(rawValue(mode)));
    m_defaults.sync();
    m_applier(appliedAppearance(mode));
    if (changed) {
        emit modeChanged();
    }
}

void AppearanceController::setQmlMode(Mode mode) {
    for (const AppearanceMode candidate : EnumCases<AppearanceMode>::all) {
        if (static_cast<int>(candidate) == static_cast<int>(mode)) {
            setMode(candidate);
            return;
        }
    }
}

QString AppearanceController::title() const {
    return qText(sorvel::title(m_mode));
}
QString AppearanceController::shortTitle() const {
    return qText(sorvel::shortTitle(m_mode));
}
QString AppearanceController::optionsDescription() const {
    return qText(sorvel::optionsDescription(m_mode));
}

QStringList AppearanceController::modeTitles() const {
    QStringList titles;
    for (const AppearanceMode mode : EnumCases<AppearanceMode>::all) {
        titles << qText(sorvel::title(mode));
    }
    return titles;
}

} // namespace sorvel
