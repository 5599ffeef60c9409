#pragma once

// How every store tells the user what is wrong with its file: the file's own name
// and the cause in words. One family of texts for the stores whose checks are their
// own (the maintenance history, the receipts, the update policy cache, the settings
// file): what was found in the file's place, a read or a write that failed, a file
// that does not decode. The removal history and the ownership observations keep the
// file policy's texts for what they find, and share the rest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <sys/types.h>

#include <core/model/Json.hpp>
#include <core/model/URL.hpp>
#include <core/stores/StoreError.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::StoreTexts {

// "Файл «P» не прочитан: " or "не записан: " and the cause (platform::errnoText:
// "недостаточно места на диске" for ENOSPC, as texts::noSpaceLeft says it alone).
StoreError readFailure(const std::string& path, int code, std::string debugText = {});
StoreError writeFailure(const std::string& path, int code, std::string debugText = {});
StoreError readFailure(const std::string& path, const platform::SystemCallError& error);
StoreError writeFailure(const std::string& path, const platform::SystemCallError& error);

// The decoder's refusal told with the file: "Файл «P» повреждён: " and its reason
// as a clause; the decoder's own words stay the debug text.
DecodingError damaged(const std::string& path, const DecodingError& error);

// `decode()`, its DecodingError told as damaged(path, …).
template <class Decode>
auto decoding(const std::string& path, Decode&& decode) {
    try {
        return std::forward<Decode>(decode)();
    } catch (const DecodingError& error) {
        throw damaged(path, error);
    }
}

// What a store's file or folder must be.
struct EntryRule {
    bool folder = false;
    // The user it must belong to, when that is checked.
    std::optional<std::uint32_t> owner{};
    // Permission bits no one but the owner may hold (S_IWGRP | S_IWOTH, or all of 077).
    mode_t othersMayNot = 0;
    // A file: no other hard link, and at most this many bytes, said in these words
    // ("2 000 000 байт"); no bound without them.
    bool singleLink = true;
    std::optional<std::uint64_t> maximumBytes{};
    std::string_view maximumWords{};
};

// Why the entry at `shown` (its status read without following a link) may not be
// used as `rule` says, naming what was found: "Файл «P» является именованным
// каналом", "Папка «P» принадлежит другому пользователю", "Файл «P» больше 1 МБ".
// None when it may.
std::optional<std::string> entryRefusal(const std::string& shown, const platform::FileStatus& status,
                                        const EntryRule& rule);
// The first component of `path`, from "/" on, that is a symbolic link or cannot be
// examined, told as entryRefusal or unexaminable tell it (a folder above, the entry
// itself as `last` says); none when there is none. It reads the path anew: for the
// words of a refusal a walk without links already made.
std::optional<std::string> linkOnPath(const std::string& path, const EntryRule& last);
// The entry at `shown` could not be examined: "Файл «P» не удалось проверить: " and
// the cause, "Папка «P» не найдена" where it is missing.
std::string unexaminable(const std::string& shown, const EntryRule& rule, int code);
// What was examined is no longer there as it was: "Файл «P» изменился во время
// проверки".
std::string changed(const std::string& shown);
// The file grew past its bound while it was read.
std::string tooLarge(const std::string& shown, std::string_view maximumWords);
// What a save would write passes the bound: "Файл «P» не записан: он стал бы больше …".
std::string wouldBeTooLarge(const std::string& path, std::string_view maximumWords);

} // namespace sorvel::StoreTexts
