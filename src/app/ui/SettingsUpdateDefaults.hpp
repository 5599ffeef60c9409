#pragma once

// The update controller's user defaults over the application's settings store.
// The store is an INI file, where every value is text: an integer reads back only
// from a whole decimal number within 64 bits; a fraction, a word, a list or a
// number out of range reads as none, as the controller expects of anything but an
// integer. Called on the thread that owns the store (the main thread), like the
// appearance setting that shares it. A value that could not be written stays for the
// run, and setInteger fails with why it was not kept.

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
    // `keptForTheRun`: the store writes nowhere (its file was refused, which the
    // appearance options tell): a write then fails with nothing to tell.
    explicit SettingsUpdateDefaults(QSettings& settings, std::shared_ptr<const void> owner = nullptr,
                                    bool keptForTheRun = false);

    std::optional<std::int64_t> integer(const std::string& key) override;
    // Written at once, so that a dismissal outlives a crash.
    void setInteger(const std::string& key, std::int64_t value) override;

private:
    std::shared_ptr<const void> m_owner;
    QSettings& m_settings;
    bool m_keptForTheRun;
};

} // namespace sorvel
