// The stored files as earlier versions wrote them and as this one writes them, from
// literal text: the key names, the date epoch (seconds since 2001-01-01 UTC) and the
// URL form are what other programs and earlier runs rely on, and a round trip alone
// would accept any consistent change of them.

#include <chrono>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/policy/FilePolicy.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/HistoryStore.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::stored_documents_test {
namespace {

using namespace std::chrono_literals;

// 2001-01-01 00:00 UTC, written out rather than taken from the code under test.
const Date referenceDate = std::chrono::sys_days{std::chrono::year{2001} / std::chrono::January / 1};

// The result of parse is dereferenced unchecked while the namespace constants are initialised,
// before a test runs, so both literals must stay valid UUIDs.
const UUID firstID = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const UUID secondID = *UUID::parse("6F1C1B7E-3C8E-4D0B-9D57-2C3A52D7A001");

// Each test gets a fresh temporary home with the data folder in it. Stored text goes in and comes
// out through writeStored and readStored, past the stores, so a store's reading and its writing
// are each checked against literal text.
class StoredDocumentsTest : public test::LeakCheckedTest {
protected:
    // Parents are made before their children, one level per call. The data folder gets 0700 and is
    // thus closed to group and others.
    StoredDocumentsTest() {
        test::makeFolder(folder / "Library");
        test::makeFolder(folder / "Library/Application Support");
        test::makeFolder(dataFolder(), 0700);
    }

    // The one place that ties the stores together: the history store is given this folder itself,
    // while the exclusion store is given Library and has to arrive here on its own.
    std::string dataFolder() const { return folder / "Library/Application Support/Sorvel"; }
    // Replaces what an earlier step stored under the same name. The mode is set afterwards, so it
    // does not depend on how writeFile creates the file.
    void writeStored(const std::string& name, const std::string& text) const {
        test::writeFile(dataFolder() + "/" + name, text);
        ::chmod((dataFolder() + "/" + name).c_str(), 0600);
    }
    std::string readStored(const std::string& name) const {
        return test::readFile(dataFolder() + "/" + name);
    }

    // A member of the derived class, so it is built after the leak-checking base and destroyed
    // before it.
    test::TemporaryFolder folder;
};

// The history as this version writes it: compact, keys in field order, absent
// optional fields left out, dates as fractional seconds since 2001.
const std::string historyDocument =
    R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","date":700000000.5,"items":[)"
    R"({"originalURL":"file:///Users/u/Library/Caches/a/","trashURL":"file:///Users/u/.Trash/a/",)"
    R"("status":{"deleted":{}},"size":4096,"recoveryURL":"file:///Users/u/Library/Caches/.sorvel-recovery-1/"},)"
    R"({"originalURL":"file:///Users/u/b","status":{"skipped":{"reason":"Файл используется"}}}]}])";

TEST_F(StoredDocumentsTest, HistoryIsWrittenInItsStoredForm) {
    HistoryStore store(test::folderURL(dataFolder()), std::nullopt);
    // The values are chosen to show the stored form: 700,000,000 s plus 500 ms becomes
    // 700000000.5, and the true flag on a URL marks a folder and becomes a trailing slash. The
    // first item fills its trash URL, size and recovery URL; the second leaves all three empty,
    // and their keys must not appear.
    store.append(RemovalResult{
        firstID,
        referenceDate + 700'000'000s + 500ms,
        {RemovalItemResult{URL::fileURL("/Users/u/Library/Caches/a", true),
                           URL::fileURL("/Users/u/.Trash/a", true), RemovalStatus::deleted(), 4096,
                           URL::fileURL("/Users/u/Library/Caches/.sorvel-recovery-1", true)},
         RemovalItemResult{URL::fileURL("/Users/u/b"), std::nullopt,
                           RemovalStatus::skipped("Файл используется"), std::nullopt, std::nullopt}}});
    // Compared as raw text, so key order, spacing and slashes that are not escaped all count.
    EXPECT_EQ(readStored("history.json"), historyDocument);
}

TEST_F(StoredDocumentsTest, HistoryIsReadFromEveryStoredForm) {
    // Both texts describe the same history, and one set of checks serves them. The second also has
    // its id in lower case, which must read as the same UUID.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"as written now", historyDocument},
        {"with escaped slashes, keys in another order, unknown keys and nulls",
         R"([{"items":[{"status":{"deleted":{}},"size":4096,"originalURL":"file:\/\/\/Users\/u\/Library\/Caches\/a\/",)"
         R"("trashURL":"file:\/\/\/Users\/u\/.Trash\/a\/","recoveryURL":"file:\/\/\/Users\/u\/Library\/Caches\/.sorvel-recovery-1\/",)"
         R"("note":1},{"originalURL":"file:\/\/\/Users\/u\/b","trashURL":null,"size":null,)"
         R"("status":{"skipped":{"reason":"Файл используется"}}}],"date":700000000.5,)"
         R"("id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","extra":true}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeStored("history.json", c.text);
        // A new store for each case, so the result comes from the file just written and not from
        // anything an earlier store held.
        const auto history = HistoryStore(test::folderURL(dataFolder()), std::nullopt).load();
        // Fatal on purpose: the lines below index the vector, and a wrong count would read past
        // its end.
        ASSERT_EQ(history.size(), 1u);
        const RemovalResult& result = history[0];
        EXPECT_EQ(result.id, firstID);
        // Exact equality is sound here because .5 has an exact binary form, so the fraction
        // survives the trip through a floating-point number.
        EXPECT_EQ(result.date, referenceDate + 700'000'000s + 500ms);
        ASSERT_EQ(result.items.size(), 2u);
        const RemovalItemResult& deleted = result.items[0];
        EXPECT_EQ(deleted.originalURL, URL::fileURL("/Users/u/Library/Caches/a", true));
        EXPECT_EQ(deleted.trashURL, URL::fileURL("/Users/u/.Trash/a", true));
        EXPECT_EQ(deleted.status.kind, RemovalStatus::Kind::deleted);
        EXPECT_EQ(deleted.size, 4096u);
        EXPECT_EQ(deleted.recoveryURL, URL::fileURL("/Users/u/Library/Caches/.sorvel-recovery-1", true));
        const RemovalItemResult& skipped = result.items[1];
        EXPECT_EQ(skipped.originalURL, URL::fileURL("/Users/u/b"));
        // In the second text this key is null, in the first it is left out; both must read as no
        // value. The recovery URL further down is left out in both.
        EXPECT_FALSE(skipped.trashURL);
        EXPECT_EQ(skipped.status.kind, RemovalStatus::Kind::skipped);
        EXPECT_EQ(skipped.status.reason, "Файл используется");
        EXPECT_FALSE(skipped.size);
        EXPECT_FALSE(skipped.recoveryURL);
    }
}

// What an item deleted in part deleted is a key of its own beside its status, which
// keeps a form every earlier reader knows ("failed" with its reason): such a reader,
// which passes over keys it does not know, reads the item as failed, with the words
// that say where the rest is.
TEST_F(StoredDocumentsTest, AnItemDeletedInPartKeepsAStatusEveryReaderKnows) {
    HistoryStore store(test::folderURL(dataFolder()), std::nullopt);
    // The last field counts the entries and bytes already deleted. The item's own size stays
    // empty, as the item as a whole was not removed.
    RemovalItemResult partly{URL::fileURL("/Users/u/Applications/Victim.app", true),
                             std::nullopt,
                             RemovalStatus::failed("Удаление остановлено"),
                             std::nullopt,
                             std::nullopt,
                             PartialDeletion{3101, 3'200'000}};
    store.append(RemovalResult{firstID, referenceDate + 700'000'000s + 500ms, {partly}});
    // The counts are plain integers, and there is no "atLeast" key: the flag is written only when
    // it is true.
    EXPECT_EQ(readStored("history.json"),
              R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","date":700000000.5,"items":[)"
              R"({"originalURL":"file:///Users/u/Applications/Victim.app/",)"
              R"("status":{"failed":{"reason":"Удаление остановлено"}},)"
              R"("partlyDeleted":{"entries":3101,"bytes":3200000}}]}])");
    // Read through a second store, so the counts must come back from the file.
    const auto history = HistoryStore(test::folderURL(dataFolder()), std::nullopt).load();
    ASSERT_EQ(history.size(), 1u);
    ASSERT_EQ(history[0].items.size(), 1u);
    EXPECT_EQ(history[0].items[0].status.kind, RemovalStatus::Kind::failed);
    // The expected value leaves the third field at its default, so this also checks that a missing
    // "atLeast" reads as an exact count.
    EXPECT_EQ(history[0].items[0].partlyDeleted, (PartialDeletion{3101, 3'200'000}));

    // A history written before the key existed reads every item as deleted in no part.
    writeStored("history.json", historyDocument);
    const auto earlier = HistoryStore(test::folderURL(dataFolder()), std::nullopt).load();
    // Without this stop an empty history would make the loop below index an empty vector.
    ASSERT_FALSE(earlier.empty());
    for (const RemovalItemResult& item : earlier[0].items) {
        EXPECT_EQ(item.partlyDeleted, std::nullopt);
    }
}

// What a stopped helper told it deleted is kept as the lower bound it is.
TEST_F(StoredDocumentsTest, AnItemDeletedInPartAtLeastKeepsItsLowerBound) {
    HistoryStore store(test::folderURL(dataFolder()), std::nullopt);
    // The third value of PartialDeletion marks the counts as a minimum: at least 598 entries and
    // 1,210,000 bytes.
    RemovalItemResult partly{URL::fileURL("/Users/u/Applications/Vault.app", true),
                             std::nullopt,
                             RemovalStatus::failed("Удаление остановилось, не завершившись"),
                             std::nullopt,
                             std::nullopt,
                             PartialDeletion{598, 1'210'000, true}};
    store.append(RemovalResult{firstID, referenceDate + 700'000'000s, {partly}});
    // A date on a whole second still gets its fraction, 700000000.0, so the number keeps one shape
    // whatever the value.
    EXPECT_EQ(readStored("history.json"),
              R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","date":700000000.0,"items":[)"
              R"({"originalURL":"file:///Users/u/Applications/Vault.app/",)"
              R"("status":{"failed":{"reason":"Удаление остановилось, не завершившись"}},)"
              R"("partlyDeleted":{"entries":598,"bytes":1210000,"atLeast":true}}]}])");
    const auto history = HistoryStore(test::folderURL(dataFolder()), std::nullopt).load();
    ASSERT_EQ(history.size(), 1u);
    ASSERT_EQ(history[0].items.size(), 1u);
    EXPECT_EQ(history[0].items[0].partlyDeleted, (PartialDeletion{598, 1'210'000, true}));
}

TEST_F(StoredDocumentsTest, DatesCountFrom2001) {
    // These cover a bare integer, a fraction, a negative number and an exponent. The negative one
    // reaches 1970: 31 years with 8 leap days are 11,323 days, times 86,400 makes 978,307,200
    // seconds before 2001, which is the default Date.
    const struct {
        const char* stored;
        Date date;
    } cases[] = {
        {"0", referenceDate},
        {"0.25", referenceDate + 250ms},
        {"-978307200", Date{}},
        {"1.5e9", referenceDate + 1'500'000'000s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // The number is pasted in as a JSON token, not a string. The empty item list leaves the
        // date as the only thing that varies.
        writeStored("history.json", std::string(R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","date":)") +
                                        c.stored + R"(,"items":[]}])");
        const auto history = HistoryStore(test::folderURL(dataFolder()), std::nullopt).load();
        ASSERT_EQ(history.size(), 1u);
        EXPECT_EQ(history[0].date, c.date);
    }
}

// A path outside ASCII is percent-encoded byte by byte in UTF-8, so the six letters of "Музыка"
// take twelve escapes. Plain text such as a history reason is stored unescaped.
const std::string exclusionsDocument =
    R"([{"id":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","url":"file:///Users/u/Projects","scope":"clean","isEnabled":true},)"
    R"({"id":"6F1C1B7E-3C8E-4D0B-9D57-2C3A52D7A001","url":"file:///Users/u/%D0%9C%D1%83%D0%B7%D1%8B%D0%BA%D0%B0",)"
    R"("scope":"disk","isEnabled":false}])";

TEST_F(StoredDocumentsTest, ExclusionRulesInTheirStoredForm) {
    // Given Library and not the data folder; the file is still expected in the data folder below
    // it.
    ExclusionStore store(test::folderURL(folder / "Library"));
    // The two rules differ in scope and in the enabled flag, so a writer that stored a fixed value
    // for either would be caught.
    const std::vector<ExclusionRule> rules{
        ExclusionRule(firstID, URL::fileURL("/Users/u/Projects"), ExclusionScope::clean, true),
        ExclusionRule(secondID, URL::fileURL("/Users/u/Музыка"), ExclusionScope::disk, false)};
    store.save(rules);
    EXPECT_EQ(readStored("exclusions.json"), exclusionsDocument);

    // The same two rules in another spelling: keys reordered, slashes escaped, an unknown key, one
    // id in lower case, and a trailing slash on Projects that the saved rule does not have.
    writeStored(
        "exclusions.json",
        R"([{"isEnabled":true,"scope":"clean","url":"file:\/\/\/Users\/u\/Projects\/",)"
        R"("id":"0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d","note":[]},)"
        R"({"id":"6F1C1B7E-3C8E-4D0B-9D57-2C3A52D7A001","url":"file:\/\/\/Users\/u\/%D0%9C%D1%83%D0%B7%D1%8B%D0%BA%D0%B0",)"
        R"("scope":"disk","isEnabled":false}])");
    // The comparison is with the rules as built above, so the trailing slash must make no
    // difference to the rule that is read.
    EXPECT_EQ(store.load(), rules);
}

// An object keyed by bundle identifier, which each record repeats inside. Paths are keys too, in
// sorted order. The device 18446744073709551615 is the largest 64-bit unsigned value; a reader or
// writer that went through a double would round it, since a double holds whole numbers exactly
// only up to 2^53.
const std::string ownershipDocumentText =
    R"({"org.example.a":{"bundleIdentifier":"org.example.a","name":"Альфа",)"
    R"("applicationURL":"file:///Applications/A.app/","paths":{)"
    R"("/x/Caches/org.example.a":{"device":1,"inode":2,"kind":"directory"},)"
    R"("/x/Logs/a.log":{"device":18446744073709551615,"inode":3,"kind":"file"}}}})";

TEST_F(StoredDocumentsTest, OwnershipRecordsInTheirStoredForm) {
    // The policy, not a store, is used here: it keeps its records under the fixture's folder,
    // where readStored finds them.
    const FilePolicy policy = test::policyIn(folder);
    const ObservedOwners owners{
        {"org.example.a", ObservedOwner{"org.example.a",
                                        "Альфа",
                                        URL::fileURL("/Applications/A.app", true),
                                        {{"/x/Caches/org.example.a", FileIdentity{1, 2, FileKind::directory}},
                                         {"/x/Logs/a.log", FileIdentity{UINT64_MAX, 3, FileKind::file}}}}}};
    policy.saveObservations(owners);
    EXPECT_EQ(readStored("ownership.json"), ownershipDocumentText);

    writeStored(
        "ownership.json",
        R"({"org.example.a":{"paths":{"\/x\/Logs\/a.log":{"kind":"file","inode":3,"device":18446744073709551615},)"
        R"("\/x\/Caches\/org.example.a":{"device":1,"inode":2,"kind":"directory"}},)"
        R"("applicationURL":"file:\/\/\/Applications\/A.app\/","name":"\u0410\u043b\u044c\u0444\u0430",)"
        R"("bundleIdentifier":"org.example.a"}})");
    const ObservedOwners read = policy.observations();
    // Stops before at(), which would throw if the record were missing.
    ASSERT_EQ(read.size(), 1u);
    const ObservedOwner& owner = read.at("org.example.a");
    EXPECT_EQ(owner.bundleIdentifier, "org.example.a");
    EXPECT_EQ(owner.name, "Альфа");
    EXPECT_EQ(owner.applicationURL, URL::fileURL("/Applications/A.app", true));
    // Both sides are looked up by path, so the order in the file does not matter, and the largest
    // device number has to come back unchanged.
    EXPECT_EQ(owner.paths, owners.at("org.example.a").paths);
}

} // namespace
} // namespace sorvel::stored_documents_test
