/*
 * Builds the Russian sentences with which stores report failed reads and writes, damaged files,
 * and files or folders that break an EntryRule. entryRefusal judges a status the caller already
 * has, and linkOnPath walks a path and hands the first link it meets to entryRefusal for the
 * wording. Where a check returns an optional, no value means nothing was found to refuse. The word
 * forms follow rule.folder, because «папка» is feminine and «файл» masculine.
 */
#include <cerrno>
#include <vector>

#include <sys/stat.h>

#include <core/model/UnicodeText.hpp>
#include <core/policy/LocalFiles.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/ErrnoText.hpp>
#include <platform/OtherWriters.hpp>

namespace sorvel::StoreTexts {

namespace {

std::string quoted(const std::string& path) {
    return "«" + path + "»";
}

// The decoder's reason, a sentence of its own, as the clause after "повреждён: ":
// its first letter in lower case, the rest (a key's name among it) as it is.
std::string reasonAsClause(const std::string& reason) {
    // Counts the bytes of the first UTF-8 character: continuation bytes have the form 10xxxxxx, so
    // they give 0x80 under the mask 0xC0. A Cyrillic capital takes two bytes, so first becomes 2
    // and both are lowercased together. The reason must not be empty, since substr(1) of an empty
    // string throws.
    std::size_t first = 1;
    while (first < reason.size() && (static_cast<unsigned char>(reason[first]) & 0xC0) == 0x80) {
        ++first;
    }
    return unicode::lowercased(std::string_view(reason).substr(0, first)) + reason.substr(first);
}

// What the entry is, in the instrumental case after "является".
std::string_view kindWords(mode_t mode) {
    if (S_ISLNK(mode)) {
        return "символической ссылкой";
    }
    if (S_ISDIR(mode)) {
        return "папкой";
    }
    if (S_ISFIFO(mode)) {
        return "именованным каналом";
    }
    if (S_ISSOCK(mode)) {
        return "сокетом";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "файлом устройства";
    }
    return "обычным файлом";
}

std::string subject(const std::string& shown, const EntryRule& rule) {
    return (rule.folder ? "Папка " : "Файл ") + quoted(shown);
}

} // namespace

// The number is kept beside the words so that callers can still tell causes apart through code().
StoreError readFailure(const std::string& path, int code, std::string debugText) {
    return StoreError("Файл " + quoted(path) + " не прочитан: " + platform::errnoText(code), code,
                      std::move(debugText));
}

StoreError writeFailure(const std::string& path, int code, std::string debugText) {
    return StoreError("Файл " + quoted(path) + " не записан: " + platform::errnoText(code), code,
                      std::move(debugText));
}

StoreError readFailure(const std::string& path, const platform::SystemCallError& error) {
    return readFailure(path, error.code(), error.description());
}

StoreError writeFailure(const std::string& path, const platform::SystemCallError& error) {
    return writeFailure(path, error.code(), error.description());
}

// Stays a DecodingError and keeps the original debug text; only the description gains the file and
// the clause.
DecodingError damaged(const std::string& path, const DecodingError& error) {
    return DecodingError("Файл " + quoted(path) + " повреждён: " + reasonAsClause(error.description()),
                         error.debugText());
}

// The checks run in a fixed order, and the first that fails gives the text: type, owner, writing
// by others, other access by others, then links and size for files. The type comes first because
// the later answers mean little for an entry of the wrong kind.
std::optional<std::string> entryRefusal(const std::string& shown, const platform::FileStatus& status,
                                        const EntryRule& rule) {
    const mode_t mode = status.mode;
    if (S_ISLNK(mode) || (rule.folder ? !S_ISDIR(mode) : !S_ISREG(mode))) {
        if (rule.folder && !S_ISLNK(mode)) {
            return quoted(shown) + " не является папкой";
        }
        return subject(shown, rule) + " является " + std::string(kindWords(mode));
    }
    if (rule.owner && status.uid != *rule.owner) {
        return subject(shown, rule) + " принадлежит другому пользователю";
    }
    // With othersMayNot 0022 only write bits are set, and otherWriters decides. With 0077 the mode
    // bits alone decide: mode 0660 leaves 0020 and is refused as open for writing, while 0640
    // passes that test and is refused further down as accessible.
    constexpr mode_t writeBits = S_IWGRP | S_IWOTH;
    const std::string opened = rule.folder ? " открыта" : " открыт";
    const std::string openForWrite = subject(shown, rule) + opened + " для записи другим пользователям";
    // A rule of write alone asks whether someone else may write: a group that holds
    // only its owner may. A rule of privacy keeps every bit of group and others away.
    if ((rule.othersMayNot & writeBits) != 0 && (rule.othersMayNot & ~writeBits) == 0) {
        const platform::OtherWriters writers = platform::otherWriters(status);
        // Maps the finding back to the bit it concerns, so that a rule forbidding only S_IWOTH
        // does not refuse an entry over its group. Every kind other than everyone counts as the
        // group's bit.
        const mode_t bit = writers.kind == platform::OtherWriters::Kind::everyone ? S_IWOTH : S_IWGRP;
        if (writers && (rule.othersMayNot & bit) != 0) {
            const std::optional<std::string> reason = platform::groupWriteReason(writers);
            if (!reason) {
                return openForWrite;
            }
            // A group or a list that could not be ruled out is not said to let others in.
            const bool known = writers.kind == platform::OtherWriters::Kind::groupMembers;
            return (known ? openForWrite
                          : subject(shown, rule) + " может быть" + opened +
                                " для записи другим пользователям") +
                   ": " + reasonAsClause(*reason);
        }
    } else if ((mode & rule.othersMayNot & writeBits) != 0) {
        return openForWrite;
    }
    // Only read and execute bits are left here. Folder mode 0750 under 0077 leaves 0050, so the
    // folder is told as accessible rather than writable.
    if ((mode & rule.othersMayNot & ~writeBits) != 0) {
        return subject(shown, rule) + (rule.folder ? " доступна" : " доступен") + " другим пользователям";
    }
    // Link count and size are rules for files; a folder commonly has more than one link without
    // being shared.
    if (rule.folder) {
        return std::nullopt;
    }
    if (rule.singleLink && status.links != 1) {
        return "У файла " + quoted(shown) + " есть другие жёсткие ссылки";
    }
    // A size equal to the maximum is still accepted. A negative size is refused before the cast
    // could turn it into a large unsigned number.
    if (rule.maximumBytes &&
        (status.size < 0 || static_cast<std::uint64_t>(status.size) > *rule.maximumBytes)) {
        return tooLarge(shown, rule.maximumWords);
    }
    return std::nullopt;
}

// For /a/b/c with a link at /a/b, the walk passes /a and returns the refusal of «/a/b» as a
// folder, without reaching c. Only the last component is described by the caller's rule. Owner,
// mode and size are not judged here, as entryRefusal is called for links alone and answers them in
// its first check.
std::optional<std::string> linkOnPath(const std::string& path, const EntryRule& last) {
    const std::vector<std::string> components = URL::fileURL(path, last.folder).pathComponents();
    std::string walked;
    for (std::size_t index = 0; index < components.size(); ++index) {
        if (components[index] == "/") {
            continue;
        }
        walked += "/" + components[index];
        const EntryRule rule = index + 1 == components.size() ? last : EntryRule{.folder = true};
        try {
            const std::optional<platform::FileStatus> status = LocalFiles::statusIfPresent(walked);
            // A missing component ends the walk with a text too, so no value means that each
            // component exists and none is a link.
            if (!status) {
                return unexaminable(walked, rule, ENOENT);
            }
            if (S_ISLNK(status->mode)) {
                return entryRefusal(walked, *status, rule);
            }
        } catch (const platform::SystemCallError& error) {
            return unexaminable(walked, rule, error.code());
        }
    }
    return std::nullopt;
}

std::string unexaminable(const std::string& shown, const EntryRule& rule, int code) {
    if (code == ENOENT) {
        return subject(shown, rule) + (rule.folder ? " не найдена" : " не найден");
    }
    // The verb takes the accusative, hence «Папку» here instead of the nominative from subject();
    // «Файл» is the same in both cases.
    return (rule.folder ? "Папку " : "Файл ") + quoted(shown) +
           " не удалось проверить: " + platform::errnoText(code);
}

std::string changed(const std::string& shown) {
    return "Файл " + quoted(shown) + " изменился во время проверки";
}

std::string tooLarge(const std::string& shown, std::string_view maximumWords) {
    return "Файл " + quoted(shown) + " больше " + std::string(maximumWords);
}

std::string wouldBeTooLarge(const std::string& path, std::string_view maximumWords) {
    return "Файл " + quoted(path) + " не записан: он стал бы больше " + std::string(maximumWords);
}

} // namespace sorvel::StoreTexts
