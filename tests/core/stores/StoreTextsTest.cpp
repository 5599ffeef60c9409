// The words every store shares: what is found in a file's place, a read or write
// that failed, a file that does not decode, and the one wording of a full disk.

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/model/CoreTexts.hpp>
#include <core/model/UnicodeText.hpp>
#include <core/stores/StoreTexts.hpp>
#include <platform/ErrnoText.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::store_text_words_test {
namespace {

// The defaults describe an entry that user 500 and group 500 own, with one link and 10 bytes, so a
// case spells out only the field it is about. The mode carries both the file type and the
// permission bits.
platform::FileStatus entry(mode_t mode, std::uint32_t uid = 500, std::uint64_t links = 1,
                           std::int64_t size = 10, std::uint32_t gid = 500) {
    platform::FileStatus status;
    // Type and permission bits together fit in 16 bits even where mode_t is wider: S_IFSOCK | 0777
    // is 0xC1FF.
    status.mode = static_cast<std::uint16_t>(mode);
    status.uid = uid;
    status.gid = gid;
    status.links = links;
    status.size = size;
    return status;
}

// The user 500 with a group of its own, and a group 600 it shares with 501.
platform::AccountRecords accounts() {
    platform::AccountRecords records;
    records.complete = true;
    // Neither user lists devs among its own groups; that devs is shared can be seen only from the
    // member list of the group record below.
    records.users = {{.name = "u", .uid = 500, .gid = 500, .groups = {}},
                     {.name = "v", .uid = 501, .gid = 501, .groups = {}}};
    records.groups = {{.name = "u", .gid = 500, .members = {}},
                      {.name = "v", .gid = 501, .members = {}},
                      {.name = "devs", .gid = 600, .members = {"u", "v"}}};
    return records;
}

TEST(StoreTextWords, WhatIsFoundInTheFilesPlaceIsNamed) {
    // Must live until the last case has run: entryRefusal is given no accounts as an argument, yet
    // the group cases expect it to know devs, a name that comes from these records.
    const platform::AccountDatabaseOverride database(std::make_shared<test::ListedAccounts>(accounts()));
    // othersMayNot is a mask of forbidden bits. Here it holds every group and other bit, so 0600
    // passes and 0640 does not. maximumWords is the bound as the message words it, kept beside the
    // number that is compared.
    const StoreTexts::EntryRule file{
        .owner = 500u, .othersMayNot = S_IRWXG | S_IRWXO, .maximumBytes = 100, .maximumWords = "100 байт"};
    // A folder may be read by others and not written by them: 0755 & 0022 is 0, so it passes. No
    // size bound is given.
    const StoreTexts::EntryRule folder{.folder = true, .owner = 500u, .othersMayNot = S_IWGRP | S_IWOTH};
    // An empty refusal means the entry is accepted. Otherwise the whole sentence has to match, not
    // just the fact of a refusal.
    struct Case {
        const char* name;
        StoreTexts::EntryRule rule;
        platform::FileStatus status;
        std::optional<std::string> refusal;
    };
    // Some entries break several rules, and the expected text fixes which one is told. A link with
    // mode 0777 is called a link, not an open file. With the file rule, 0640 & 0077 leaves 0040, a
    // read bit, and gives "доступен"; 0602 leaves 0002, a write bit, and gives "открыт для
    // записи". A group-writable folder depends on its group: 500 is the user's own and passes, 600
    // is shared with v and is refused by name, 700 is in no record and is refused as unverified. A
    // file gets no such allowance: 0620 is refused even with group 500.
    const std::vector<Case> cases{
        {"a plain file of the user", file, entry(S_IFREG | 0600), std::nullopt},
        {"a link", file, entry(S_IFLNK | 0777), "Файл «/s/f» является символической ссылкой"},
        {"a folder", file, entry(S_IFDIR | 0700), "Файл «/s/f» является папкой"},
        {"a FIFO", file, entry(S_IFIFO | 0600), "Файл «/s/f» является именованным каналом"},
        {"a socket", file, entry(S_IFSOCK | 0600), "Файл «/s/f» является сокетом"},
        {"a character device", file, entry(S_IFCHR | 0600), "Файл «/s/f» является файлом устройства"},
        {"a block device", file, entry(S_IFBLK | 0600), "Файл «/s/f» является файлом устройства"},
        {"another owner", file, entry(S_IFREG | 0600, 501), "Файл «/s/f» принадлежит другому пользователю"},
        {"group-readable", file, entry(S_IFREG | 0640), "Файл «/s/f» доступен другим пользователям"},
        {"writable by others", file, entry(S_IFREG | 0602),
         "Файл «/s/f» открыт для записи другим пользователям"},
        {"a second link", file, entry(S_IFREG | 0600, 500, 2), "У файла «/s/f» есть другие жёсткие ссылки"},
        {"at its bound", file, entry(S_IFREG | 0600, 500, 1, 100), std::nullopt},
        {"a byte over", file, entry(S_IFREG | 0600, 500, 1, 101), "Файл «/s/f» больше 100 байт"},
        {"a folder of the user", folder, entry(S_IFDIR | 0755), std::nullopt},
        {"a file for a folder", folder, entry(S_IFREG | 0600), "«/s/f» не является папкой"},
        {"a link for a folder", folder, entry(S_IFLNK | 0777), "Папка «/s/f» является символической ссылкой"},
        {"another's folder", folder, entry(S_IFDIR | 0700, 0),
         "Папка «/s/f» принадлежит другому пользователю"},
        {"a folder of the user's own group", folder, entry(S_IFDIR | 0775), std::nullopt},
        {"a folder of a shared group", folder, entry(S_IFDIR | 0770, 500, 1, 10, 600),
         "Папка «/s/f» открыта для записи другим пользователям: группа devs общая с другими пользователями"},
        {"a folder of an unknown group", folder, entry(S_IFDIR | 0770, 500, 1, 10, 700),
         "Папка «/s/f» может быть открыта для записи другим пользователям: не удалось проверить, что "
         "группа 700 не общая с другими пользователями"},
        {"a folder writable by others", folder, entry(S_IFDIR | 0757),
         "Папка «/s/f» открыта для записи другим пользователям"},
        {"a private file writable by the user's own group", file, entry(S_IFREG | 0620),
         "Файл «/s/f» открыт для записи другим пользователям"},
        {"no owner asked", StoreTexts::EntryRule{.singleLink = false}, entry(S_IFREG | 0666, 0, 3),
         std::nullopt},
    };
    for (const Case& c : cases) {
        // The case name is printed on failure, as the path is the same in all of them.
        EXPECT_EQ(StoreTexts::entryRefusal("/s/f", c.status, c.rule), c.refusal) << c.name;
    }
    // For an entry whose status could not be read at all, so the sentence is built from the path,
    // the rule and the errno value alone.
    EXPECT_EQ(StoreTexts::unexaminable("/s/f", file, EIO),
              "Файл «/s/f» не удалось проверить: ошибка ввода-вывода");
    // The rule's folder flag picks the noun, and its grammatical case follows the sentence:
    // "Папку" here, "Папка" where the folder is the subject.
    EXPECT_EQ(StoreTexts::unexaminable("/s", folder, EIO),
              "Папку «/s» не удалось проверить: ошибка ввода-вывода");
    // ENOENT has a sentence of its own: a folder that is not there is reported as not found, not
    // as one that could not be checked.
    EXPECT_EQ(StoreTexts::unexaminable("/s", folder, ENOENT), "Папка «/s» не найдена");
}

// A full disk reads the same in every store, and as the descriptor layer says it
// alone; the failed call and its temporary file stay the debug text.
TEST(StoreTextWords, AFailedWriteNamesTheStoresFileAndTheCauseInOneWording) {
    // Only the constant is lowercased, so errnoText itself has to return lower-case words: they
    // are placed after a colon in the middle of a sentence.
    EXPECT_EQ(unicode::lowercased(texts::noSpaceLeft), platform::errnoText(ENOSPC));
    EXPECT_EQ(unicode::lowercased(texts::quotaExceeded), platform::errnoText(EDQUOT));
    const platform::SystemCallError call("open", ENOSPC,
                                         "/d/.history.json.0C5B2E4A-7A51-4C8B-9E3F-2D6A1B0C9E8F.tmp");
    // The path given here is the store's file, while the failed call names the temporary one. The
    // description may show only the first; the errno value and the call's own text travel along
    // unchanged.
    const StoreError written = StoreTexts::writeFailure("/d/history.json", call);
    EXPECT_EQ(written.description(), "Файл «/d/history.json» не записан: недостаточно места на диске");
    EXPECT_EQ(written.code(), ENOSPC);
    EXPECT_EQ(written.debugText(), call.description());
    // A read failure takes a bare errno value, with no failed call to keep for the debug text.
    EXPECT_EQ(StoreTexts::readFailure("/d/history.json", ENOMEM).description(),
              "Файл «/d/history.json» не прочитан: недостаточно памяти");
    EXPECT_EQ(StoreTexts::wouldBeTooLarge("/d/m.json", "2 байт"),
              "Файл «/d/m.json» не записан: он стал бы больше 2 байт");
}

TEST(StoreTextWords, ADecodingRefusalIsToldWithTheFileAndKeepsTheDecodersWords) {
    // The first argument is what the user is told, the second the debug text. The wrapped error
    // must put the file in front of the first and leave the second alone.
    const DecodingError tagged(std::string(json::unknownVariant), std::string(json::invalidNumberOfKeys));
    const DecodingError told = StoreTexts::damaged("/d/history.json", tagged);
    EXPECT_STREQ(told.what(), "Файл «/d/history.json» повреждён: неизвестный или неоднозначный вид записи");
    EXPECT_EQ(told.debugText(), "Invalid number of keys found, expected one.");
    // Only the reason's first letter changes; a quoted name keeps its case.
    const DecodingError named("Дата «ABC» вне диапазона");
    // This error was made without a debug text, so its original words serve as one, capital letter
    // included. In the message "Дата" becomes "дата" after the colon, and «ABC» stays as it was.
    EXPECT_STREQ(StoreTexts::damaged("/f", named).what(), "Файл «/f» повреждён: дата «ABC» вне диапазона");
    EXPECT_EQ(StoreTexts::damaged("/f", named).debugText(), "Дата «ABC» вне диапазона");
    // The error that leaves the wrapper is still a DecodingError, so callers that catch that type
    // keep working.
    EXPECT_THROW(StoreTexts::decoding("/f", []() -> int { throw DecodingError("Ожидался объект"); }),
                 DecodingError);
    // When nothing is thrown, the callable's result is handed back as it is.
    EXPECT_EQ(StoreTexts::decoding("/f", [] { return 7; }), 7);
}

TEST(StoreTextWords, TheFirstLinkOrMissingFolderOnAPathIsNamed) {
    const test::TemporaryFolder folder;
    test::makeFolder(folder / "real", 0700);
    test::makeFolder(folder / "real/inner", 0700);
    test::makeSymlink(folder / "real", folder / "link");
    // The owner plays no part in the answers below; linkOnPath is asked only about links and
    // missing entries.
    const StoreTexts::EntryRule file{.owner = 0u};
    // No f.json exists in inner either, but the link comes earlier on the path and is the one
    // named. An entry before the last is called a folder although the rule is for a file.
    EXPECT_EQ(StoreTexts::linkOnPath(folder / "link/inner/f.json", file),
              "Папка «" + (folder / "link") + "» является символической ссылкой");
    EXPECT_EQ(StoreTexts::linkOnPath(folder / "missing/f.json", file),
              "Папка «" + (folder / "missing") + "» не найдена");
    // When each folder is real and only the last entry is missing, the sentence is about the file.
    EXPECT_EQ(StoreTexts::linkOnPath(folder / "real/inner/f.json", file),
              "Файл «" + (folder / "real/inner/f.json") + "» не найден");
    // The link points to an existing folder, yet the answer must speak of the link itself, and as
    // a file, because the rule asks for one.
    test::makeSymlink(folder / "real/inner", folder / "real/f.json");
    EXPECT_EQ(StoreTexts::linkOnPath(folder / "real/f.json", file),
              "Файл «" + (folder / "real/f.json") + "» является символической ссылкой");
    test::writeFile(folder / "real/plain.json");
    // Nothing to name on this path, so the result is empty and not an empty sentence.
    EXPECT_EQ(StoreTexts::linkOnPath(folder / "real/plain.json", file), std::nullopt);
}

} // namespace
} // namespace sorvel::store_text_words_test
