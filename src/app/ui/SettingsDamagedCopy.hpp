#pragma once

// A settings file whose text QSettings would not read whole (isWholeSettingsText):
// Qt would use what it could parse of it and, at the next change, write the file
// anew from that, junk it took for keys among it, dropping the rest without a word.
// Before QSettings opens its place, the file is moved aside whole, under a new name
// beside it where the user can find it: the settings start anew, and their next
// change writes a clean file.

#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

// The name given to the file moved aside ("Sorvel.ini.damaged"); a later one takes
// "-2" up to "-9" when that name is taken, whatever holds it.
inline constexpr std::string_view damagedSettingsSuffix = ".damaged";

// Reads the settings file at `path` (already examined by the settings guard) and,
// when its text is damaged, renames it to the first of those names that no entry
// holds, never over one, and flushes its folder. The new file name when it was
// moved; none when there is no file now or its text is whole. Throws StoreError
// whose text, naming the file as `shown`, is the reason its settings last only for
// the run: "Файл «…» не прочитан: нет доступа", "Файл «…» повреждён, а его копию
// сохранить не удалось: файловая система доступна только для чтения", "…: имена от
// «Sorvel.ini.damaged» до «Sorvel.ini.damaged-9» уже заняты", or that it changed
// meanwhile.
std::optional<std::string> setDamagedSettingsAside(const std::string& path, const std::string& shown);

} // namespace sorvel
