/*
 * Exercises the store that keeps exclusion rules as a JSON file under Application Support/Sorvel
 * in a library folder, and the matching of paths against such rules. The first tests save and
 * load, then damage the file, its folder or the file system and check that the refusal names the
 * cause and the old rules survive. The next group calls the matcher directly with lists of rules.
 * The last group loads through a hold, which the first load fills and later loads reuse, and
 * demands the answer a plain load gives after the same change. Errors are compared as text, with
 * the file's path filled in.
 */
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <core/CoreErrorText.hpp>
#include <core/model/URL.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <platform/FileStatus.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::exclusion_store_test {
namespace {

using test::errorText;
using test::TemporaryFolder;

// Told by a save whose own rules are refused. The same rules found in the file are told by a load
// with the file's name and the damage.
const std::string invalidSelection = "Выбранные файлы недоступны или не подтверждены";
// What the store says of its file, "%F" standing for the file's path.
const std::string linkedStore = "Файл «%F» является символической ссылкой";
const std::string secondLink = "У файла «%F» есть другие жёсткие ссылки";
const std::string otherOwner = "Файл «%F» принадлежит другому пользователю";
const std::string invalidRule = "Файл «%F» повреждён: недопустимое правило";

// The search goes on behind the inserted path, so a "%F" inside the path itself is left alone and
// the loop ends. With "a%Fb" and the path "/t/%F" the match is at 1, the path takes 5 characters,
// and the search resumes at 6, on the "b".
std::string withFile(std::string text, const std::string& path) {
    for (std::size_t at = text.find("%F"); at != std::string::npos; at = text.find("%F", at + path.size())) {
        text.replace(at, 2, path);
    }
    return text;
}

URL fileURL(const std::string& path) {
    return URL::fileURL(path);
}

// A fresh random id comes with each call, so lists built from several calls do not trip the check
// for shared ids.
ExclusionRule rule(const std::string& path, ExclusionScope scope = ExclusionScope::all, bool enabled = true) {
    return ExclusionRule(UUID::random(), fileURL(path), scope, enabled);
}

// The short path keeps a list one over the count limit below the size limit. A rule for "/a" takes
// 94 bytes, so 10 001 of them with commas and brackets take 950 096, under 1 000 000, and the
// count is what gets refused.
std::vector<ExclusionRule> manyRules(std::size_t count) {
    std::vector<ExclusionRule> rules;
    rules.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        rules.push_back(rule("/a"));
    }
    return rules;
}

// lstat reports a link itself and not its target. The mask drops the file type: 0100600 becomes
// 0600. If the call fails the test is marked failed and 0 comes back, as the struct starts zeroed.
mode_t permissionsOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Names that begin with a dot are listed too, so a temporary file left by a save shows up here.
// The order is unspecified, so callers compare only with a list of one name.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

class ExclusionStoreTest : public test::LeakCheckedTest {
protected:
    std::string dataFolder() const { return m_library / "Application Support/Sorvel"; }
    std::string storeFile() const { return dataFolder() + "/exclusions.json"; }
    // The store's text with its file's path for "%F".
    std::string said(const std::string& text) const { return withFile(text, storeFile()); }
    // Goes round the store, to put contents there that a save would refuse. The modes are set
    // outright, whatever the umask, to the ones a save gives, so that a refusal comes from the
    // contents and not from the permissions.
    void writeStore(const std::string& contents) const {
        std::filesystem::create_directories(dataFolder());
        ::chmod(dataFolder().c_str(), 0700);
        test::writeFile(storeFile(), contents);
        ::chmod(storeFile().c_str(), 0600);
    }

    // The folder comes before the store because the store's initialiser takes its path. The data
    // folder does not exist until a save or writeStore makes it.
    TemporaryFolder m_library;
    ExclusionStore m_store{URL::fileURL(m_library.path(), true)};
};

TEST_F(ExclusionStoreTest, FirstSaveCreatesPrivateFolderAndFile) {
    EXPECT_EQ(m_store.fileURL().path(), storeFile());
    // A load without a file gives an empty list and, as the next line checks, creates nothing on
    // the way.
    EXPECT_TRUE(m_store.load().empty());
    EXPECT_FALSE(std::filesystem::exists(m_library / "Application Support"));

    // The fixed id makes the start of the file predictable. The second rule has a random id, so
    // the text compared below ends just before it.
    const auto id = *UUID::parse("0A1B2C3D-0000-4000-8000-00000000000F");
    const std::vector<ExclusionRule> rules{
        ExclusionRule(id, fileURL("/Users/u/Projects"), ExclusionScope::clean, true),
        rule("/Users/u/Music", ExclusionScope::disk, false)};
    m_store.save(rules);
    EXPECT_EQ(permissionsOf(m_library / "Application Support"), 0700u);
    EXPECT_EQ(permissionsOf(dataFolder()), 0700u);
    EXPECT_EQ(permissionsOf(storeFile()), 0600u);
    // The only name left is the store's own: the temporary file a save writes first has become the
    // store file.
    EXPECT_EQ(namesIn(dataFolder()), std::vector<std::string>{"exclusions.json"});
    EXPECT_TRUE(
        test::readFile(storeFile())
            .starts_with(R"([{"id":"0A1B2C3D-0000-4000-8000-00000000000F","url":"file:///Users/u/Projects",)"
                         R"("scope":"clean","isEnabled":true},{"id":")"));
    EXPECT_EQ(m_store.load(), rules);

    // Saving no rules writes an empty list and keeps the file; it does not remove it.
    m_store.save({});
    EXPECT_TRUE(m_store.load().empty());
    EXPECT_EQ(namesIn(dataFolder()), std::vector<std::string>{"exclusions.json"});
}

TEST_F(ExclusionStoreTest, FileSizeLimit) {
    // Spaces after the list are valid JSON, so the file can be filled to the exact limit without
    // changing what it means. The limit is inclusive: a file of exactly that size loads and one
    // more byte is refused.
    std::string exact = "[]";
    exact.resize(ExclusionStore::maximumFileBytes, ' ');
    writeStore(exact);
    EXPECT_TRUE(m_store.load().empty());
    writeStore(exact + " ");
    EXPECT_EQ(errorText([&] { m_store.load(); }), said("Файл «%F» больше 1\u00A0000\u00A0000\u00A0байт"));
}

TEST_F(ExclusionStoreTest, RuleCountLimit) {
    m_store.save(manyRules(ExclusionStore::maximumRules));
    EXPECT_EQ(m_store.load().size(), ExclusionStore::maximumRules);
    const std::string before = test::readFile(storeFile());

    // The list one rule too long is refused before the file is touched, so the earlier contents
    // must still be there byte for byte.
    EXPECT_EQ(errorText([&] { m_store.save(manyRules(ExclusionStore::maximumRules + 1)); }),
              invalidSelection);
    EXPECT_EQ(test::readFile(storeFile()), before);
    // Written directly, since a save would refuse this list. The load has to find the excess by
    // itself.
    writeStore(json::serialize(Json(manyRules(ExclusionStore::maximumRules + 1))));
    EXPECT_EQ(errorText([&] { m_store.load(); }), said("Файл «%F» повреждён: больше 10\u00A0000 правил"));
}

TEST_F(ExclusionStoreTest, DuplicateAndInvalidRules) {
    // The two rules differ in path and share only the id, so the id is what refuses them.
    const auto id = UUID::random();
    const ExclusionRule first(id, fileURL("/a"), ExclusionScope::all, true);
    const ExclusionRule second(id, fileURL("/b"), ExclusionScope::all, true);
    const ExclusionRule root = rule("/");
    const ExclusionRule query(UUID::random(), *URL::parse("file:///a?x=1"), ExclusionScope::all, true);
    const ExclusionRule foreignHost(UUID::random(), *URL::parse("file://elsewhere/a"), ExclusionScope::all,
                                    true);
    const ExclusionRule web(UUID::random(), *URL::parse("https://example.org/a"), ExclusionScope::all, true);
    const std::string sharedID = "Файл «%F» повреждён: у двух правил один идентификатор";
    for (const auto& [rules, damage] :
         std::vector<std::pair<std::vector<ExclusionRule>, std::string>>{{{first, second}, sharedID},
                                                                         {{root}, invalidRule},
                                                                         {{query}, invalidRule},
                                                                         {{foreignHost}, invalidRule},
                                                                         {{web}, invalidRule}}) {
        // From the second case on, the file still holds the damaged list of the case before. That
        // the save nevertheless speaks of the selection shows that it checks the rules it is given
        // before it reads the kept file.
        EXPECT_EQ(errorText([&] { m_store.save(rules); }), invalidSelection)
            << rules.front().url().absoluteString();
        writeStore(json::serialize(Json(rules)));
        EXPECT_EQ(errorText([&] { m_store.load(); }), said(damage)) << rules.front().url().absoluteString();
    }
}

TEST_F(ExclusionStoreTest, DecodedURLsAreNormalised) {
    // The "." goes, "x/.." cancels out and the last slash is dropped, which leaves
    // /Users/u/Projects.
    writeStore(R"([{"id":"6F1C1B7E-3C8E-4D0B-9D57-2C3A52D7A001","url":"file:///Users/u/./x/../Projects/",)"
               R"("scope":"projects","isEnabled":true}])");
    const auto rules = m_store.load();
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].url().absoluteString(), "file:///Users/u/Projects");
    EXPECT_EQ(rules[0].scope, ExclusionScope::projects);

    // A scope name the store does not know fails the whole load; the rule is neither skipped nor
    // given a default. The missing isEnabled below fails the same way.
    writeStore(R"([{"id":"6F1C1B7E-3C8E-4D0B-9D57-2C3A52D7A001","url":"file:///a","scope":"everything",)"
               R"("isEnabled":true}])");
    EXPECT_THROW(m_store.load(), DecodingError);
    writeStore(R"([{"id":"6F1C1B7E-3C8E-4D0B-9D57-2C3A52D7A001","url":"file:///a","scope":"all"}])");
    EXPECT_THROW(m_store.load(), DecodingError);
}

TEST_F(ExclusionStoreTest, HostileStoreFiles) {
    writeStore("[]");
    test::writeFile(m_library / "elsewhere.json", "[]");
    ASSERT_EQ(::unlink(storeFile().c_str()), 0);
    // The link's target is a valid empty list. A load that followed the link would succeed, so
    // only the link can cause the refusal.
    test::makeSymlink(m_library / "elsewhere.json", storeFile());
    EXPECT_EQ(errorText([&] { m_store.load(); }), said(linkedStore));

    writeStore("[]");
    // Takes the link of the case before off the name, so that the next write makes a plain file
    // there.
    ASSERT_EQ(::unlink(storeFile().c_str()), 0);
    writeStore("[]");
    ASSERT_EQ(::link(storeFile().c_str(), (m_library / "second").c_str()), 0);
    EXPECT_EQ(errorText([&] { m_store.load(); }), said(secondLink));
    // Brings the link count back to one; otherwise the cases below would be refused for the second
    // link.
    ASSERT_EQ(::unlink((m_library / "second").c_str()), 0);

    // Only root may give the file away; the cases after it run all the same.
    const std::string refusal = test::giveToOwner(storeFile(), test::nobodyID(), test::nobodyID());
    // Where the file could not be given away only this check is left out, and the skip is reported
    // at the very end.
    if (refusal.empty()) {
        EXPECT_EQ(errorText([&] { m_store.load(); }), said(otherOwner));
    }

    ASSERT_EQ(::unlink(storeFile().c_str()), 0);
    // A plain open of a named pipe for reading waits for a writer, and there is none here. The
    // load must recognise the pipe without waiting, or the test would hang.
    ASSERT_EQ(::mkfifo(storeFile().c_str(), 0600), 0);
    EXPECT_EQ(errorText([&] { m_store.load(); }), said("Файл «%F» является именованным каналом"));

    // A link on the way to the data folder.
    ASSERT_EQ(::unlink(storeFile().c_str()), 0);
    // The data folder behind the link is a good one, and the pipe is already gone, so the link is
    // all there is to refuse. The link is relative and resolves inside the library folder.
    std::filesystem::rename(m_library / "Application Support", m_library / "Real");
    test::makeSymlink("Real", m_library / "Application Support");
    EXPECT_EQ(errorText([&] { m_store.load(); }), test::linkOrUnavailable);
    EXPECT_EQ(errorText([&] { m_store.save({}); }), test::linkOrUnavailable);
    // The save must not have gone through the link and written into the real folder.
    EXPECT_FALSE(std::filesystem::exists(m_library / "Real/Sorvel/exclusions.json"));
    SORVEL_SKIP_IF_REFUSED(refusal);
}

TEST_F(ExclusionStoreTest, ADamagedFileIsNeverOverwritten) {
    // The three cases fail at different depths: text that breaks off, valid JSON that is not a
    // list, and a list whose rule is not allowed.
    const struct {
        std::string damaged;
        std::string expected;
    } cases[] = {
        // The JSON reader's own errors, told with the file, which the helper marks as
        // not the store's.
        {"[{\"id\":", "other: Файл «%F» повреждён: данные не являются корректным JSON"},
        {"{}", "other: Файл «%F» повреждён: ожидался список"},
        {json::serialize(Json(std::vector<ExclusionRule>{rule("/")})), invalidRule},
    };
    for (const auto& c : cases) {
        writeStore(c.damaged);
        const std::string expected = said(c.expected);
        EXPECT_EQ(errorText([&] { m_store.load(); }), expected) << c.damaged;
        // The rule given is a good one, so the refusal comes from the kept file: a save reads it
        // first and will not replace what it cannot read.
        EXPECT_EQ(errorText([&] { m_store.save({rule("/a")}); }), expected) << c.damaged;
        EXPECT_EQ(test::readFile(storeFile()), c.damaged);
        EXPECT_EQ(namesIn(dataFolder()), std::vector<std::string>{"exclusions.json"});
        // Matching through the store fails as well. An answer of "not excluded" from an unreadable
        // file would let go of paths the user had excluded.
        EXPECT_EQ(errorText([&] { m_store.matches(fileURL(m_library.path()), ExclusionScope::disk); }),
                  expected)
            << c.damaged;
    }
}

// Bind-mounts `source` over the store file for the life of the object.
class MountedOverStore {
public:
    // The target file must exist already, as a bind mount needs something to cover. The
    // constructor does not throw on a refused mount; the caller has to look at refusal().
    MountedOverStore(const std::string& source, const std::string& target)
        : m_target(target), m_refusal(test::bindMount(source, target)) {}
    // Unmounts only what this object mounted: after a refused mount there is nothing of its own on
    // the target.
    ~MountedOverStore() {
        if (m_refusal.empty()) {
            test::unmount(m_target);
        }
    }
    // A copy would unmount the same target a second time.
    MountedOverStore(const MountedOverStore&) = delete;
    MountedOverStore& operator=(const MountedOverStore&) = delete;
    const std::string& refusal() const noexcept { return m_refusal; }

private:
    std::string m_target;
    std::string m_refusal;
};

// A store file that passes every check on its metadata and still cannot be read:
// the memory file of this process reads EIO at offset 0, and the kernel's symbol
// table reports size 0 while holding megabytes.
TEST_F(ExclusionStoreTest, AFileThatFailsOrOutgrowsItsReadIsRefused) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "bind mounts and a root-owned store file need root";
    }
    const struct {
        const char* source;
        std::string expected;
    } cases[] = {
        {"/proc/self/mem", "Файл «%F» не прочитан: ошибка ввода-вывода"},
        {"/proc/kallsyms", "Файл «%F» больше 1\u00A0000\u00A0000\u00A0байт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        if (!test::entryExists(c.source)) {
            GTEST_SKIP() << c.source << " does not exist here";
        }
        // The size has to be found by reading, because this file reports 0. The skip ends the
        // whole test, but the case before it has already run.
        if (std::string_view(c.source) == "/proc/kallsyms" &&
            test::readFile(c.source).size() <= ExclusionStore::maximumFileBytes) {
            GTEST_SKIP() << c.source << " holds too little here to outgrow the limit";
        }
        writeStore("[]");
        // Lives until the end of this round, so the store file is uncovered again before the next
        // round writes to it.
        const MountedOverStore mounted(c.source, storeFile());
        SORVEL_SKIP_IF_REFUSED(mounted.refusal());
        EXPECT_EQ(errorText([&] { m_store.load(); }), said(c.expected));
        // The save gives the same text as the load, since it reads the kept file before writing.
        EXPECT_EQ(errorText([&] { m_store.save({rule("/a")}); }), said(c.expected));
    }
}

TEST_F(ExclusionStoreTest, AWriteBeyondTheFileSizeLimitFailsAndKeepsTheOldFile) {
    m_store.save({rule("/kept")});
    const std::string before = test::readFile(storeFile());
    // The old file takes 99 bytes, and that is the limit. One of the new rules alone takes 120, so
    // the new list cannot be written in full. The verdict comes back as text, empty when the save
    // failed with the right cause.
    const std::string verdict = test::runWithFileSizeLimit(before.size(), [&]() -> std::string {
        std::vector<ExclusionRule> rules;
        for (int index = 0; index < 20; ++index) {
            rules.push_back(rule("/a/longer/path/than/before/" + std::to_string(index)));
        }
        const std::string text = errorText([&] { m_store.save(rules); });
        return text == said("Файл «%F» не записан: файл слишком велик") ? std::string()
                                                                        : "got «" + text + "»";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_EQ(test::readFile(storeFile()), before);
    // The part of the new list that did fit must not stay behind as a temporary file.
    EXPECT_EQ(namesIn(dataFolder()), std::vector<std::string>{"exclusions.json"});
}

// An append-only folder takes the temporary file but refuses the rename over the
// old one; the temporary file it keeps is removed by the next save.
TEST_F(ExclusionStoreTest, ARefusedRenameFailsTheSaveAndKeepsTheOldFile) {
    m_store.save({rule("/kept")});
    const std::string before = test::readFile(storeFile());
    SORVEL_SKIP_IF_REFUSED(test::setAppendOnly(dataFolder(), true));
    const std::string text = errorText([&] { m_store.save({rule("/new")}); });
    // The flag comes off before the checks. While it is set no entry of the folder can be removed,
    // neither by the next save nor when the temporary folder is cleared away.
    EXPECT_EQ(test::setAppendOnly(dataFolder(), false), "");
    EXPECT_EQ(text, said("Файл «%F» не записан: операция не разрешена"));
    EXPECT_EQ(test::readFile(storeFile()), before);

    // One name after this save shows both that the rename works again and that the file left by
    // the refused save is gone.
    m_store.save({rule("/new")});
    EXPECT_EQ(namesIn(dataFolder()), std::vector<std::string>{"exclusions.json"});
    ASSERT_EQ(m_store.load().size(), 1u);
    EXPECT_EQ(m_store.load()[0].url().path(), "/new");
}

// The store's own file made immutable, in a folder that takes writes: the temporary
// file is written and then cannot replace it (root is refused too). The save names the
// cause, the old rules stay, and the temporary file goes at once.
TEST_F(ExclusionStoreTest, AnImmutableFileFailsTheSaveWithItsCause) {
    m_store.save({rule("/kept")});
    const std::string before = test::readFile(storeFile());
    // The flag is on the file alone. The folder still takes and removes entries, which is why the
    // temporary file can go at once here, unlike under an append-only folder.
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(storeFile(), true));
    const std::string text = errorText([&] { m_store.save({rule("/new")}); });
    // Listed while the flag is still set and before any other save, so a leftover could not have
    // been cleared by a later one.
    const std::vector<std::string> names = namesIn(dataFolder());
    EXPECT_EQ(test::setImmutable(storeFile(), false), "");
    EXPECT_EQ(text, said("Файл «%F» не записан: операция не разрешена"));
    EXPECT_EQ(test::readFile(storeFile()), before);
    EXPECT_EQ(names, std::vector<std::string>{"exclusions.json"});
    ASSERT_EQ(m_store.load().size(), 1u);
    EXPECT_EQ(m_store.load()[0].url().path(), "/kept");
}

TEST_F(ExclusionStoreTest, ASaveRemovesOnlyItsOwnStaleTemporaryFiles) {
    m_store.save({rule("/kept")});
    // A leftover is known by its name: ".exclusions-" followed by a UUID in capitals and nothing
    // after it.
    const std::string stale = dataFolder() + "/.exclusions-0C5B2E4A-7A51-4C8B-9E3F-2D6A1B0C9E8F";
    test::writeFile(stale, "[");
    // Three near misses that must stay: the UUID in small letters, no UUID at all, and a suffix
    // behind a proper name.
    const std::vector<std::string> kept{".exclusions-0c5b2e4a-7a51-4c8b-9e3f-2d6a1b0c9e8f", ".exclusions-x",
                                        ".exclusions-0C5B2E4A-7A51-4C8B-9E3F-2D6A1B0C9E8F.bak"};
    for (const std::string& name : kept) {
        test::writeFile(dataFolder() + "/" + name, "keep");
    }
    // The name fits but the file has a second link outside the folder, so the name alone does not
    // decide.
    const std::string linked = dataFolder() + "/.exclusions-1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D";
    test::writeFile(m_library / "outside", "outside");
    ASSERT_EQ(::link((m_library / "outside").c_str(), linked.c_str()), 0);

    m_store.save({rule("/new")});
    EXPECT_FALSE(test::entryExists(stale));
    for (const std::string& name : kept) {
        EXPECT_EQ(test::readFile(dataFolder() + "/" + name), "keep") << name;
    }
    EXPECT_TRUE(test::entryExists(linked)) << "a file with a second link is not a leftover";
    ASSERT_EQ(m_store.load().size(), 1u);
}

TEST_F(ExclusionStoreTest, AFailedSaveKeepsTheOldFileAndLeavesNoTemporaryFile) {
    m_store.save({rule("/kept")});
    const std::string before = test::readFile(storeFile());
    // An immutable folder takes no new entry, so this save fails when it makes the temporary file.
    // That is a step earlier than in an append-only folder, where the file is made and only the
    // rename is refused.
    SORVEL_SKIP_IF_REFUSED(test::setImmutable(dataFolder(), true));
    const std::string text = errorText([&] { m_store.save({rule("/new")}); });
    EXPECT_EQ(test::setImmutable(dataFolder(), false), "");
    EXPECT_EQ(text, said("Файл «%F» не записан: операция не разрешена"));
    EXPECT_EQ(test::readFile(storeFile()), before);
    EXPECT_EQ(namesIn(dataFolder()), std::vector<std::string>{"exclusions.json"});
}

TEST_F(ExclusionStoreTest, ASharedDataFolderIsRefused) {
    std::filesystem::create_directories(dataFolder());
    // Set by chmod because the umask may take write bits from the mode a new folder gets. With
    // 0777 any user could replace the file inside.
    ASSERT_EQ(::chmod(dataFolder().c_str(), 0777), 0);
    EXPECT_EQ(errorText([&] { m_store.save({}); }), test::changed);
    EXPECT_FALSE(std::filesystem::exists(storeFile()));
}

// A read-only file system takes no save, whether the data folder is there already
// or would have to be made: the store names its file and the cause (root too is
// refused there), the rules stay as they were and can still be read.
TEST(ExclusionStoreReadOnlyTest, ASaveOnAReadOnlyFileSystemNamesTheFileAndTheCause) {
    // With the folder there the save fails at the temporary file at the latest; without it, it
    // already fails at making the folders. Both must be told in the same words.
    for (const bool folderMade : {true, false}) {
        SCOPED_TRACE(folderMade ? "the data folder there" : "no data folder yet");
        const TemporaryFolder folder;
        const std::string library = folder / "Library";
        test::makeFolder(library, 0700);
        // The tmpfs covers only the library folder, so making it read-only leaves the rest of the
        // temporary folder writable.
        SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(library));
        ExclusionStore store(URL::fileURL(library, true));
        if (folderMade) {
            // Has to come before the remount, which allows no more writes.
            store.save({rule("/kept")});
        }
        const std::string file = store.fileURL().path();
        const std::string before = folderMade ? test::readFile(file) : std::string();
        SORVEL_SKIP_IF_REFUSED(test::remountReadOnly(library));
        EXPECT_EQ(errorText([&] { store.save({rule("/new")}); }),
                  "Файл «" + file + "» не записан: файловая система только для чтения");
        if (folderMade) {
            EXPECT_EQ(test::readFile(file), before);
            ASSERT_EQ(store.load().size(), 1u);
            EXPECT_EQ(store.load()[0].url().path(), "/kept");
            EXPECT_EQ(namesIn(library + "/Application Support/Sorvel"),
                      std::vector<std::string>{"exclusions.json"});
        } else {
            // The failed save must not leave half of the folder chain behind, and a load still
            // finds simply no rules.
            EXPECT_FALSE(test::entryExists(library + "/Application Support"));
            EXPECT_TRUE(store.load().empty());
        }
        test::unmount(library);
    }
}

// A file system that counts no inodes (btrfs, a tmpfs without a bound) shows none
// free: a save refused there for another cause is not told as want of room.
TEST(ExclusionStoreReadOnlyTest, AFileSystemThatCountsNoInodesIsNotTakenForAFullOne) {
    const TemporaryFolder folder;
    const std::string library = folder / "Library";
    test::makeFolder(library, 0700);
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(library, "nr_inodes=0"));
    struct statvfs figures {};
    ASSERT_EQ(::statvfs(library.c_str(), &figures), 0);
    // Zero free inodes mean a full file system only where inodes are counted, that is where
    // f_files is not zero. If this kernel counts them despite the option, the case cannot be set
    // up.
    if (figures.f_files != 0 || figures.f_favail != 0) {
        test::unmount(library);
        GTEST_SKIP() << "this tmpfs counts its inodes";
    }
    ExclusionStore store(URL::fileURL(library, true));
    SORVEL_SKIP_IF_REFUSED(test::remountReadOnly(library));
    // A save that looked only at the number of free inodes would find 0 and tell of missing room;
    // the expected text names the read-only file system.
    EXPECT_EQ(errorText([&] { store.save({rule("/new")}); }),
              "Файл «" + store.fileURL().path() + "» не записан: файловая система только для чтения");
    test::unmount(library);
}

// Most tests here hand the rules to the matcher directly; only the last goes through a store file.
class ExclusionMatchingTest : public test::LeakCheckedTest {
protected:
    TemporaryFolder m_folder;
};

TEST_F(ExclusionMatchingTest, ScopeAndEnabledFilterBeforeAnyFileAccess) {
    // The item does not exist and the two rules do not apply, one being disabled and the other of
    // scope projects. Answering false without an error shows that the rules are filtered before
    // the item is looked at.
    const URL missing = fileURL(m_folder / "missing/item");
    const std::vector<ExclusionRule> rules{rule(m_folder.path(), ExclusionScope::all, false),
                                           rule(m_folder.path(), ExclusionScope::projects)};
    EXPECT_FALSE(ExclusionStore::matches(missing, ExclusionScope::clean, rules, false));
    EXPECT_FALSE(ExclusionStore::matches(missing, ExclusionScope::clean, {}, false));
    // An applicable rule reads the chains, and a missing item cannot be proved.
    EXPECT_EQ(errorText([&] { ExclusionStore::matches(missing, ExclusionScope::projects, rules, false); }),
              test::linkOrUnavailable);
}

// The last argument decides about rules below the item. With false, a folder that contains an
// excluded one matches; with true, only a rule on the item itself or on a folder above it does.
TEST_F(ExclusionMatchingTest, AncestorsAndNotYetExistingRules) {
    std::filesystem::create_directories(m_folder / "parent/excluded/inside");
    const URL parent = fileURL(m_folder / "parent");
    const URL inside = fileURL(m_folder / "parent/excluded/inside");
    const std::vector<ExclusionRule> rules{rule(m_folder / "parent/excluded", ExclusionScope::clean)};
    EXPECT_TRUE(ExclusionStore::matches(inside, ExclusionScope::clean, rules, true));
    EXPECT_TRUE(ExclusionStore::matches(parent, ExclusionScope::clean, rules, false));
    EXPECT_FALSE(ExclusionStore::matches(parent, ExclusionScope::clean, rules, true));

    // Neither "not" nor "yet" exists, so the rule's place is told from the folders that do. It
    // lies below parent and therefore matches it under false; "excluded/inside" is on another
    // branch.
    const std::vector<ExclusionRule> future{rule(m_folder / "parent/not/yet", ExclusionScope::all)};
    EXPECT_TRUE(ExclusionStore::matches(parent, ExclusionScope::disk, future, false));
    EXPECT_FALSE(ExclusionStore::matches(parent, ExclusionScope::disk, future, true));
    EXPECT_FALSE(ExclusionStore::matches(inside, ExclusionScope::disk, future, false));
}

TEST_F(ExclusionMatchingTest, IdentityDecidesNotSpelling) {
    std::filesystem::create_directories(m_folder / "excluded/inner");
    test::writeFile(m_folder / "secret.txt");
    // Both names lead to one inode, so the rule on secret.txt also covers alias.txt although the
    // paths differ.
    ASSERT_EQ(::link((m_folder / "secret.txt").c_str(), (m_folder / "alias.txt").c_str()), 0);
    const std::vector<ExclusionRule> rules{rule(m_folder / "excluded"), rule(m_folder / "secret.txt")};

    // The path is percent-encoded because parse takes encoded text. The doubled slashes and the
    // one at the end must not keep the URL from matching.
    const auto spelled = URL::parse("file://" + percentEncodedPath(m_folder.path()) + "//excluded///inner/");
    ASSERT_TRUE(spelled);
    EXPECT_TRUE(ExclusionStore::matches(*spelled, ExclusionScope::clean, rules, true));
    EXPECT_TRUE(ExclusionStore::matches(fileURL(m_folder / "alias.txt"), ExclusionScope::clean, rules, true));

    // A folder replaced under the excluded name is another folder.
    std::filesystem::rename(m_folder / "excluded", m_folder / "moved");
    test::makeFolder(m_folder / "excluded");
    // The rule names the folder by its new name and still covers what is inside. The folder now
    // called "excluded" is a different inode, so the old name brings it no match.
    const std::vector<ExclusionRule> earlier{rule(m_folder / "moved")};
    EXPECT_TRUE(
        ExclusionStore::matches(fileURL(m_folder / "moved/inner"), ExclusionScope::clean, earlier, true));
    EXPECT_FALSE(
        ExclusionStore::matches(fileURL(m_folder / "excluded"), ExclusionScope::clean, earlier, true));
}

TEST_F(ExclusionMatchingTest, AnExcludedFolderReachedThroughABindMountStillMatches) {
    test::makeFolder(m_folder / "excluded");
    test::makeFolder(m_folder / "excluded/inner");
    test::makeFolder(m_folder / "view");
    // The path view/inner does not contain "excluded" at all. Only the identity of the folder seen
    // through the mount can give the match.
    SORVEL_SKIP_IF_REFUSED(test::bindMount(m_folder / "excluded", m_folder / "view"));
    const std::vector<ExclusionRule> rules{rule(m_folder / "excluded")};
    // Kept in a variable so that the mount is gone before the result is checked.
    const bool matched =
        ExclusionStore::matches(fileURL(m_folder / "view/inner"), ExclusionScope::clean, rules, true);
    test::unmount(m_folder / "view");
    EXPECT_TRUE(matched);
}

TEST_F(ExclusionMatchingTest, TheStoreReadsItsRulesOnEveryMatch) {
    test::makeFolder(m_folder / "library");
    test::makeFolder(m_folder / "work");
    ExclusionStore store(URL::fileURL(m_folder / "library", true));
    // Called through the interface, as a user of the matcher would, with only an item and a scope;
    // the rules come from the file.
    WorkspaceExclusionMatching& matcher = store;
    const URL work = fileURL(m_folder / "work");
    EXPECT_FALSE(matcher.matches(work, ExclusionScope::disk));
    store.save({rule(m_folder / "work", ExclusionScope::disk)});
    EXPECT_TRUE(matcher.matches(work, ExclusionScope::disk));
    EXPECT_FALSE(matcher.matches(work, ExclusionScope::clean));
    // A second holder of the same file sees the change at once.
    ExclusionStore other(URL::fileURL(m_folder / "library", true));
    other.save({});
    EXPECT_FALSE(matcher.matches(work, ExclusionScope::disk));
}

// A held read must answer as a fresh read of the same moment, whatever changed since
// the last one: the file, the data folder or a folder above it, each replaced,
// removed, linked or mounted over. The second held read after the change must agree
// too, as it reads through whatever the first one held again.
TEST(ExclusionStoreHeldReadTest, AHeldReadAnswersAsAFreshReadAfterEachChange) {
    // Each case gets its own library folder, so one change cannot leak into the next. The changes
    // are made by path or by another store object, without the hold knowing of them.
    struct Place {
        TemporaryFolder library;
        std::string at(const std::string& relative) const { return library / relative; }
        std::string data() const { return at("Application Support/Sorvel"); }
        // Saves through a new store object, which shares nothing with the one under test but the
        // file.
        void saveAgain(const std::vector<ExclusionRule>& rules) const {
            ExclusionStore(URL::fileURL(library.path(), true)).save(rules);
        }
        void move(const std::string& from, const std::string& to) const {
            ASSERT_EQ(::rename(at(from).c_str(), at(to).c_str()), 0) << from;
        }
    };
    struct Case {
        const char* name;
        // The rules saved before the first read; none leaves the data folder missing.
        bool savedFirst;
        std::function<void(const Place&)> change;
        std::string expected;
    };
    const std::string other = "/other";
    // The old folder is moved away but kept, and the save builds a new one under the same name.
    // The name then leads to another inode, while anything held still points at the old one.
    const auto replaceFolder = [&](const std::string& folder) {
        return [=](const Place& place) {
            place.move(folder, "old");
            place.saveAgain({rule(other)});
        };
    };
    // The kept file itself written again, as long as before, longer or shorter.
    const auto rewrite = [](const std::vector<ExclusionRule>& rules) {
        // Truncating and writing keeps the inode, so neither the name nor the folder shows a
        // change. "/other" is as long as "/first", so in the first rewrite case even the size
        // stays the same.
        return [=](const Place& place) {
            const std::string path = place.data() + "/exclusions.json";
            const UniqueFd file(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            const std::string text = json::serialize(Json(rules));
            ASSERT_EQ(::write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
        };
    };
    // The expected text is the paths of the rules strung together, or the error. An empty text
    // stands for a load that succeeded and found no rules.
    const std::vector<Case> cases = {
        {"unchanged", true, [](const Place&) {}, "/first"},
        {"the file rewritten in place", true, rewrite({rule(other)}), other},
        {"the file rewritten longer in place", true, rewrite({rule(other), rule("/more")}), other + "/more"},
        {"the file rewritten shorter in place", true, rewrite({}), ""},
        {"the file replaced by a save", true, [&](const Place& place) { place.saveAgain({rule(other)}); },
         other},
        {"the file removed", true,
         [](const Place& place) { ASSERT_EQ(::unlink((place.data() + "/exclusions.json").c_str()), 0); }, ""},
        {"the file made a link", true,
         [](const Place& place) {
             // The link's target holds a valid empty list. A read that followed it would give an
             // empty text instead of the refusal.
             test::writeFile(place.at("elsewhere.json"), "[]");
             ASSERT_EQ(::unlink((place.data() + "/exclusions.json").c_str()), 0);
             test::makeSymlink(place.at("elsewhere.json"), place.data() + "/exclusions.json");
         },
         linkedStore},
        {"the file given a second link", true,
         [](const Place& place) {
             ASSERT_EQ(::link((place.data() + "/exclusions.json").c_str(), place.at("second").c_str()), 0);
         },
         secondLink},
        {"the data folder replaced", true, replaceFolder("Application Support/Sorvel"), other},
        {"a folder above replaced", true, replaceFolder("Application Support"), other},
        {"a folder above made a link", true,
         [](const Place& place) {
             place.move("Application Support", "real");
             test::makeSymlink("real", place.at("Application Support"));
         },
         test::linkOrUnavailable},
        {"the data folder renamed away and back", true,
         [](const Place& place) {
             // The folder ends up where it was with the same inode, so the answer stays, though
             // change times have moved.
             place.move("Application Support/Sorvel", "away");
             place.move("away", "Application Support/Sorvel");
         },
         "/first"},
        {"the data folder opened to others", true,
         [](const Place& place) { ASSERT_EQ(::chmod(place.data().c_str(), 0755), 0); }, "/first"},
        {"the data folder removed", true,
         [](const Place& place) { std::filesystem::remove_all(place.data()); }, ""},
        {"the data folder made after the first read", false,
         [&](const Place& place) { place.saveAgain({rule(other)}); }, other},
    };
    // Turns a read into one comparable string. Paths gathered before an error are dropped, so a
    // failing read gives the error alone.
    const auto outcome = [](const std::function<std::vector<ExclusionRule>()>& read) {
        std::string described;
        const std::string error = errorText([&] {
            for (const ExclusionRule& rule : read()) {
                described += rule.url().path();
            }
        });
        return error.empty() ? described : error;
    };
    for (const Case& c : cases) {
        const Place place;
        ExclusionStore store(URL::fileURL(place.library.path(), true));
        if (c.savedFirst) {
            store.save({rule("/first")});
        }
        // Starts empty; the first load fills it, and the later loads find in it what the earlier
        // one kept.
        std::shared_ptr<ExclusionStore::FolderHold> hold;
        EXPECT_EQ(outcome([&] { return store.load(hold); }), c.savedFirst ? "/first" : "") << c.name;
        c.change(place);
        const std::string expected = withFile(c.expected, place.data() + "/exclusions.json");
        // The held read comes first, straight after the change, so nothing else has read the file
        // in between. The plain read then confirms the expectation itself, and the last one uses
        // the hold as renewed by the first.
        EXPECT_EQ(outcome([&] { return store.load(hold); }), expected) << c.name;
        EXPECT_EQ(outcome([&] { return store.load(); }), expected) << c.name;
        EXPECT_EQ(outcome([&] { return store.load(hold); }), expected) << c.name;
    }
}

// Once a hold's reads stand on the kernel's watch (the third read), each change to what
// it holds must still be read as a fresh read reads it: the same results and texts
// as when every held name was read again. A write through a shared mapping, which
// the kernel does not tell, is read because the bytes are.
TEST(ExclusionStoreHeldReadTest, AReadStandingOnTheWatchAnswersAsAFreshReadAfterEachChange) {
    struct Place {
        TemporaryFolder library;
        std::string at(const std::string& relative) const { return library / relative; }
        std::string data() const { return at("Application Support/Sorvel"); }
        std::string file() const { return data() + "/exclusions.json"; }
        void saveAgain(const std::vector<ExclusionRule>& rules) const {
            ExclusionStore(URL::fileURL(library.path(), true)).save(rules);
        }
        void move(const std::string& from, const std::string& to) const {
            ASSERT_EQ(::rename(at(from).c_str(), at(to).c_str()), 0) << from;
        }
        // Another store's data folder holding "/other", to put in the place of a held one.
        std::string otherData() const {
            // Uses a library of its own inside the same temporary folder, so its path has the same
            // two levels below "mounted" as the held one has below the library.
            ExclusionStore(URL::fileURL(at("mounted"), true)).save({rule("/other")});
            return at("mounted/Application Support/Sorvel");
        }
    };
    struct Case {
        const char* name;
        // The rules saved before the first read; none leaves the data folder missing.
        bool savedFirst;
        // Returns why the sandbox refused the change, or nothing.
        std::function<std::string(const Place&)> change;
        std::string expected;
    };
    const std::string other = "/other";
    // Makes a step that cannot be refused fit the type of the changes that can: it reports an
    // empty refusal. The step itself stays void, which the ASSERT macros need.
    const auto done = [](const std::function<void(const Place&)>& step) {
        return [=](const Place& place) {
            step(place);
            return std::string();
        };
    };
    const auto replaceFolder = [&](const std::string& folder) {
        return done([=](const Place& place) {
            place.move(folder, "old");
            place.saveAgain({rule(other)});
        });
    };
    const auto rewrite = [](const std::vector<ExclusionRule>& rules) {
        return [=](const Place& place) {
            const UniqueFd file(::open(place.file().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            const std::string text = json::serialize(Json(rules));
            // An EXPECT here, because ASSERT would need a function without a return value.
            EXPECT_EQ(::write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
            return std::string();
        };
    };
    const std::vector<Case> cases = {
        {"unchanged", true, done([](const Place&) {}), "/first"},
        {"the file rewritten in place", true, rewrite({rule(other)}), other},
        {"the file rewritten longer in place", true, rewrite({rule(other), rule("/more")}), other + "/more"},
        {"the file rewritten shorter in place", true, rewrite({}), ""},
        {"the file written through a shared mapping", true,
         [](const Place& place) {
             // The path is searched in the saved text and overwritten in place. Both paths have 6
             // characters, so the size and the JSON around them stay as they were.
             const std::string text = test::readFile(place.file());
             const auto at = text.find("/first");
             const UniqueFd file(::open(place.file().c_str(), O_RDWR | O_CLOEXEC));
             void* mapped = ::mmap(nullptr, text.size(), PROT_READ | PROT_WRITE, MAP_SHARED, file.get(), 0);
             // A file without the path or a failed mapping is reported as a refusal, so the case
             // is skipped and nothing is written.
             if (at == std::string::npos || mapped == MAP_FAILED) {
                 return std::string("no mapping of the file");
             }
             std::memcpy(static_cast<char*>(mapped) + at, "/other", 6);
             ::munmap(mapped, text.size());
             return std::string();
         },
         other},
        {"the file replaced by a save", true,
         done([&](const Place& place) { place.saveAgain({rule(other)}); }), other},
        {"the file removed", true,
         done([](const Place& place) { ASSERT_EQ(::unlink(place.file().c_str()), 0); }), ""},
        {"the file made a link", true, done([](const Place& place) {
             test::writeFile(place.at("elsewhere.json"), "[]");
             ASSERT_EQ(::unlink(place.file().c_str()), 0);
             test::makeSymlink(place.at("elsewhere.json"), place.file());
         }),
         linkedStore},
        {"the file given a second link", true, done([](const Place& place) {
             ASSERT_EQ(::link(place.file().c_str(), place.at("second").c_str()), 0);
         }),
         secondLink},
        {"the file given to another owner", true,
         [](const Place& place) { return test::giveToOwner(place.file(), 12345, 12345); }, otherOwner},
        {"the file mounted over", true,
         [](const Place& place) {
             return test::bindMount(place.otherData() + "/exclusions.json", place.file());
         },
         other},
        {"the data folder replaced", true, replaceFolder("Application Support/Sorvel"), other},
        {"a folder above replaced", true, replaceFolder("Application Support"), other},
        {"a folder above made a link", true, done([](const Place& place) {
             place.move("Application Support", "real");
             test::makeSymlink("real", place.at("Application Support"));
         }),
         test::linkOrUnavailable},
        {"the data folder renamed away and back", true, done([](const Place& place) {
             place.move("Application Support/Sorvel", "away");
             place.move("away", "Application Support/Sorvel");
         }),
         "/first"},
        {"the data folder opened to others", true,
         done([](const Place& place) { ASSERT_EQ(::chmod(place.data().c_str(), 0755), 0); }), "/first"},
        {"the data folder mounted over", true,
         [](const Place& place) { return test::bindMount(place.otherData(), place.data()); }, other},
        {"a folder above mounted over", true,
         [](const Place& place) {
             // Called for what it makes: the mount below covers the folder one level above the
             // data folder it returns.
             place.otherData();
             return test::bindMount(place.at("mounted/Application Support"), place.at("Application Support"));
         },
         other},
        {"the data folder removed", true,
         done([](const Place& place) { std::filesystem::remove_all(place.data()); }), ""},
        {"the data folder made after the first read", false,
         done([&](const Place& place) { place.saveAgain({rule(other)}); }), other},
    };
    const auto outcome = [](const std::function<std::vector<ExclusionRule>()>& read) {
        std::string described;
        const std::string error = errorText([&] {
            for (const ExclusionRule& rule : read()) {
                described += rule.url().path();
            }
        });
        return error.empty() ? described : error;
    };
    test::SkipCount skips;
    for (const Case& c : cases) {
        const Place place;
        ExclusionStore store(URL::fileURL(place.library.path(), true));
        if (c.savedFirst) {
            store.save({rule("/first")});
        }
        const std::string first = c.savedFirst ? "/first" : "";
        std::shared_ptr<ExclusionStore::FolderHold> hold;
        // Three reads, and more until the hold stands on its watch: a mount made anywhere
        // meanwhile (tests beside this one mount and unmount) sends the next read the
        // long way again.
        for (int read = 0; read < 3 || (!ExclusionStore::standsOnWatch(hold) && read < 200); ++read) {
            if (read >= 3) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            EXPECT_EQ(outcome([&] { return store.load(hold); }), first) << c.name;
        }
        if (!ExclusionStore::standsOnWatch(hold)) {
            GTEST_SKIP() << "no watch stood over the temporary folder: the kernel gave none, or the mount "
                            "table kept changing for a second";
        }
        // A change the sandbox refuses is noted and only this case is dropped; the others still
        // run.
        if (test::recordSkip(c.change(place))) {
            continue;
        }
        const std::string expected = withFile(c.expected, place.file());
        EXPECT_EQ(outcome([&] { return store.load(hold); }), expected) << c.name;
        EXPECT_EQ(outcome([&] { return store.load(); }), expected) << c.name;
        EXPECT_EQ(outcome([&] { return store.load(hold); }), expected) << c.name;
        // The hold is released first, because a descriptor open inside a mount keeps the mount
        // busy.
        hold.reset();
        // A case mounts over at most one of these three names and most cases over none, so the
        // loop simply tries them all.
        for (const std::string& mounted : {place.file(), place.data(), place.at("Application Support")}) {
            test::unmount(mounted);
        }
    }
}

// The kept file is checked afresh at every read: a change to it alone, which leaves
// every held folder as it was, still refuses it as a fresh read does.
TEST(ExclusionStoreHeldReadTest, AKeptFileGivenToAnotherOwnerIsRefused) {
    TemporaryFolder library;
    ExclusionStore store(URL::fileURL(library.path(), true));
    store.save({rule("/first")});
    std::shared_ptr<ExclusionStore::FolderHold> hold;
    // Fills the hold while the file still belongs to this user, so the refusal below must come
    // from a later look at the file.
    ASSERT_EQ(store.load(hold).size(), 1U);
    const std::string file = library / "Application Support/Sorvel/exclusions.json";
    // The group is left as it is by passing -1; only the owner changes.
    if (::chown(file.c_str(), 12345, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "giving a file to another owner needs root: " << std::strerror(errno);
    }
    EXPECT_EQ(errorText([&] { static_cast<void>(store.load(hold)); }), withFile(otherOwner, file));
    EXPECT_EQ(errorText([&] { static_cast<void>(store.load()); }), withFile(otherOwner, file));
}

// A held read leaves what it read of each held folder's name in the folder above, for
// a proof of another path through the same folders at the same moment, and nothing
// from an earlier read: a read that stops at a folder that differs has no reading of
// the folders below it.
TEST(ExclusionStoreHeldReadTest, AHeldReadLeavesItsOwnReadingsOfTheHeldFoldersOnly) {
    using Metadata = CleanupDescriptor::Metadata;
    TemporaryFolder library;
    ExclusionStore store(URL::fileURL(library.path(), true));
    store.save({rule("/first")});
    const auto metadataOf = [](const std::string& path) {
        return Metadata::from(platform::statusAt(AT_FDCWD, path));
    };
    // Each folder of the data folder's path with the folder above it, from "/".
    std::vector<std::pair<std::string, std::string>> levels;
    // For a library at /tmp/x this gives four pairs: "/" with tmp, /tmp with x, /tmp/x with
    // Application Support, and that folder with Sorvel.
    std::filesystem::path above = "/";
    for (const auto& name : std::filesystem::path(library / "Application Support/Sorvel").relative_path()) {
        levels.emplace_back(above.string(), name.string());
        above /= name;
    }
    // The levels read, down to the first without a reading.
    const auto readLevels = [&](const PathSafety::LevelReadings& readings) {
        std::size_t count = 0;
        for (const auto& [folder, name] : levels) {
            const Metadata* read = readings.find(metadataOf(folder), name);
            const Metadata now = metadataOf((std::filesystem::path(folder) / name).string());
            if (read == nullptr || read->device != now.device || read->mountID != now.mountID ||
                read->inode != now.inode) {
                break;
            }
            ++count;
        }
        return count;
    };
    // What the folders from "/" down to the test's folder show of their change times.
    // The tests beside this one add and remove their own folders in the temporary
    // folder, and a held read rightly stops at a folder changed since the hold was
    // recorded, so each step below is tried again until nothing above moved under it.
    const auto changeTimes = [&] {
        std::vector<std::pair<std::int64_t, std::int64_t>> times;
        std::filesystem::path folder = "/";
        const auto record = [&] {
            const Metadata metadata = metadataOf(folder);
            times.emplace_back(metadata.changedSeconds, metadata.changedNanoseconds);
        };
        record();
        for (const auto& name : std::filesystem::path(library.path()).relative_path()) {
            folder /= name;
            record();
        }
        return times;
    };
    // The steps may run many times, so they have to start by undoing what an earlier try left. A
    // try counts only if the change times above were the same before and after it.
    const auto quietly = [&](const std::function<void()>& steps) {
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const auto before = changeTimes();
            steps();
            if (changeTimes() == before) {
                return true;
            }
        }
        return false;
    };
    const std::string restless = "the folders above the test's folder changed at every one of 1000 tries";
    std::shared_ptr<ExclusionStore::FolderHold> hold;
    PathSafety::LevelReadings readings;
    std::size_t firstRules = 0;
    bool firstReadNothing = false;
    std::size_t secondRules = 0;
    std::size_t secondLevels = 0;
    if (!quietly([&] {
            // A new hold for each try, so that the first load is again one that has nothing to
            // build on.
            hold.reset();
            firstRules = store.load(hold, &readings).size();
            firstReadNothing = readings.empty();
            // The same readings object is passed again. The first load left it empty, so what is
            // in it now comes from this load.
            secondRules = store.load(hold, &readings).size();
            secondLevels = readLevels(readings);
        })) {
        GTEST_SKIP() << restless;
    }
    EXPECT_EQ(firstRules, 1U);
    EXPECT_TRUE(firstReadNothing) << "the first read walks from \"/\" and reads no name";
    EXPECT_EQ(secondRules, 1U);
    EXPECT_EQ(secondLevels, levels.size());
    // The folder above the data folder now differs in its mode: the read stops there,
    // and keeps nothing of the read before it, which did read the data folder's name.
    const std::string dataParent = library / "Application Support";
    const mode_t made = permissionsOf(dataParent);
    std::size_t changedRules = 0;
    std::size_t changedLevels = 0;
    bool dataFolderRead = true;
    if (!quietly([&] {
            // Puts back the mode a former try changed. The two loads after it first fill the hold
            // and then the readings, down to the data folder, so there is something old that could
            // wrongly survive.
            ASSERT_EQ(::chmod(dataParent.c_str(), made), 0);
            hold.reset();
            static_cast<void>(store.load(hold, &readings));
            static_cast<void>(store.load(hold, &readings));
            // Picks a mode that differs from the present one either way. The chmod moves only this
            // folder's own change time, which is not among those compared.
            ASSERT_EQ(::chmod(dataParent.c_str(), made == 0750 ? 0700 : 0750), 0);
            // Stopping at the changed folder does not fail the load: it still gives the rule, only
            // with fewer readings.
            changedRules = store.load(hold, &readings).size();
            changedLevels = readLevels(readings);
            dataFolderRead = readings.find(metadataOf(dataParent), "Sorvel") != nullptr;
        })) {
        GTEST_SKIP() << restless;
    }
    EXPECT_EQ(changedRules, 1U);
    // The name of the changed folder was still read in the library above it. Only the level below,
    // Sorvel, is missing: three of four in the /tmp/x example.
    EXPECT_EQ(changedLevels, levels.size() - 1);
    EXPECT_FALSE(dataFolderRead);
}

// A store holding "/first", read once through a hold, and beside it another store's
// folder holding "/other" to mount over it.
class ExclusionStoreHeldReadMountTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store.save({rule("/first")});
        ExclusionStore(URL::fileURL(m_library / "mounted", true)).save({rule("/other")});
        ASSERT_EQ(m_store.load(m_hold).size(), 1U);
    }

    // Declared before the hold, so the hold is released before the folder it was taken in is
    // removed.
    TemporaryFolder m_library;
    ExclusionStore m_store{URL::fileURL(m_library.path(), true)};
    std::shared_ptr<ExclusionStore::FolderHold> m_hold;
};

TEST_F(ExclusionStoreHeldReadMountTest, ADataFolderMountedOverIsReadThroughTheMount) {
    SORVEL_SKIP_IF_REFUSED(test::bindMount(m_library / "mounted/Application Support/Sorvel",
                                           m_library / "Application Support/Sorvel"));
    // The held folder itself has not changed; only its name now leads elsewhere. Reading through
    // what was held would still give "/first".
    const std::vector<ExclusionRule> held = m_store.load(m_hold);
    // The result is copied out, the hold released and the mount taken off before any check, so a
    // failing check does not leave the mount behind.
    m_hold.reset();
    test::unmount(m_library / "Application Support/Sorvel");
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held.front().url().path(), "/other");
}

// Held reads on other threads, two sharing one hold as an operation's loader copies
// do, beside saves: each read gives one whole list, the old or the new.
TEST(ExclusionStoreHeldReadTest, HeldReadsBesideSavesOnOtherThreadsGiveWholeLists) {
    TemporaryFolder library;
    ExclusionStore store(URL::fileURL(library.path(), true));
    // The two lists give the texts "/a/b" and "/c". A torn or mixed read would give something
    // else, such as "/a" alone.
    const std::vector<std::vector<ExclusionRule>> lists = {{rule("/a"), rule("/b")}, {rule("/c")}};
    store.save(lists[0]);
    const auto described = [](const std::vector<ExclusionRule>& rules) {
        std::string text;
        for (const ExclusionRule& each : rules) {
            text += each.url().path();
        }
        return text;
    };
    std::atomic<bool> saving{true};
    std::atomic<int> reads{0};
    std::vector<std::string> wrong;
    std::mutex wrongMutex;
    // The two readers that share it pass the very same variable to load with no lock around it, so
    // load itself has to keep their use of it in order.
    auto shared = std::make_shared<std::shared_ptr<ExclusionStore::FolderHold>>();
    const auto reader = [&](std::shared_ptr<std::shared_ptr<ExclusionStore::FolderHold>> hold) {
        while (saving) {
            const std::string text = described(store.load(*hold));
            ++reads;
            if (text != "/a/b" && text != "/c") {
                // Several readers may append at once; the main thread looks at the list only after
                // joining them.
                const std::lock_guard lock(wrongMutex);
                wrong.push_back(text);
            }
        }
    };
    std::vector<std::thread> readers;
    readers.emplace_back(reader, shared);
    readers.emplace_back(reader, shared);
    readers.emplace_back(reader, std::make_shared<std::shared_ptr<ExclusionStore::FolderHold>>());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // At least 40 saves, alternating between the two lists. On a slow machine they go on until 100
    // reads were counted or 20 seconds have passed.
    for (int round = 0; round < 40 || (reads < 100 && std::chrono::steady_clock::now() < deadline); ++round) {
        store.save(lists[static_cast<std::size_t>(round % 2)]);
    }
    // Ends the readers' loops; without it the joins below would never return.
    saving = false;
    for (std::thread& each : readers) {
        each.join();
    }
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(wrong, std::vector<std::string>{});
}

// The kept file is read again only while the name still reaches it: another file
// mounted over the name is the one a fresh open reads.
TEST_F(ExclusionStoreHeldReadMountTest, AFileMountedOverIsReadThroughTheMount) {
    const std::string file = m_library / "Application Support/Sorvel/exclusions.json";
    SORVEL_SKIP_IF_REFUSED(
        test::bindMount(m_library / "mounted/Application Support/Sorvel/exclusions.json", file));
    // The first of these reads finds the mount over the name, and the second relies on whatever
    // the first one kept. Both must give the mounted file's rule.
    const std::vector<ExclusionRule> held = m_store.load(m_hold);
    const std::vector<ExclusionRule> again = m_store.load(m_hold);
    m_hold.reset();
    test::unmount(file);
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held.front().url().path(), "/other");
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(again.front().url().path(), "/other");
}

// The name of the calling thread for the life of the object.
class ThreadName {
public:
    // The old name is fetched before it is overwritten, as the destructor needs it to restore the
    // thread.
    explicit ThreadName(const char* name) {
        ::prctl(PR_GET_NAME, m_old.data());
        ::prctl(PR_SET_NAME, name);
    }
    ~ThreadName() { ::prctl(PR_SET_NAME, m_old.data()); }
    // A copy would set the old name again when it ends, at a time when another name may be wanted.
    ThreadName(const ThreadName&) = delete;
    ThreadName& operator=(const ThreadName&) = delete;

private:
    // The kernel writes at most 16 bytes, the closing zero among them, so the name always ends
    // inside the array.
    std::array<char, 17> m_old{};
};

// The kept file is read to its end, whatever size its name shows: the kernel's file
// of a thread's name shows none and holds the name, here "[]" and a line end. A read
// that stopped at the size shown would give nothing, one of a byte more "[".
TEST_F(ExclusionStoreHeldReadMountTest, AKeptFileHoldingMoreThanItsNameShowsIsReadToItsEnd) {
    // Must outlive the loads below, since the mounted file gives the thread's name as it is at the
    // time of reading.
    const ThreadName named("[]");
    const std::string file = m_library / "Application Support/Sorvel/exclusions.json";
    SORVEL_SKIP_IF_REFUSED(test::bindMount("/proc/thread-self/comm", file));
    // Both start at 1, so a 0 at the end can come only from a load that returned an empty list.
    std::size_t reopened = 1;
    std::size_t reread = 1;
    // Errors are caught as text here, so a refused load still lets the hold go and the mount be
    // taken off before the checks.
    const std::string reopenedError = errorText([&] { reopened = m_store.load(m_hold).size(); });
    const std::string rereadError = errorText([&] { reread = m_store.load(m_hold).size(); });
    m_hold.reset();
    test::unmount(file);
    EXPECT_EQ(reopenedError, "");
    EXPECT_EQ(reopened, 0U);
    EXPECT_EQ(rereadError, "");
    EXPECT_EQ(reread, 0U);
}

} // namespace
} // namespace sorvel::exclusion_store_test
