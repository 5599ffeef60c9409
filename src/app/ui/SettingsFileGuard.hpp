#pragma once

// The settings file is examined before QSettings opens it. QSettings would wait for
// ever on a FIFO in its place, write through a link (creating the target of a
// dangling one) and read a file of any size whole into memory. An entry that is not
// a plain file of the user is left alone: the settings start empty for the run and
// what is set during it is kept in memory only.

#include <QSettings>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace sorvel {

// The largest settings file that is read.
inline constexpr std::int64_t settingsFileByteLimit = 1'048'576;

// Why the entry at `path` may not be used, in Russian, or none when it is missing or
// a regular file of the user with one link and at most 1 MiB. The entry is examined
// without following a link and without opening anything.
std::optional<std::string> settingsFileRefusal(const std::string& path);

// The text the user reads about a refused settings file.
std::string settingsNotice(const std::string& refusal);

struct GuardedSettings {
    std::unique_ptr<QSettings> settings;
    std::optional<std::string> refusal;
};

// INI settings over `path` when the entry may be used. Otherwise settings that start
// empty, keep their values for the run and write nothing anywhere, with the reason.
GuardedSettings openGuardedSettings(const QString& path);

} // namespace sorvel
