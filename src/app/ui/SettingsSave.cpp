#include <app/ui/SettingsFileGuard.hpp>
#include <app/ui/SettingsSave.hpp>
#include <core/stores/StoreTexts.hpp>
#include <core/stores/StoreWriteCause.hpp>

namespace sorvel {

std::optional<std::string> saveSetting(QSettings& settings, const QString& key, const QVariant& value) {
    settings.setValue(key, value);
    // The place written instead of a refused file takes nothing, and what it refuses
    // ("отказано в доступе") is not why the user's file keeps no value.
    if (const QVariant refusal = settings.property(settingsRefusalProperty); refusal.isValid()) {
        return refusal.toString().toStdString();
    }
    QSettings writer(settings.fileName(), settings.format());
    writer.sync();
    if (writer.status() == QSettings::NoError) {
        return std::nullopt;
    }
    const std::string path = settings.fileName().toStdString();
    const QVariant shownPath = settings.property(shownSettingsPathProperty);
    const std::string shown = shownPath.isValid() ? shownPath.toString().toStdString() : path;
    if (const std::optional<int> cause = writeFailureCause(path)) {
        return StoreTexts::writeFailure(shown, *cause).description();
    }
    return "Файл «" + shown + "» не записан";
}

} // namespace sorvel
