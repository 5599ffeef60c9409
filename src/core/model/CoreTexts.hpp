#pragma once

// Russian texts shared by the path checks, the descriptor layer and the recipes.
// Texts that belong to one component only stay with that component.

#include <string_view>

namespace sorvel::texts {

inline constexpr std::string_view fileChanged = "Файл изменился или не прошёл безопасную проверку";
inline constexpr std::string_view pathUnavailableOrLink = "Путь недоступен или содержит ссылку";
inline constexpr std::string_view ambiguousPath = "Неоднозначный путь";
inline constexpr std::string_view nameNotUTF8 = "Имя файла не является текстом UTF-8";
inline constexpr std::string_view specialFilesProtected = "Специальные файлы защищены";
inline constexpr std::string_view unsafeSystemLink = "Небезопасная системная ссылка";
inline constexpr std::string_view unknownSystemLink = "Неизвестная системная ссылка";
inline constexpr std::string_view hardLinksProtected = "Жёсткие ссылки защищены";
// A write refused because the file system has no block or inode left (ENOSPC), or
// the user's quota is used up (EDQUOT).
inline constexpr std::string_view noSpaceLeft = "Недостаточно места на диске";
inline constexpr std::string_view quotaExceeded = "Превышена дисковая квота";
// The two ends of the unlink by name, which Linux cannot bind to a descriptor: the
// proven object lost its name before the call, or the call removed another object.
inline constexpr std::string_view nameTakenBeforeUnlink =
    "Файл заменён или удалён другой программой перед удалением: ";
inline constexpr std::string_view substitutedBeforeUnlink =
    "Имя подменено перед удалением, удалён другой объект: ";
// The row of what an interrupted deletion left, followed by what was being deleted:
// every scan that meets such remains names them so.
inline constexpr std::string_view interruptedDeletionRemainsOf = "Остаток прерванного удаления: ";
// The same remains while another process holds files in them open: a deletion that
// has not stopped (another Sorvel's, under way), followed by what it deletes.
inline constexpr std::string_view deletionInProgressOf = "Удаление ещё идёт: ";

} // namespace sorvel::texts
