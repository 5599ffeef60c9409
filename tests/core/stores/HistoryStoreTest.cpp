/*
 * Exercises a store that keeps removal results in a history.json file in a current folder and also
 * reads one in a former folder. The fixture supplies a temporary Library tree, and the helpers
 * turn results into file bytes and back into short lists of marks, so merge order can be compared
 * as plain numbers. A load merges both files by id, while an append writes the merged history plus
 * the new entry to the current file and leaves the former one alone. The failure tests plant
 * something unreadable, call load and then append on one store, and check that both refuse and the
 * bytes on disk stay the same.
 */
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/policy/SorvelPlaces.hpp>
#include <core/stores/HistoryStore.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::history_store_test {
namespace {

using test::failureOf;
using test::folderURL;
using test::TemporaryFolder;

// An entry told apart by its one item's size; `like` gives it another entry's id.
RemovalResult entry(std::uint64_t mark, std::optional<UUID> like = std::nullopt) {
    // The half second is exact in binary floating point, so a date that goes through the file can
    // be compared for equality afterwards.
    return RemovalResult{like.value_or(UUID::random()),
                         dateFromReferenceSeconds(700'000'000.5),
                         {RemovalItemResult{URL::fileURL("/tmp/item", false), std::nullopt,
                                            RemovalStatus::deleted(), mark, std::nullopt}}};
}

// Both at and value throw when the item or its size is missing, so a badly read result fails the
// test instead of giving a made-up mark.
std::uint64_t markOf(const RemovalResult& result) {
    return result.items.at(0).size.value();
}

std::vector<std::uint64_t> marks(const std::vector<RemovalResult>& results) {
    std::vector<std::uint64_t> values;
    for (const RemovalResult& result : results) {
        values.push_back(markOf(result));
    }
    return values;
}

// Builds the array through the same Json conversion of RemovalResult for every test, keeping the
// given order and any repeated ids, so a test can plant duplicates that the store has to resolve.
std::string document(const std::vector<RemovalResult>& results) {
    Json array = Json::array();
    for (const RemovalResult& result : results) {
        array.push_back(result);
    }
    return json::serialize(array);
}

class HistoryStoreTest : public test::LeakCheckedTest {
protected:
    // Stops at Application Support on purpose: the Sorvel and Zelto folders stay absent until a
    // test or the store makes them, which lets tests check whether a call created one.
    HistoryStoreTest() {
        test::makeFolder(folder / "Library");
        test::makeFolder(folder / "Library/Application Support");
    }

    std::string current() const { return folder / "Library/Application Support/Sorvel"; }
    std::string legacy() const { return folder / "Library/Application Support/Zelto"; }
    std::string currentFile() const { return current() + "/history.json"; }
    std::string legacyFile() const { return legacy() + "/history.json"; }
    // Each call builds a new store, so store().load() after an append shows what reached the disk
    // and not what an earlier instance may remember.
    HistoryStore store() const { return HistoryStore(folderURL(current()), folderURL(legacy())); }
    // Creates the folder only when it is missing, so a test can call this again for the same
    // directory to replace the file's contents.
    void write(const std::string& directory, const std::vector<RemovalResult>& results) const {
        if (!test::entryExists(directory)) {
            test::makeFolder(directory);
        }
        test::writeFile(directory + "/history.json", document(results));
    }

    TemporaryFolder folder;
};

TEST_F(HistoryStoreTest, NoFilesGiveAnEmptyHistoryAndCreateNothing) {
    EXPECT_TRUE(store().load().empty());
    EXPECT_FALSE(test::entryExists(current()));
    // Here the parents of the folder are missing too, and no former folder is given; both still
    // count as an empty history.
    EXPECT_TRUE(HistoryStore(folderURL(folder / "Library/Nothing/Here"), std::nullopt).load().empty());
}

TEST_F(HistoryStoreTest, LegacyOnlyHistoryIsShownAndCarriedIntoTheFirstAppend) {
    write(legacy(), {entry(1), entry(2)});
    const std::string legacyBytes = test::readFile(legacyFile());
    HistoryStore history = store();
    EXPECT_EQ(marks(history.load()), (std::vector<std::uint64_t>{1, 2}));
    // Reading the former history must not create the current folder; only the append below may do
    // that.
    EXPECT_FALSE(test::entryExists(current()));

    history.append(entry(3));
    EXPECT_EQ(test::permissionBits(current()), 0700u);
    EXPECT_EQ(test::permissionBits(currentFile()), 0600u);
    EXPECT_EQ(test::readFile(legacyFile()), legacyBytes);
    // Parses the file directly instead of calling load, because load would add the former entries
    // by itself and hide an append that had not carried them over.
    const std::vector<RemovalResult> written =
        json::readArray<RemovalResult>(json::parse(test::readFile(currentFile())));
    EXPECT_EQ(marks(written), (std::vector<std::uint64_t>{1, 2, 3}));
    // The former file still holds 1 and 2 and the current one now holds 1, 2 and 3; the shared ids
    // collapse, giving three entries and not five.
    EXPECT_EQ(marks(store().load()), (std::vector<std::uint64_t>{1, 2, 3}));
}

TEST_F(HistoryStoreTest, MergeOrderOfCurrentAndFormerFiles) {
    const RemovalResult a = entry(1), b = entry(2), c = entry(3);
    write(legacy(), {a, b});
    // Mark 22 carries b's id, so it replaces mark 2. Entry a exists only in the former file and
    // comes first, then the current file follows in its own order: 1, 3, 22.
    write(current(), {c, entry(22, b.id)});
    EXPECT_EQ(marks(store().load()), (std::vector<std::uint64_t>{1, 3, 22}));

    const RemovalResult d = entry(4), e = entry(5);
    // A repeated id inside one file keeps the place of its first appearance and the value of its
    // last: 4, 5, 44 with 4 and 44 sharing an id becomes 44, 5.
    write(current(), {d, e, entry(44, d.id)});
    EXPECT_EQ(marks(HistoryStore(folderURL(current()), std::nullopt).load()),
              (std::vector<std::uint64_t>{44, 5}));

    // Entries found only in the former file come first, in their order there, even
    // when they appear there after shared ones.
    write(legacy(), {d, a, e, b});
    write(current(), {e, d});
    // Entries a and b are the former-only ones, giving 1, 2; the shared e and d then take the
    // current file's order, giving 5, 4.
    EXPECT_EQ(marks(store().load()), (std::vector<std::uint64_t>{1, 2, 5, 4}));
}

TEST_F(HistoryStoreTest, AppendKeepsBothEntriesOfOneIDAndLoadShowsTheNewOne) {
    HistoryStore history = store();
    const RemovalResult first = entry(1);
    history.append(first);
    history.append(entry(2));
    history.append(entry(11, first.id));
    // The file keeps all three records, since append does not remove duplicates. Collapsing
    // happens on load, where 11 takes the place of 1 and so stands before 2.
    EXPECT_EQ(json::parse(test::readFile(currentFile())).size(), 3u);
    EXPECT_EQ(marks(history.load()), (std::vector<std::uint64_t>{11, 2}));
}

TEST_F(HistoryStoreTest, AppendsSurviveAReloadAndAreWrittenCompactly) {
    const RemovalResult result = entry(7);
    store().append(result);
    const std::vector<RemovalResult> loaded = store().load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, result.id);
    EXPECT_EQ(loaded[0].date, result.date);
    EXPECT_EQ(loaded[0].items[0].originalURL, result.items[0].originalURL);
    const std::string bytes = test::readFile(currentFile());
    // A line break or a space after a colon would come from indented output, so the absence of
    // both shows the compact form.
    EXPECT_EQ(bytes.find('\n'), std::string::npos);
    EXPECT_EQ(bytes.find(": "), std::string::npos);
    // The distance between the iterators counts the names in the folder, hidden ones included. One
    // means that history.json is there and no temporary file was left beside it.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(current()), std::filesystem::directory_iterator()),
        1);
}

TEST_F(HistoryStoreTest, AppendsFromManyThreadsAreAllKept) {
    HistoryStore history = store();
    // Declared after the store, so if the test leaves early the threads are joined before the
    // store they refer to is destroyed.
    std::vector<std::jthread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        // The store is shared by reference, but the thread number is copied because the loop
        // changes it while earlier threads may still be running.
        threads.emplace_back([&history, thread] {
            for (int index = 0; index < 5; ++index) {
                history.append(entry(static_cast<std::uint64_t>(thread * 100 + index)));
            }
        });
    }
    // Destroying a jthread joins it, so all appends have finished before the count. Every entry
    // has its own random id, so 4 threads times 5 appends must load as 20; a lost
    // read-modify-write would give fewer.
    threads.clear();
    EXPECT_EQ(history.load().size(), 20u);
}

TEST_F(HistoryStoreTest, AnEmptyArrayIsAnEmptyHistory) {
    test::makeFolder(current());
    test::writeFile(currentFile(), "[]");
    EXPECT_TRUE(store().load().empty());
}

TEST_F(HistoryStoreTest, ADamagedFileIsNeverOverwritten) {
    Json unknownStatus = Json::parse(document({entry(1)}));
    // Well-formed JSON with a status name the decoder does not know. It must be refused like
    // broken syntax, because skipping the entry would drop it from the file at the next append.
    unknownStatus[0]["items"][0]["status"] = Json{{"vanished", Json::object()}};
    // Three kinds of damage, each tried in both folders: a file of zero bytes, invalid syntax, and
    // valid syntax with an unknown value. An empty file is therefore damage, unlike the empty
    // array in the test above.
    for (const std::string& bytes : {std::string(), std::string("[{]"), json::serialize(unknownStatus)}) {
        for (const std::string& directory : {current(), legacy()}) {
            const std::string file = directory + "/history.json";
            if (!test::entryExists(directory)) {
                test::makeFolder(directory);
            }
            test::writeFile(file, bytes);
            HistoryStore history = store();
            EXPECT_THROW(history.load(), DecodingError) << bytes;
            EXPECT_THROW(history.append(entry(2)), DecodingError) << bytes;
            EXPECT_EQ(test::readFile(file), bytes);
            // Removes the damaged file so that the next round has just one bad file and its
            // failure can be put down to that file.
            ASSERT_EQ(::unlink(file.c_str()), 0);
        }
    }
    // The rounds with a damaged former file also called append, so this shows that the failed
    // merge stopped it before a current file was created.
    EXPECT_FALSE(test::entryExists(currentFile()));
}

TEST_F(HistoryStoreTest, ADateTheClockCannotHoldIsCorrupt) {
    test::makeFolder(current());
    // Stored seconds count from a point 978,307,200 seconds after 1970, so 1e10 lands near
    // 1.098e10 from 1970, past the roughly 9.2e9 seconds in 292 years. The second value is too
    // early, and the third is far beyond any integer clock count.
    for (const double seconds : {1e10, -1e11, 1e300}) {
        Json stored = Json::parse(document({entry(1)}));
        stored[0]["date"] = seconds;
        const std::string bytes = json::serialize(stored);
        test::writeFile(currentFile(), bytes);
        HistoryStore history = store();
        const std::string refusal = "Файл «" + currentFile() + "» повреждён: дата вне допустимого диапазона";
        EXPECT_EQ(failureOf([&] { history.load(); }), refusal) << bytes;
        EXPECT_EQ(failureOf([&] { history.append(entry(2)); }), refusal);
        EXPECT_EQ(test::readFile(currentFile()), bytes) << "never rewritten as another date";
    }
    // The edges of what the clock holds still read: about 292 years from 1970.
    Json stored = Json::parse(document({entry(1)}));
    // Gives 8,021,692,800 stored seconds, which is 9.0e9 from 1970 and so just inside the limit of
    // about 9.2e9.
    stored[0]["date"] = 9.0e9 - 978'307'200.0;
    test::writeFile(currentFile(), json::serialize(stored));
    EXPECT_EQ(store().load().size(), 1u);
}

// A save killed between writing and renaming leaves its temporary file; the next save
// removes exactly such leftovers and nothing that merely looks like one.
TEST_F(HistoryStoreTest, ASaveRemovesOnlyItsOwnStaleTemporaryFiles) {
    test::makeFolder(current());
    const std::string uuid = "0C5B2E4A-7A51-4C8B-9E3F-2D6A1B0C9E8F";
    const std::string stale = current() + "/.history.json." + uuid + ".tmp";
    const std::string other = current() + "/.history.json." + "8F6A4B2C-1D3E-4F5A-8B7C-9D0E1F2A3B4C" + ".tmp";
    test::writeFile(stale, "[");
    test::writeFile(other, "[");
    // Each name differs from a real leftover in one respect: the file it belongs to, the middle
    // part that is not a UUID, or extra text after the suffix. Matching only the start or the end
    // of a name would delete some of them.
    const std::vector<std::string> kept{
        ".exclusions.json." + uuid + ".tmp", // another store's
        ".history.json.not-a-uuid.tmp",
        ".history.json." + uuid + ".tmp.old",
        ".history.json.folder-0C5B2E4A.tmp",
    };
    for (const std::string& name : kept) {
        test::writeFile(current() + "/" + name, "keep");
    }
    // From here on the names match the leftover pattern exactly and only the kind of entry
    // differs: a folder, a file with two links, a symbolic link and another user's file. The name
    // alone must not decide the removal.
    const std::string folderLike = current() + "/.history.json.1A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D.tmp";
    test::makeFolder(folderLike);
    const std::string linked = current() + "/.history.json.2A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D.tmp";
    test::writeFile(folder / "outside", "outside");
    ASSERT_EQ(::link((folder / "outside").c_str(), linked.c_str()), 0);
    const std::string symlinked = current() + "/.history.json.3A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D.tmp";
    test::makeSymlink(folder / "outside", symlinked);
    const std::string foreign = current() + "/.history.json.4A2B3C4D-5E6F-4A8B-9C0D-1E2F3A4B5C6D.tmp";
    test::writeFile(foreign, "foreign");
    // Giving a file away normally needs privileges. When it is refused, the file still belongs to
    // the running user and is an ordinary leftover, so the check after the save expects it to stay
    // only if this succeeded.
    const bool chowned = ::chown(foreign.c_str(), test::nobodyID(), test::nobodyID()) == 0;

    store().append(entry(1));
    EXPECT_FALSE(test::entryExists(stale));
    EXPECT_FALSE(test::entryExists(other));
    for (const std::string& name : kept) {
        EXPECT_EQ(test::readFile(current() + "/" + name), "keep") << name;
    }
    EXPECT_TRUE(test::entryExists(folderLike));
    EXPECT_TRUE(test::entryExists(linked)) << "a file with a second link is not a leftover";
    EXPECT_TRUE(std::filesystem::is_symlink(symlinked));
    EXPECT_EQ(test::readFile(folder / "outside"), "outside");
    EXPECT_EQ(test::entryExists(foreign), chowned) << "another user's file stays";
    EXPECT_EQ(marks(store().load()), std::vector<std::uint64_t>{1});
}

// A file too large for memory (here: 256 MiB, read with 64 MiB to spare) is the
// store's read failure with its Russian text, never a bare std::bad_alloc.
TEST_F(HistoryStoreTest, AFileLargerThanMemoryIsAReadFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    test::makeFolder(current());
    test::writeFile(currentFile());
    // Extends the empty file to 268,435,456 bytes without writing them, so the test needs no large
    // buffer of its own.
    ASSERT_EQ(::truncate(currentFile().c_str(), 256LL << 20), 0);
    const std::string verdict = test::runWithMemoryLimit(64U << 20, [&]() -> std::string {
        HistoryStore history = store();
        // Every outcome becomes a string, so a bare std::bad_alloc, another store error and an
        // unexpected success each show up as a different text in the comparison below.
        try {
            history.load();
        } catch (const std::bad_alloc&) {
            return "std::bad_alloc";
        } catch (const Error& error) {
            return error.what();
        }
        return "loaded";
    });
    EXPECT_EQ(verdict, "Файл «" + currentFile() + "» не прочитан: недостаточно памяти");
}

TEST_F(HistoryStoreTest, AHistoryFileThatIsAFolderIsRefused) {
    test::makeFolder(current());
    test::makeFolder(currentFile());
    HistoryStore history = store();
    const std::string expected = "Хранилище не является файлом: " + currentFile();
    EXPECT_EQ(failureOf([&] { history.load(); }), expected);
    EXPECT_EQ(failureOf([&] { history.append(entry(1)); }), expected);
    // The current folder stays but its false history file goes; otherwise the checks on the former
    // folder could fail because of the current one. rmdir also succeeds only if nothing was put
    // inside.
    ASSERT_EQ(::rmdir(currentFile().c_str()), 0);

    test::makeFolder(legacy());
    test::makeFolder(legacyFile());
    EXPECT_EQ(failureOf([&] { history.load(); }), "Хранилище не является файлом: " + legacyFile());
    EXPECT_EQ(failureOf([&] { history.append(entry(1)); }), "Хранилище не является файлом: " + legacyFile());
    EXPECT_FALSE(test::entryExists(currentFile()));
}

TEST_F(HistoryStoreTest, LinksAreRefused) {
    test::makeFolder(folder / "target");
    test::writeFile(folder / "target/history.json", "[]");
    struct Case {
        std::string link;
        std::string linkTarget;
        std::string reported;
    };
    // Links are tried at the file itself and at either data folder. For a linked folder the
    // message names the folder, not the history.json reached through it.
    const std::vector<Case> cases{
        {currentFile(), folder / "target/history.json", currentFile()},
        {current(), folder / "target", current()},
        {legacy(), folder / "target", legacy()},
    };
    for (const Case& c : cases) {
        // The file link needs a real current folder to sit in, and the former-folder case gets one
        // as well. In the middle case the link itself takes that path, so no folder may be there.
        if (c.link != current()) {
            test::makeFolder(current());
        }
        test::makeSymlink(c.linkTarget, c.link);
        HistoryStore history = store();
        const std::string expected = "Символическая ссылка исключена: " + c.reported;
        EXPECT_EQ(failureOf([&] { history.load(); }), expected) << c.link;
        EXPECT_EQ(failureOf([&] { history.append(entry(1)); }), expected) << c.link;
        EXPECT_EQ(test::readFile(folder / "target/history.json"), "[]");
        // unlink removes the link and not its target. The current folder is cleared only
        // afterwards, so the next case starts from nothing and the target's contents can be
        // checked once more.
        ASSERT_EQ(::unlink(c.link.c_str()), 0);
        std::filesystem::remove_all(current());
        EXPECT_EQ(test::readFile(folder / "target/history.json"), "[]");
    }
}

TEST_F(HistoryStoreTest, ExistingFolderModeIsLeftAsFound) {
    test::makeFolder(current(), 0755);
    store().append(entry(1));
    // The private 0700 mode applies only to a folder the store creates; an existing one keeps its
    // mode, while the new file inside still gets 0600.
    EXPECT_EQ(test::permissionBits(current()), 0755u);
    EXPECT_EQ(test::permissionBits(currentFile()), 0600u);
}

// Compares paths only and neither loads nor appends, because the default store points at the real
// data folders of the user running the tests.
TEST(HistoryStoreLocationTest, DefaultStoreUsesTheCurrentUsersDataFolders) {
    const HistoryStore history;
    const SorvelPlaces places = currentSorvelPlaces();
    EXPECT_EQ(history.directory(), places.dataFolder);
    EXPECT_EQ(history.legacyDirectory(), places.legacyDataFolder);
}

} // namespace
} // namespace sorvel::history_store_test
