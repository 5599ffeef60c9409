// Each store reads the file of its current format kept under tests/formats, written by
// hand from the field lists: a key renamed in both the writer and the reader, which a
// round trip would accept, fails here.

#include <chrono>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <core/policy/FilePolicy.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <core/stores/HistoryStore.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::stored_formats_test {
namespace {

using namespace std::chrono_literals;

// The zero of the stored dates: a stored 0 is this instant, and the expected dates below are
// counted from it.
const Date year2001 = std::chrono::sys_days{std::chrono::year{2001} / std::chrono::January / 1};
const UUID formatFirstID = *UUID::parse("0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
const UUID formatSecondID = *UUID::parse("6F1C1B7E-3C8E-4D0B-9D57-2C3A52D7A001");

// SORVEL_STORED_FORMATS is a macro that must expand to the folder of the kept files as a string;
// without it the tests do not compile.
std::string formatFile(const std::string& name) {
    return test::readFile(std::string(SORVEL_STORED_FORMATS) + "/" + name);
}

// Each test copies one kept file into a fresh data folder, lets the store read it from there and
// compares the result field by field. Nothing is written through a store, so only the reading side
// is under test.
class StoredFormatsTest : public ::testing::Test {
protected:
    // The data folder has to exist before place() copies into it, and its parents before it.
    StoredFormatsTest() {
        test::makeFolder(folder / "Library");
        test::makeFolder(folder / "Library/Application Support");
        test::makeFolder(dataFolder(), 0700);
    }

    std::string dataFolder() const { return folder / "Library/Application Support/Sorvel"; }
    // The kept file, copied into the data folder as the store's own.
    void place(const std::string& name) const {
        // One name serves for both ends, so a kept file must be called what its store calls it.
        // The store works on the copy, and the kept file stays as it is.
        test::writeFile(dataFolder() + "/" + name, formatFile(name));
        ::chmod((dataFolder() + "/" + name).c_str(), 0600);
    }

    test::TemporaryFolder folder;
};

TEST_F(StoredFormatsTest, TheHistoryReadsItsKeptFile) {
    place("history.json");
    const std::vector<RemovalResult> history =
        HistoryStore(test::folderURL(dataFolder()), std::nullopt).load();
    // Fatal, like the other counts here, because the lines after it index into the result.
    ASSERT_EQ(history.size(), 2u);
    const RemovalResult& first = history[0];
    EXPECT_EQ(first.id, formatFirstID);
    EXPECT_EQ(first.date, year2001 + 700'000'000s + 500ms);
    // One item for each outcome, in this order: deleted, trashed, skipped, failed. An item added
    // to the kept file shifts the indexes below.
    ASSERT_EQ(first.items.size(), 4u);

    const RemovalItemResult& deleted = first.items[0];
    EXPECT_EQ(deleted.originalURL, URL::fileURL("/Users/u/Library/Caches/a", true));
    EXPECT_EQ(deleted.status.kind, RemovalStatus::Kind::deleted);
    EXPECT_EQ(deleted.size, 4096u);
    // A deleted item has nowhere to be restored from, and the missing keys read as no value.
    EXPECT_FALSE(deleted.trashURL);
    EXPECT_FALSE(deleted.recoveryURL);

    const RemovalItemResult& trashed = first.items[1];
    EXPECT_EQ(trashed.originalURL, URL::fileURL("/Users/u/Library/Preferences/b.plist"));
    EXPECT_EQ(trashed.trashURL, URL::fileURL("/Users/u/.Trash/b.plist"));
    EXPECT_EQ(trashed.status.kind, RemovalStatus::Kind::trashed);
    EXPECT_EQ(trashed.size, 12u);

    // Only the skipped and failed items carry a reason.
    const RemovalItemResult& skipped = first.items[2];
    EXPECT_EQ(skipped.status.kind, RemovalStatus::Kind::skipped);
    EXPECT_EQ(skipped.status.reason, "Файл используется");
    EXPECT_FALSE(skipped.size);

    const RemovalItemResult& failed = first.items[3];
    EXPECT_EQ(failed.status.kind, RemovalStatus::Kind::failed);
    EXPECT_EQ(failed.status.reason, "Удаление остановлено");
    // A failed item can still have a recovery URL, so a reader must not tie that key to success.
    EXPECT_EQ(failed.recoveryURL, URL::fileURL("/Users/u/Library/Caches/.sorvel-recovery-1", true));

    EXPECT_EQ(history[1].id, formatSecondID);
    // The second record is the smallest one: a date at the epoch itself and an empty item list,
    // which is kept as a record and not dropped.
    EXPECT_EQ(history[1].date, year2001);
    EXPECT_TRUE(history[1].items.empty());
}

TEST_F(StoredFormatsTest, TheExclusionRulesReadTheirKeptFile) {
    place("exclusions.json");
    // Starts from Library; the store finds the data folder below it by itself.
    const std::vector<ExclusionRule> rules = ExclusionStore(test::folderURL(folder / "Library")).load();
    ASSERT_EQ(rules.size(), 5u);
    EXPECT_EQ(rules[0].id(), formatFirstID);
    EXPECT_EQ(rules[0].url().path(), "/Users/u/Projects");
    EXPECT_EQ(rules[0].scope, ExclusionScope::clean);
    EXPECT_TRUE(rules[0].isEnabled);
    EXPECT_EQ(rules[1].id(), formatSecondID);
    // path() gives the decoded path, so the Cyrillic name is compared as letters and not as
    // percent escapes.
    EXPECT_EQ(rules[1].url().path(), "/Users/u/Музыка/a.txt");
    EXPECT_EQ(rules[1].scope, ExclusionScope::all);
    EXPECT_FALSE(rules[1].isEnabled);
    // With the two rules above, these bring the scopes to five different ones, so renaming the
    // stored word of one of them fails here.
    const std::vector<std::pair<std::string, ExclusionScope>> others{
        {"/Users/u/Work", ExclusionScope::projects},
        {"/Users/u/Downloads", ExclusionScope::installers},
        {"/Users/u/Movies", ExclusionScope::disk}};
    // Rules 0 and 1 are checked above, hence the shift by 2: indexes 0 to 2 here are rules 2 to 4,
    // the last of the five.
    for (std::size_t index = 0; index < others.size(); ++index) {
        EXPECT_EQ(rules[index + 2].url().path(), others[index].first);
        EXPECT_EQ(rules[index + 2].scope, others[index].second);
        EXPECT_TRUE(rules[index + 2].isEnabled);
    }
}

TEST_F(StoredFormatsTest, TheOwnershipRecordsReadTheirKeptFile) {
    place("ownership.json");
    // The records are read through a policy made for the same temporary folder, so place() has to
    // come first.
    const ObservedOwners owners = test::policyIn(folder).observations();
    ASSERT_EQ(owners.size(), 2u);
    const ObservedOwner& owner = owners.at("org.example.a");
    EXPECT_EQ(owner.bundleIdentifier, "org.example.a");
    EXPECT_EQ(owner.name, "Альфа");
    EXPECT_EQ(owner.applicationURL, URL::fileURL("/Applications/A.app", true));
    // UINT64_MAX checks that the device number is read as a full 64-bit integer.
    const std::map<std::string, FileIdentity> paths{
        {"/Users/u/Library/Caches/org.example.a", FileIdentity{1, 2, FileKind::directory}},
        {"/Users/u/Library/Logs/a.log", FileIdentity{UINT64_MAX, 3, FileKind::file}}};
    EXPECT_EQ(owner.paths, paths);
    // This record has no executable, and it must read as no value rather than an empty name; the
    // second record has one.
    EXPECT_EQ(owner.executable, std::nullopt);

    // The second record covers what the first lacks: a symbolic link as the kind of a path, and an
    // executable name that differs from the application's name.
    const ObservedOwner& named = owners.at("org.example.b");
    EXPECT_EQ(named.name, "Beta");
    EXPECT_EQ(named.applicationURL, URL::fileURL("/Applications/B.app", true));
    EXPECT_EQ(named.paths, (std::map<std::string, FileIdentity>{
                               {"/Users/u/.config/Beta", FileIdentity{4, 5, FileKind::symbolicLink}}}));
    EXPECT_EQ(named.executable, "beta-bin");
}

} // namespace
} // namespace sorvel::stored_formats_test
