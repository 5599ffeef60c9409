#pragma once

// The settings file is examined before QSettings opens it. QSettings would wait for
// ever on a FIFO in its place, write through a link (creating the target of a
// dangling one) and read a file of any size whole into memory. An entry that is not
// a plain file of the user is left alone: the settings start empty for the run and
// what is set during it is kept in memory only.
//
// A file whose text QSettings would not read whole (random bytes, a key line cut
// short, a section header without its "]") would be rewritten at the next change
// from what Qt understood of it, the rest lost without a word. The guard reads and
// judges the whole file first; a damaged one is moved aside whole
// (setDamagedSettingsAside), the settings start anew, and the user is told once.

#include <QSettings>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <core/model/URL.hpp>

namespace sorvel {

// The largest settings file that is read.
inline constexpr std::int64_t settingsFileByteLimit = 1'048'576;

// The dynamic property of the settings store that holds the file's path as the user
// reads it (shownSettingsPath), for the texts of a write that fails.
inline constexpr const char* shownSettingsPathProperty = "sorvelShownPath";

// The dynamic property of a store whose file was refused that holds the refusal: its
// writes go nowhere, and what a write says is why the file is not used.
inline constexpr const char* settingsRefusalProperty = "sorvelRefusal";

// The settings file's path as the user reads it: below `home`, "~/" and the rest.
std::string shownSettingsPath(const std::string& path, const std::optional<URL>& home);

// Why the entry at `path` may not be used, a sentence that names it as `shown` and
// what was found ("Файл «~/.config/Sorvel/Sorvel.ini» является символической
// ссылкой"), or none when it is missing or a regular file of the user with one link
// and at most 1 MiB. The entry is examined without following a link and without
// opening anything.
std::optional<std::string> settingsFileRefusal(const std::string& path, const std::string& shown);

// The text the user reads about settings that last only for the run: the reason,
// then "Настройки действуют только до закрытия программы."
std::string settingsNotice(const std::string& refusal);

// The text the user reads once about a damaged settings file moved aside as
// `aside`: "Файл «…» повреждён: он сохранён рядом как «Sorvel.ini.damaged», а
// настройки сброшены."
std::string damagedSettingsNotice(const std::string& shown, const std::string& aside);

struct GuardedSettings {
    std::unique_ptr<QSettings> settings;
    std::optional<std::string> refusal;
    // Told once about a settings file that was damaged: where it was moved, and that
    // the settings started anew.
    std::optional<std::string> notice;
};

// INI settings over `path` when the entry may be used, a damaged file first moved
// aside. Otherwise settings that start empty, keep their values for the run and
// write nothing anywhere, with the reason: also for a damaged file that could not be
// moved aside, which stays as it is.
GuardedSettings openGuardedSettings(const QString& path, const std::optional<URL>& home = std::nullopt);

// What the window tells at start about the settings: the notice, or why the
// settings last only for the run (settingsNotice of the refusal); none when there is
// nothing to tell.
std::optional<std::string> windowNotice(const GuardedSettings& settings);

} // namespace sorvel
