/*
 * Keeps the appearance mode in step between memory, the settings and the applier. The constructor
 * reads the stored mode and applies it without saving; setMode saves, applies and then signals,
 * and a choice from QML reaches it through setQmlMode. The settings object is held by reference
 * and must outlive the controller. The texts for the screen are computed from the current mode on
 * request, so one modeChanged refreshes them together.
 */
#include <iostream>

#include <app/ui/AppearanceController.hpp>
#include <app/ui/ApplicationScheme.hpp>
#include <app/ui/QtText.hpp>
#include <app/ui/SettingsFileGuard.hpp>
#include <app/ui/SettingsSave.hpp>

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
                                           std::optional<std::string> settingsRefusal, Saver saver,
                                           QObject* parent)
    : QObject(parent), m_defaults(defaults), m_applier(std::move(applier)), m_saver(std::move(saver)),
      m_refused(settingsRefusal.has_value()) {
    if (!m_saver) {
        m_saver = [this](const QString& key, const QVariant& value) {
            return saveSetting(m_defaults, key, value);
        };
    }
    if (settingsRefusal) {
        const std::string notice = sorvel::settingsNotice(*settingsRefusal);
        std::cerr << "Sorvel: " << notice << '\n';
        m_settingsNotice = qText(notice);
    }
    // Kept in a local because the next line passes on just a view of this text.
    const std::optional<std::string> stored = storedText(m_defaults);
    m_mode = storedAppearanceMode(stored ? std::optional<std::string_view>(*stored) : std::nullopt);
    m_applier(appliedAppearance(m_mode));
}

void AppearanceController::setMode(AppearanceMode mode) {
    const bool changed = mode != m_mode;
    m_mode = mode;
    // A failed save does not return early: its reason becomes the notice, and the mode is applied
    // all the same.
    const std::optional<std::string> failure = m_saver(storedKey(), qText(rawValue(mode)));
    const QString notice = failure ? qText(sorvel::settingsNotice(*failure)) : QString();
    m_applier(appliedAppearance(mode));
    if (changed) {
        emit modeChanged();
    }
    // Signals only when the text differs: the same failure twice gives one signal, and a later
    // successful save empties the notice and gives another. After a refusal settingsNotice()
    // returns the refusal text, so a change here would not be visible and is not signalled.
    if (notice != m_saveNotice) {
        m_saveNotice = notice;
        if (!m_refused) {
            emit settingsNoticeChanged();
        }
    }
}

void AppearanceController::setQmlMode(Mode mode) {
    // Matches by number, so both enums must keep equal values: light is 1 in Mode and selects the
    // AppearanceMode whose value is 1. A number without a match changes nothing.
    for (const AppearanceMode candidate : EnumCases<AppearanceMode>::all) {
        if (static_cast<int>(candidate) == static_cast<int>(mode)) {
            setMode(candidate);
            return;
        }
    }
}

QString AppearanceController::title() const {
    // The namespace must be spelled out, since a plain title would find this member first.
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
