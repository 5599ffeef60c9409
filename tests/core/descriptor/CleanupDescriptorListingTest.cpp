/*
 * Lists real temporary folders through CleanupDescriptor and checks the order of the names, the
 * limits, and what a failure part way yields. The later tests cover the functions that decide
 * whether a root may be listed at all, and the provenance check on a bare repository that git
 * itself creates. Refusals are compared as text: `outcome` runs a call and gives its error as a
 * string, and a call that passes is expected to give "". Several tests change the disk between two
 * calls, so their steps depend on their order.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/descriptor/CleanupDescriptor+Listing.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_descriptor_listing_test {
namespace {

namespace CD = CleanupDescriptor;
using test::outcome;
using test::TemporaryFolder;

// The two spellings differ in their first raw byte, 0xC3 against 0x41, so the decomposed one comes
// first wherever their composed forms tie.
const std::string composedA = "\xC3\x84";    // Ä, one code point
const std::string decomposedA = "A\xCC\x88"; // A and a combining diaeresis
const std::string replacement = "\xEF\xBF\xBD";
const std::string invalidByte = "\xFF";

// O_NOFOLLOW makes a link in the last component an error, so a test cannot list a link's target by
// mistake.
UniqueFd openFolder(const std::string& path) {
    return platform::openPath(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

// Lists through a descriptor that lives only for this call. The default limit lies well above what
// the small folders here hold, so a test that means to hit a limit passes its own.
std::vector<std::string> listed(const std::string& path, std::int64_t limit = 1000,
                                CleanupTraversalBudget* budget = nullptr) {
    const UniqueFd folder = openFolder(path);
    return CD::names(folder.get(), limit, URL::fileURL(path, true), budget, {});
}

class CleanupDescriptorListingTest : public test::LeakCheckedTest {};

// The expected order follows code points: "B" is 0x42, "a" is 0x61 and Ä is U+00C4. Capitals
// therefore come before small letters, and no locale takes part.
TEST_F(CleanupDescriptorListingTest, SortsByComposedCodePointsThenRawBytes) {
    TemporaryFolder folder;
    for (const auto& name : {std::string("B"), std::string("a"), composedA, decomposedA}) {
        test::writeFile(folder / name);
    }
    // Both spellings of Ä survive as two entries; their composed forms tie, so the raw
    // bytes decide.
    EXPECT_EQ(listed(folder.path()), (std::vector<std::string>{"B", "a", decomposedA, composedA}));
    // The order must be strict for a sort to use it: a name never comes before itself, and of the
    // two spellings of Ä exactly one comes before the other.
    EXPECT_TRUE(CD::listingOrder("B", "a"));
    EXPECT_TRUE(CD::listingOrder("a", composedA));
    EXPECT_TRUE(CD::listingOrder(decomposedA, composedA));
    EXPECT_FALSE(CD::listingOrder(composedA, decomposedA));
    EXPECT_FALSE(CD::listingOrder("a", "a"));
}

TEST_F(CleanupDescriptorListingTest, KeepsNamesThatAreNotUTF8AsTheirRawBytes) {
    TemporaryFolder folder;
    // The two contents differ in length, 3 bytes against 21, so a size read later tells which file
    // a listed name really reached.
    test::writeFile(folder / invalidByte, "raw");
    test::writeFile(folder / replacement, "replacement character");
    const auto names = listed(folder.path());
    // 0xEF sorts before 0xFF, so the replacement character comes first. This is an ASSERT because
    // the checks below index into the list.
    ASSERT_EQ(names, (std::vector<std::string>{replacement, invalidByte}));
    // Each listed name still names its own entry in a later system call.
    const UniqueFd fd = openFolder(folder.path());
    EXPECT_EQ(platform::statusAt(fd, names[0]).size, 21);
    EXPECT_EQ(platform::statusAt(fd, names[1]).size, 3);

    // The check must judge the bytes of the path. One that decoded first and then searched for
    // U+FFFD would wrongly refuse the second name, which is proper text.
    EXPECT_EQ(outcome([&] { CD::requireUTF8Path(URL::fileURL(folder / invalidByte)); }),
              "core: Имя файла не является текстом UTF-8");
    EXPECT_EQ(outcome([&] { CD::requireUTF8Path(URL::fileURL(folder / replacement)); }), "");
}

TEST_F(CleanupDescriptorListingTest, ListsAnEmptyFolderAndNeverTheDotEntries) {
    TemporaryFolder folder;
    // The kernel reports "." and ".." even for an empty folder, so an empty result means both were
    // dropped. The hidden folder then shows that they are dropped by exact name and not by their
    // leading dot.
    EXPECT_TRUE(listed(folder.path()).empty());
    test::makeFolder(folder / ".hidden");
    EXPECT_EQ(listed(folder.path()), std::vector<std::string>{".hidden"});
}

TEST_F(CleanupDescriptorListingTest, AllowsExactlyTheLimit) {
    TemporaryFolder folder;
    for (const char* name : {"one", "two", "three"}) {
        test::writeFile(folder / name);
    }
    // Three entries fit a limit of 3, so "." and ".." are not counted; counting them would make
    // five. With a limit of 2 the listing throws instead of returning a shortened list.
    EXPECT_EQ(listed(folder.path(), 3).size(), 3u);
    EXPECT_EQ(outcome([&] { listed(folder.path(), 2); }), "decision enumerationLimit: Превышен лимит обхода");
}

TEST_F(CleanupDescriptorListingTest, LeavesTheDescriptorOpenAndListsAgainFromTheStart) {
    TemporaryFolder folder;
    test::writeFile(folder / "x");
    test::writeFile(folder / "y");
    const UniqueFd fd = openFolder(folder.path());
    const URL url = URL::fileURL(folder.path(), true);
    // The read position belongs to the open folder, not to one listing. Without a return to the
    // start, the second call would begin at the end and find nothing.
    const auto first = CD::names(fd.get(), 10, url, nullptr, {});
    const auto second = CD::names(fd.get(), 10, url, nullptr, {});
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, (std::vector<std::string>{"x", "y"}));
    // `names` is given the bare number, so ownership stays with the caller's UniqueFd and the
    // listing must not close it.
    EXPECT_NO_THROW(static_cast<void>(CD::info(fd))) << "the caller's descriptor is still open";
}

TEST_F(CleanupDescriptorListingTest, ReportsAndChargesEveryEntryToTheBudget) {
    TemporaryFolder folder;
    test::writeFile(folder / "a");
    test::writeFile(folder / "b");
    std::vector<std::string> reported;
    int charged = 0;
    // The callback may come without a URL, so only calls that carry one are recorded. The charge
    // is counted apart from the URL, through the `counted` flag.
    CleanupTraversalBudget budget(10, std::nullopt, bootClock(), "deadline",
                                  [&](const std::optional<URL>& url, bool counted) {
                                      if (url) {
                                          reported.push_back(url->path());
                                      }
                                      charged += counted ? 1 : 0;
                                  },
                                  {});
    const auto names = listed(folder.path(), 10, &budget);
    EXPECT_EQ(names.size(), 2u);
    // Entries are reported as the file system hands them out, in no promised order, so they are
    // sorted before the comparison.
    std::ranges::sort(reported);
    EXPECT_EQ(reported, (std::vector<std::string>{folder / "a", folder / "b"}));
    EXPECT_EQ(charged, 2);
    // Two entries charged against an allowance of 10 leave 8.
    EXPECT_EQ(budget.remaining(), 8);

    // The listing's own limit of 10 is not reached by two entries, so the refusal must come from
    // the budget of 1. Its text differs from that of the listing limit, which tells the two apart.
    CleanupTraversalBudget spent(1, std::nullopt, bootClock(), "deadline", {}, {});
    EXPECT_EQ(outcome([&] { listed(folder.path(), 10, &spent); }),
              "decision enumerationLimit: Превышен лимит количества проверяемых объектов");
}

TEST_F(CleanupDescriptorListingTest, StopsOnCancellationAndOnAFailingHeartbeat) {
    TemporaryFolder folder;
    test::writeFile(folder / "a");
    const UniqueFd fd = openFolder(folder.path());
    const URL url = URL::fileURL(folder.path(), true);
    std::stop_source stop;
    stop.request_stop();
    // The stop is requested before the call, so even a folder with a single entry must end as
    // cancelled and not as a finished listing.
    EXPECT_EQ(outcome([&] { CD::names(fd.get(), 10, url, nullptr, {}, stop.get_token()); }), "cancelled");
    // An exception thrown by the heartbeat must leave `names` unchanged, not be rewritten as a
    // read error.
    EXPECT_EQ(
        outcome([&] { CD::names(fd.get(), 10, url, nullptr, [] { throw CoreError::unsafe("beat"); }); }),
        "core: beat");
}

TEST_F(CleanupDescriptorListingTest, AReadThatFailsPartWayIsNeverTakenForTheEnd) {
    // More entries than one read returns, so that the listing has begun when the
    // descriptor stops reading a folder: the next read is refused by the kernel.
    TemporaryFolder folder;
    // 400 names of at least 201 bytes make more than 80,000 bytes of names. The count stays below
    // the limit of 1000 passed later, so the limit cannot be what ends the listing.
    const std::string longName(200, 'n');
    for (int index = 0; index < 400; ++index) {
        test::writeFile(folder / (longName + std::to_string(index)));
    }
    test::writeFile(folder / "plain-file");
    struct Case {
        const char* name;
        int flags;
        const char* path;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"a descriptor that cannot read (EBADF)", O_PATH | O_DIRECTORY, "",
         "core: Папка прочитана не полностью"},
        // A descriptor that is no folder is refused as the opening of a listing on it is.
        {"a file (ENOTDIR)", O_RDONLY, "plain-file", "core: Путь недоступен или содержит ссылку"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened anew for each case, because the case before has put another object behind its
        // descriptor.
        const UniqueFd fd = openFolder(folder.path());
        const URL url = URL::fileURL(folder.path(), true);
        int beats = 0;
        EXPECT_EQ(outcome([&] {
                      CD::names(fd.get(), 1000, url, nullptr, [&] {
                          // The swap waits for the third beat, when the listing is already under
                          // way; swapping earlier would test only a failed start.
                          if (++beats == 3) {
                              const std::string path = folder / c.path;
                              const UniqueFd other = platform::openPath(path, c.flags | O_NOFOLLOW);
                              // dup3 puts the other object behind the same number in one step.
                              // `names` goes on with the number it was given, and `fd` still owns
                              // and closes it.
                              ASSERT_GE(::dup3(other.get(), fd.get(), O_CLOEXEC), 0);
                          }
                      });
                  }),
                  c.expected);
        // A beat after the third proves that the listing carried on after the swap, so the error
        // comes from a later read.
        EXPECT_GT(beats, 3) << "the listing had gone on past the replaced descriptor";
    }
}

TEST_F(CleanupDescriptorListingTest, ManualRootRefusesUnsafeFolders) {
    TemporaryFolder folder;
    const auto configuration = test::treeConfiguration(folder.path());
    test::makeFolder(folder / "plain", 0755);
    test::writeFile(folder / "plain/z");
    test::writeFile(folder / "plain/m");
    // Its mode is the same as that of "plain" and it belongs to the same user; only its name and
    // its being empty set it apart, yet it is refused below.
    test::makeFolder(folder / "backups", 0755);
    test::makeFolder(folder / "shared", 0755);
    ::chmod((folder / "shared").c_str(), 0777);
    // The target is the folder that passes, so the refusal of "link" is due to the link itself.
    test::makeSymlink(folder / "plain", folder / "link");
    test::writeFile(folder / "file");

    const auto root = [&](const std::string& name) {
        return outcome([&] { CD::manualRoot(URL::fileURL(folder / name, true), configuration, nullptr); });
    };
    EXPECT_EQ(CD::manualRoot(URL::fileURL(folder / "plain", true), configuration, nullptr),
              (std::vector<std::string>{"m", "z"}));
    EXPECT_EQ(root("backups"), "core: Файл изменился или не прошёл безопасную проверку");
    EXPECT_EQ(root("link"), "core: Рецепт требует обычную папку");
    EXPECT_EQ(root("file"), "core: Рецепт требует обычную папку");
    EXPECT_EQ(root("shared"), "core: Общие, специальные и чужие файлы защищены");
    EXPECT_EQ(root("missing"), "core: Путь недоступен или содержит ссылку");
}

// A held folder is listed itself: the folder its name leads to now must be it.
TEST_F(CleanupDescriptorListingTest, AHeldFolderIsListedOnlyWhileItsNameLeadsToIt) {
    TemporaryFolder folder;
    const auto configuration = test::treeConfiguration(folder.path());
    test::makeFolder(folder / "held", 0755);
    test::writeFile(folder / "held/kept");
    const URL url = URL::fileURL(folder / "held", true);
    const PathSafety::HeldChain held = PathSafety::HeldChain::hold(url);
    // The inner expectation is reached only when `manualRoot` returns. When it throws, `outcome`
    // gives the error text instead, so one lambda serves the passing and the refused calls.
    const auto list = [&] {
        return outcome([&] {
            EXPECT_EQ(CD::manualRoot(url, held.parentDescriptor(), held.descriptor(), configuration, nullptr),
                      std::vector<std::string>{"kept"});
        });
    };
    EXPECT_EQ(list(), "");
    // The new folder has the same name, mode and content as the held one, so only its identity can
    // reveal the exchange.
    ASSERT_EQ(::rename((folder / "held").c_str(), (folder / "away").c_str()), 0);
    test::makeFolder(folder / "held", 0755);
    test::writeFile(folder / "held/kept");
    EXPECT_EQ(list(), "core: Папка изменилась перед чтением");
    ::chmod((folder / "held").c_str(), 0777);
    // The folder is now both a different one and writable by others. The answer names the second,
    // so the permissions are judged before the identity is compared.
    EXPECT_EQ(list(), "core: Общие, специальные и чужие файлы защищены");
}

TEST_F(CleanupDescriptorListingTest, ContextRootOnlyForListableKinds) {
    TemporaryFolder folder;
    const auto configuration = test::treeConfiguration(folder.path());
    test::makeFolder(folder / "cache", 0755);
    auto context = test::toolCacheContext(folder / "cache");
    // The folder itself is an ordinary one; the kind set here is what must have the call refused.
    context.kind = CleanupRecipeContext::Kind::userCache;
    EXPECT_EQ(outcome([&] {
                  CD::contextEnumerationRoot(URL::fileURL(folder / "cache", true), context, configuration,
                                             nullptr);
              }),
              "core: Файл изменился или не прошёл безопасную проверку");
}

TEST_F(CleanupDescriptorListingTest, BrowserRootOnlyForBrowserFolders) {
    TemporaryFolder folder;
    const auto configuration = test::treeConfiguration(folder.path());
    const std::string base = folder / "Library/Application Support/Google/Chrome";
    std::filesystem::create_directories(base + "/Default");
    std::filesystem::create_directories(folder / "elsewhere");
    EXPECT_EQ(CD::browserDiscoveryRoot(URL::fileURL(base, true), configuration, nullptr),
              std::vector<std::string>{"Default"});
    // "elsewhere" exists and is a plain folder, so it is refused for its place and not for its
    // state.
    EXPECT_EQ(outcome([&] {
                  CD::browserDiscoveryRoot(URL::fileURL(folder / "elsewhere", true), configuration, nullptr);
              }),
              "core: Неизвестная область обнаружения браузера");
}

// A bare repository made by git itself, and a context made for it.
class ProvenanceTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so no test reaches an empty
        // `m_context`.
        if (::access("/usr/bin/git", X_OK) != 0) {
            GTEST_SKIP() << "git is not installed";
        }
        m_repository = m_folder / "mirror.git";
        const std::string command = "/usr/bin/git init --quiet --bare '" + m_repository + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
        // git made the root with the run's umask; a test changes its mode from this one.
        ASSERT_EQ(::chmod(m_repository.c_str(), 0755), 0);
        // Built only after the chmod above: a later change of the root's mode is reported as a
        // changed root, so the context has to be made from the final mode.
        m_context = test::toolCacheContext(m_repository);
        m_context->requiresBareRepository = true;
    }

    std::string validate() const {
        const URL root = URL::fileURL(m_repository, true);
        return outcome([&] { CD::validateProvenance(*m_context, root, root, root); });
    }

    TemporaryFolder m_folder;
    std::string m_repository;
    std::optional<CleanupRecipeContext> m_context;
};

TEST_F(ProvenanceTest, PassesForTheBareRepository) {
    EXPECT_EQ(validate(), "");
}

TEST_F(ProvenanceTest, DoesNothingWithoutTheRequirement) {
    m_context->requiresBareRepository = false;
    // A root that does not exist would fail any look at the disk, so the empty outcome shows that
    // none is made.
    const URL missing = URL::fileURL(m_folder / "missing", true);
    EXPECT_EQ(outcome([&] { CD::validateProvenance(*m_context, missing, missing, missing); }), "");
}

TEST_F(ProvenanceTest, RefusesAWorkingCopy) {
    // All the markers of a bare repository are still in place; the added ".git" alone turns the
    // verdict.
    test::makeFolder(m_repository + "/.git", 0755);
    EXPECT_EQ(validate(), "core: Рабочая копия репозитория защищена");
}

TEST_F(ProvenanceTest, RefusesALinkedOrMissingMarker) {
    std::filesystem::rename(m_repository + "/HEAD", m_folder / "HEAD");
    EXPECT_EQ(validate(), "core: Путь недоступен или содержит ссылку");
    // The link leads to the genuine HEAD, moved outside, so its content would pass. It is refused
    // for being a link, with another text than a missing marker gets.
    test::makeSymlink(m_folder / "HEAD", m_repository + "/HEAD");
    EXPECT_EQ(validate(), "core: Происхождение кэша репозитория больше не подтверждено");
}

TEST_F(ProvenanceTest, RefusesAMarkerOfTheWrongShapeOrAChangedRoot) {
    std::filesystem::remove_all(m_repository + "/refs");
    test::writeFile(m_repository + "/refs");
    EXPECT_EQ(validate(), "core: Происхождение кэша репозитория больше не подтверждено");

    ::chmod(m_repository.c_str(), 0700);
    // "refs" is still a file here, yet the answer is now about the root: the root is compared with
    // the context before its markers are judged.
    EXPECT_EQ(validate(), "core: Корень репозитория изменился");
}

TEST_F(ProvenanceTest, RefusesARootChangedWhileItsMarkersAreRead) {
    const URL root = URL::fileURL(m_repository, true);
    std::vector<std::string> read;
    EXPECT_EQ(outcome([&] {
                  CD::validateProvenance(*m_context, root, root, root, [&](const URL& marker) {
                      read.push_back(marker.lastPathComponent());
                      if (read.size() == 1) {
                          // A folder: the root's link count changes whatever its clock.
                          test::makeFolder(m_repository + "/stranger", 0755);
                      }
                  });
              }),
              "core: Репозиторий изменился во время проверки");
    EXPECT_EQ(read.size(), 4u) << "every marker is read before the root is read again";
}

TEST_F(ProvenanceTest, ReadsAMovedMarkerWhereItIsNow) {
    // The quarantine deletion has moved the selected "config"; it is judged where it lies.
    const URL root = URL::fileURL(m_repository, true);
    const URL logical = root.appendingPathComponent("config");
    const URL physical = URL::fileURL(m_folder / "moved-config");
    std::filesystem::rename(m_repository + "/config", m_folder / "moved-config");
    // The logical URL tells which marker was selected, and the physical one where to read it.
    // Giving the old place for both, as below, finds nothing there.
    EXPECT_EQ(outcome([&] { CD::validateProvenance(*m_context, root, logical, physical); }), "");
    EXPECT_EQ(outcome([&] { CD::validateProvenance(*m_context, root, logical, logical); }),
              "core: Путь недоступен или содержит ссылку");
}

} // namespace
} // namespace sorvel::cleanup_descriptor_listing_test
