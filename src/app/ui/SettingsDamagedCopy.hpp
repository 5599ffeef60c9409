#pragma once

// A settings file that QSettings read with a format error: Qt keeps what it could
// parse and, at the next change, writes the file anew from that alone, dropping
// what it could not read. Before anything can rewrite it, its bytes are kept beside
// it, where the user can find them.

#include <optional>
#include <string>
#include <string_view>

namespace sorvel {

// The name given to the first copy beside the settings file ("Sorvel.ini.damaged");
// a later one takes "-2" up to "-9" when that name holds other bytes.
inline constexpr std::string_view damagedSettingsSuffix = ".damaged";

// Keeps the bytes of the settings file at `path` (already examined by the settings
// guard) in a new file beside it, mode 0600, created exclusively and flushed. The
// copy's file name when one was made now; none when one of those names already
// holds these very bytes (the user was told when it was made). When no copy can be
// kept, throws StoreError whose text, naming the file as `shown`, is the reason its
// settings last only for the run: "Файл «…» повреждён, а его копию сохранить не
// удалось: недостаточно места на диске", or that it changed meanwhile.
std::optional<std::string> keepDamagedSettings(const std::string& path, const std::string& shown);

} // namespace sorvel
