#pragma once

// The update controller's user defaults over the application's settings store.
// The store is an INI file, where every value is text: an integer reads back only
// from a whole decimal number within 64 bits; a fraction, a word, a list or a
// number out of range reads as none, as the controller expects of anything but an
// integer. Called on the thread that owns the store (the main thread), like the
// appearance setting that shares it.

#include <QSettings>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <system/update/AppUpdateController.hpp>

namespace sorvel {

class SettingsUpdateDefaults final : public UpdateDefaults {
public:
    // `owner`, when given, keeps the store alive as long as the defaults: the
    // controller is shared and may outlive whoever opened the store.
    explicit SettingsUpdateDefaults(QSettings& settings, std::shared_ptr<const void> owner = nullptr);

    std::optional<std::int64_t> integer(const std::string& key) override;
    // Written at once, so that a dismissal outlives a crash.
    void setInteger(const std::string& key, std::int64_t value) override;

private:
    std::shared_ptr<const void> m_owner;
    QSettings& m_settings;
};

} // namespace sorvel
