#pragma once

// One value written into the application's settings file, and why it was not kept
// there. QSettings remembers only the first error it ever met and names no cause, so
// each write is synced through a fresh QSettings over the same file: it shares the
// store's values, and its status tells the outcome of this write alone. The cause is
// what the file system shows of the file and its folder (writeFailureCause): no room
// left, a read-only file system, a folder or file the user may not write.

#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>
#include <string>

namespace sorvel {

// Sets `key` in `settings` (for this run in any case) and writes the file. None when
// it was written; else why not, in Russian, as settingsNotice() takes it, the file
// named as the store shows it (shownSettingsPathProperty): "Файл
// «~/.config/Sorvel/Sorvel.ini» не записан: недостаточно места на диске", "…:
// файловая система только для чтения". A store whose file was refused
// (settingsRefusalProperty) writes nothing, and its refusal is the answer.
std::optional<std::string> saveSetting(QSettings& settings, const QString& key, const QVariant& value);

} // namespace sorvel
