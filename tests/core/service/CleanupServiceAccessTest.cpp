/*
 * Exercises CleanupService::prepareAccess, which walks the places a cleanup would touch and
 * answers ready, blocked with a list of issues, or incomplete with a reason. A test builds an
 * AccessHome on disk, scripts refusals, clock jumps or stop requests into a ScriptedBoundary, and
 * passes its hook to the service. The hook runs inside the walk, so a scripted action takes effect
 * at an exact path. The outcome is compared as text from render, while the recorded calls and
 * progress snapshots show how far the walk got.
 */
#include <cerrno>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/RecipeCatalogFixture.hpp>
#include <core/descriptor/CleanupDescriptor.hpp>
#include <core/model/CoreError.hpp>
#include <core/service/CleanupService.hpp>
#include <core/stores/ExclusionStore.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_access_test {
namespace {

using Operation = CleanupAccessIssue::Operation;
using Phase = CleanupScanProgress::Phase;

const std::string timedOut = "Подготовка доступа заняла слишком много времени. Сканирование не запущено.";

// "ready", "incomplete: <reason>" or "blocked:" with one "<operation> <path> <code>"
// line per issue, paths relative to `base`.
std::string render(const CleanupAccessPreparation& preparation, const std::string& base) {
    if (std::holds_alternative<CleanupAccessPreparation::Ready>(preparation.value)) {
        return "ready";
    }
    if (const auto* incomplete = std::get_if<CleanupAccessPreparation::Incomplete>(&preparation.value)) {
        return "incomplete: " + incomplete->reason;
    }
    // The two other alternatives have returned by now, so std::get below expects Blocked and would
    // throw std::bad_variant_access for anything else. The issues keep the order in which the
    // service reports them, which makes that order part of the expected strings.
    std::string text = "blocked:";
    for (const CleanupAccessIssue& issue :
         std::get<CleanupAccessPreparation::Blocked>(preparation.value).issues) {
        std::string path = issue.url.path();
        // The slash in the prefix keeps a sibling such as /t/home2 from counting as part of
        // /t/home. With base /t/home, the path /t/home/Library/Logs becomes Library/Logs. The base
        // itself and paths outside it stay absolute.
        if (path.starts_with(base + "/")) {
            path = path.substr(base.size() + 1);
        }
        text += "\n" + std::string(rawValue(issue.operation)) + " " + path + " " + std::to_string(issue.code);
    }
    return text;
}

// The boundary handed to the walks: records every call as "<operation> <path>"
// (relative to the home) and runs the action set for a path and everything below it.
class ScriptedBoundary {
public:
    explicit ScriptedBoundary(std::string home) : m_home(std::move(home)) {}

    void at(const std::string& relative, std::function<void(const URL&, Operation)> action) {
        m_actions[relative] = std::move(action);
    }
    void refuseBelow(const std::string& relative) {
        at(relative, [](const URL& url, Operation) { throw CleanupAccessError(url, EACCES); });
    }

    // The returned lambda keeps a pointer to this object, so the boundary must outlive the
    // preparation it is handed to.
    CleanupInventory::Boundary hook() {
        return [this](const URL& url, Operation operation) {
            const std::string path = relative(url);
            // Recorded before an action can throw, so a refused call is counted as well. A count
            // of zero therefore means the walk did not get there at all.
            calls.push_back(std::string(rawValue(operation)) + " " + path);
            // One action runs per call. The map is ordered by path and an outer folder sorts
            // before what lies in it, so an action at Library/Caches would hide one at
            // Library/Caches/tool. An action that returns without a throw lets the walk continue.
            for (const auto& [prefix, action] : m_actions) {
                if (path == prefix || path.starts_with(prefix + "/")) {
                    action(url, operation);
                    return;
                }
            }
        };
    }

    // Calls at `relative` or below it.
    int callsBelow(const std::string& relative) const {
        int count = 0;
        for (const std::string& call : calls) {
            // Cuts at the first space, the one after the operation, so a path with spaces in it
            // stays whole: "metadata Library/Logs/tool" gives "Library/Logs/tool".
            const std::string path = call.substr(call.find(' ') + 1);
            count += path == relative || path.starts_with(relative + "/") ? 1 : 0;
        }
        return count;
    }

    std::vector<std::string> calls;

private:
    std::string relative(const URL& url) const {
        const std::string path = url.path();
        return path.starts_with(m_home + "/") ? path.substr(m_home.size() + 1) : path;
    }

    std::string m_home;
    std::map<std::string, std::function<void(const URL&, Operation)>> m_actions;
};

// A home with one application cache and one log folder, the only recipe roots on
// disk; a test adds what it needs.
class AccessHome {
public:
    explicit AccessHome(const std::string& home, std::optional<std::string> deno = std::nullopt,
                        std::int64_t maxEnumerationCount = 10'000)
        : m_home(home),
          m_configuration(test::catalogConfiguration(home, std::move(deno), maxEnumerationCount)) {
        // Parents stand before their children, so the parent exists whenever a folder is made. The
        // first, empty entry makes the home itself.
        for (const char* path : {"", "/Library", "/Library/Caches", "/Library/Caches/org.example.tool",
                                 "/Library/Logs", "/Library/Logs/tool"}) {
            test::makeFolder(home + path);
        }
        test::writeFile(home + "/Library/Caches/org.example.tool/blob", "x");
        test::writeFile(home + "/Library/Logs/tool/a.log", "a");
    }

    const std::string& home() const noexcept { return m_home; }
    std::string operator/(const std::string& relative) const { return m_home + "/" + relative; }

    test::ServiceRig& rig() {
        // Built on first use and kept, so the rules and the clock a test scripts are the same ones
        // prepare later uses. References to them stay good for the life of this object because
        // m_rig is not replaced.
        if (!m_rig) {
            m_rig = std::make_unique<test::ServiceRig>(m_configuration);
        }
        return *m_rig;
    }

    // Runs one preparation to its end and returns its rendered outcome. The default stop token has
    // no source, so it can't be asked to stop. Progress is appended, not reset, so a second call
    // would add to the first call's snapshots.
    std::string prepare(ScriptedBoundary& boundary, std::stop_token stop = {}) {
        return render(rig().service.prepareAccess(boundary.hook(), progressRecorder(), std::move(stop)),
                      m_home);
    }

    CleanupScanProgressHandler progressRecorder() {
        return [this](const CleanupScanProgress& value) {
            progress.push_back(value);
        };
    }

    std::vector<CleanupScanProgress> progress;

private:
    std::string m_home;
    CleanupConfiguration m_configuration;
    std::unique_ptr<test::ServiceRig> m_rig;
};

class CleanupServiceAccess : public ::testing::Test {
protected:
    // Search permission for others lets a process with a different user ID pass through this
    // folder to the homes inside it, which the test without privileges depends on. A fatal failure
    // in SetUp keeps the test body from running.
    void SetUp() override { ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0); }

    test::TemporaryFolder folder;
};

TEST_F(CleanupServiceAccess, AHomeWithoutRefusalsIsReadyAndEveryCandidateIsWalked) {
    AccessHome home(folder / "home");
    ScriptedBoundary boundary(home.home());
    EXPECT_EQ(home.prepare(boundary), "ready");
    EXPECT_GT(boundary.callsBelow("Library/Caches/org.example.tool/blob"), 0);
    EXPECT_GT(boundary.callsBelow("Library/Logs/tool/a.log"), 0);

    // One forced snapshot at the start, in the preparation phase and at no place, and
    // the finish's.
    ASSERT_GE(home.progress.size(), 2u);
    EXPECT_EQ(home.progress.front().phase, Phase::preparingAccess);
    EXPECT_EQ(home.progress.front().currentURL, std::nullopt);
    EXPECT_EQ(home.progress.front().sequence, 1);
    EXPECT_EQ(home.progress.back().phase, Phase::finalizing);
    EXPECT_EQ(home.progress.back().foundItemCount, 0);

    // A user without any of the roots on disk is ready as well.
    AccessHome bare(folder / "bare");
    ASSERT_EQ(::rename((bare / "Library").c_str(), (bare / "Elsewhere").c_str()), 0);
    ScriptedBoundary none(bare.home());
    EXPECT_EQ(bare.prepare(none), "ready");
    EXPECT_EQ(none.calls, std::vector<std::string>{});
}

TEST_F(CleanupServiceAccess, EveryRefusedPlaceIsAnIssueAndTheWalkGoesOn) {
    AccessHome home(folder / "home");
    test::makeFolder(home / "Library/Caches/org.example.tool/locked");
    test::writeFile(home / "Library/Caches/org.example.tool/locked/inner", "i");
    test::writeFile(home / "Library/Caches/org.example.tool/zeta", "z");
    ScriptedBoundary boundary(home.home());
    // Root ignores permission bits; the boundary refuses as the system would.
    boundary.at("Library/Caches/org.example.tool/locked", [](const URL& url, Operation operation) {
        if (operation == Operation::enumerate) {
            throw CleanupAccessError(url, EACCES);
        }
    });
    boundary.at("Library/Logs/tool/a.log", [](const URL& url, Operation operation) {
        if (operation == Operation::metadata) {
            throw CleanupAccessError(url, EPERM);
        }
    });
    // The codes are errno values: 13 is EACCES and 1 is EPERM. The cache issue comes before the
    // log issue, so the order of the roots is checked along with the contents.
    EXPECT_EQ(home.prepare(boundary), "blocked:\n"
                                      "enumerate Library/Caches/org.example.tool/locked 13\n"
                                      "metadata Library/Logs/tool/a.log 1");
    EXPECT_GT(boundary.callsBelow("Library/Caches/org.example.tool/zeta"), 0) << "the rest is still walked";
    EXPECT_EQ(boundary.callsBelow("Library/Caches/org.example.tool/locked/inner"), 0);
}

TEST_F(CleanupServiceAccess, IssuesAndAnIncompleteTextTogetherAreBlocked) {
    AccessHome home(folder / "home");
    ScriptedBoundary boundary(home.home());
    // A CoreError is not an access refusal: it ends up as an incomplete text, not as an issue.
    // Here the text from the cache comes before the refusal in the logs, yet the outcome is
    // blocked and the text is dropped.
    boundary.at("Library/Caches/org.example.tool/blob",
                [](const URL&, Operation) { throw CoreError::unsafe("Файл изменился во время проверки"); });
    boundary.refuseBelow("Library/Logs/tool/a.log");
    EXPECT_EQ(home.prepare(boundary), "blocked:\nmetadata Library/Logs/tool/a.log 13");

    // Alone, the first such text is the reason, with the operation and the place.
    AccessHome other(folder / "other");
    ScriptedBoundary failing(other.home());
    failing.at("Library/Caches/org.example.tool/blob",
               [](const URL&, Operation) { throw CoreError::unsafe("Файл изменился во время проверки"); });
    failing.at("Library/Logs/tool/a.log",
               [](const URL&, Operation) { throw CoreError::unsafe("Второй текст"); });
    // Two texts are thrown and the cache's wins because that root is walked first. The place in
    // brackets is absolute, since render shortens issue paths but leaves a reason as it is.
    EXPECT_EQ(other.prepare(failing), "incomplete: Файл изменился во время проверки [metadata: " +
                                          (other / "Library/Caches/org.example.tool/blob") + "]");
}

TEST_F(CleanupServiceAccess, ARealRefusalIsFoundWithoutPrivileges) {
    AccessHome home(folder / "home");
    test::makeFolder(home / "Library/Caches/org.example.tool/locked");
    test::writeFile(home / "Library/Caches/org.example.tool/locked/inner", "i");
    // Ownership is handed over from the home down to the leaves. A root that belongs to another
    // owner is passed over without an issue, so a path left out here could turn the result into
    // ready instead of blocked.
    for (const char* path :
         {"", "/Library", "/Library/Caches", "/Library/Caches/org.example.tool",
          "/Library/Caches/org.example.tool/blob", "/Library/Caches/org.example.tool/locked",
          "/Library/Caches/org.example.tool/locked/inner", "/Library/Logs", "/Library/Logs/tool",
          "/Library/Logs/tool/a.log"}) {
        SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(home.home() + path));
    }
    // Its owner may change it but not read it: a folder a cleanup would empty, and
    // the listing the system refuses.
    ASSERT_EQ(::chmod((home / "Library/Caches/org.example.tool/locked").c_str(), 0300), 0);
    auto& service = home.rig().service;
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        const std::string result = render(service.prepareAccess(std::stop_token{}), home.home());
        // Mode 0300 leaves the owner write and search but not read, so the refusal comes at the
        // open itself, as openForMetadata, and not at enumerate as in the scripted test.
        const std::string expected = "blocked:\nopenForMetadata Library/Caches/org.example.tool/locked 13";
        return result == expected ? "" : "got \"" + result + "\"";
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(CleanupServiceAccess, RootsAndTargetsACleanupWouldNeverTouchArePassedOverSilently) {
    const test::SharedTestGroup groups;
    struct Case {
        std::string name;
        // Changes the home; returns the place below which every refusal would show.
        std::function<std::string(AccessHome&)> arrange;
        std::optional<std::string> deno = std::nullopt;
    };
    const std::vector<Case> cases = {
        {"another owner's root",
         [](AccessHome& home) {
             test::recordSkip(test::giveToOwner(home / "Library/Caches", test::nobodyID(), test::nobodyID()));
             return std::string("Library/Caches");
         }},
        {"a root a group shared with another user can change",
         [](AccessHome& home) {
             EXPECT_EQ(::chmod((home / "Library/Logs").c_str(), 0775), 0);
             test::recordSkip(test::giveSharedGroup(home / "Library/Logs"));
             return std::string("Library/Logs");
         }},
        {"an excluded root",
         [](AccessHome& home) {
             for (const char* path :
                  {"Library/Developer", "Library/Developer/Xcode", "Library/Developer/Xcode/DerivedData",
                   "Library/Developer/Xcode/DerivedData/App-abc"}) {
                 test::makeFolder(home / path);
             }
             home.rig().rules.set(
                 {test::rule(home / "Library/Developer/Xcode/DerivedData", ExclusionScope::clean)});
             return std::string("Library/Developer/Xcode/DerivedData");
         }},
        {"an excluded folder inside a target",
         [](AccessHome& home) {
             test::makeFolder(home / "Library/Caches/org.example.tool/kept");
             test::writeFile(home / "Library/Caches/org.example.tool/kept/inner", "i");
             home.rig().rules.set(
                 {test::rule(home / "Library/Caches/org.example.tool/kept", ExclusionScope::all)});
             // The folder's own entry is read to be recognised; nothing in it is.
             return std::string("Library/Caches/org.example.tool/kept/inner");
         }},
        {"a target the catalog keeps unread",
         [](AccessHome& home) {
             test::makeFolder(home / "Library/Caches/com.apple.homed");
             return std::string("Library/Caches/com.apple.homed");
         }},
        {"a target the catalog lists without reading",
         [](AccessHome& home) {
             test::makeFolder(home / "Library/Caches/com.apple.Music");
             return std::string("Library/Caches/com.apple.Music");
         }},
        {"a target that holds the Deno store",
         [](AccessHome& home) {
             // The store is a subfolder, yet the place returned is the whole target: the folder
             // that contains the store is passed over with everything in it, blob included.
             test::makeFolder(home / "Library/Caches/org.example.tool/deno");
             return std::string("Library/Caches/org.example.tool");
         },
         "Library/Caches/org.example.tool/deno"},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string base = folder / ("home" + std::to_string(index++));
        // The table gives the Deno folder relative to the home, whose path is first known here. It
        // has to reach the constructor, which fixes the configuration before arrange makes the
        // folder.
        AccessHome home(base, c.deno ? std::optional(base + "/" + *c.deno) : std::nullopt);
        const test::SkipCount skips;
        const std::string kept = c.arrange(home);
        if (skips.grew()) {
            continue;
        }
        ScriptedBoundary boundary(home.home());
        // One call at the kept place would be refused and turn ready into blocked. The call count
        // afterwards also catches a read whose refusal was swallowed.
        boundary.refuseBelow(kept);
        EXPECT_EQ(home.prepare(boundary), "ready") << c.name;
        EXPECT_EQ(boundary.callsBelow(kept), 0) << c.name;
    }
}

TEST_F(CleanupServiceAccess, TheDeadlineWinsOverWhatWasFound) {
    AccessHome home(folder / "home");
    auto& clock = home.rig().clock;
    ScriptedBoundary boundary(home.home());
    boundary.at("Library/Caches/org.example.tool", [&](const URL& url, Operation) {
        // One second past the 300 that the whole preparation may take. The refusal thrown right
        // after would be an issue as well, and the expected outcome shows that the timeout
        // outranks it.
        clock.advance(std::chrono::seconds(301));
        throw CleanupAccessError(url, EACCES);
    });
    EXPECT_EQ(home.prepare(boundary), "incomplete: " + timedOut);
    EXPECT_EQ(boundary.callsBelow("Library/Logs"), 0);
    EXPECT_EQ(home.progress.back().phase, Phase::finalizing);
}

TEST_F(CleanupServiceAccess, EveryWalkEndsAtTheSameInstantAsTheWhole) {
    AccessHome home(folder / "home");
    for (const char* name : {"b.log", "c.log", "d.log"}) {
        test::writeFile(home / (std::string("Library/Logs/tool/") + name), "x");
    }
    auto& clock = home.rig().clock;
    ScriptedBoundary boundary(home.home());
    bool advanced = false;
    boundary.at("Library/Caches/org.example.tool", [&](const URL&, Operation) {
        // The action runs for calls at the cache folder and below it. The flag lets the clock jump
        // once, so the cache walk ends at 200 seconds, within the limit.
        if (!advanced) {
            advanced = true;
            clock.advance(std::chrono::seconds(200));
        }
    });
    // The log folder's walk starts 200 seconds in; 150 more at its first entry pass the
    // overall deadline, though not the end of a fresh 300 seconds.
    bool late = false;
    const std::string logs = home / "Library/Logs/tool";
    boundary.at("Library/Logs/tool", [&](const URL& url, Operation) {
        if (!late && url.path() == logs) {
            late = true;
            clock.advance(std::chrono::seconds(150));
        }
    });
    // 200 + 150 = 350 seconds, over the overall 300. Had the log walk been given 300 seconds of
    // its own, 150 would be well inside and the preparation would not time out.
    EXPECT_EQ(home.prepare(boundary), "incomplete: " + timedOut);
    // Without this the counts below would also be zero if the log folder had not been reached at
    // all.
    ASSERT_TRUE(late);
    for (const char* name : {"a.log", "b.log", "c.log", "d.log"}) {
        EXPECT_EQ(boundary.callsBelow(std::string("Library/Logs/tool/") + name), 0) << name;
    }
}

TEST_F(CleanupServiceAccess, CancellationIsSeenAtTheNextRoot) {
    AccessHome home(folder / "home");
    std::stop_source stop;
    ScriptedBoundary boundary(home.home());
    // The stop arrives in the middle of the cache walk and the action itself throws nothing. The
    // outcome names the cancellation, and the log root that comes next sees no call.
    boundary.at("Library/Caches/org.example.tool/blob", [&](const URL&, Operation) { stop.request_stop(); });
    EXPECT_EQ(home.prepare(boundary, stop.get_token()), "incomplete: Проверка отменена");
    EXPECT_EQ(boundary.callsBelow("Library/Logs"), 0);

    // Stopped before it starts: nothing is walked and nothing reported.
    AccessHome other(folder / "other");
    std::stop_source stopped;
    stopped.request_stop();
    ScriptedBoundary untouched(other.home());
    EXPECT_EQ(other.prepare(untouched, stopped.get_token()), "incomplete: Проверка отменена");
    EXPECT_EQ(untouched.calls, std::vector<std::string>{});
    EXPECT_EQ(other.progress.size(), 0u);
}

TEST_F(CleanupServiceAccess, AnUnreadableExclusionFileEndsThePreparationWithTheStoresText) {
    AccessHome home(folder / "home");
    home.rig().rules.fail("Не удалось прочитать список исключений");
    ScriptedBoundary boundary(home.home());
    EXPECT_EQ(home.prepare(boundary), "incomplete: Не удалось прочитать список исключений");
    EXPECT_EQ(boundary.calls, std::vector<std::string>{});
    ASSERT_EQ(home.progress.size(), 2u) << "the start and the finish only";
    EXPECT_EQ(home.progress[0].phase, Phase::preparingAccess);
    EXPECT_EQ(home.progress[1].phase, Phase::finalizing);

    // The shared store over a file it cannot read: a folder in the file's place.
    AccessHome real(folder / "real");
    const auto configuration = test::catalogConfiguration(real.home());
    const auto store = std::make_shared<ExclusionStore>(configuration.libraryURL());
    test::makeFolder(real / "Library/Application Support");
    test::makeFolder(real / "Library/Application Support/Sorvel");
    test::makeFolder(store->fileURL().path());
    std::string storeText;
    try {
        // Asked first on its own for the wording, so the test need not repeat the store's text. If
        // load did not throw, storeText would stay empty and the assertion after it would end the
        // test.
        store->load();
    } catch (const std::exception& error) {
        storeText = error.what();
    }
    ASSERT_FALSE(storeText.empty());
    CleanupService service(configuration, std::make_shared<test::ScriptedActivityChecker>(), store);
    EXPECT_EQ(render(service.prepareAccess(std::stop_token{}), real.home()), "incomplete: " + storeText);
}

TEST_F(CleanupServiceAccess, OfTwoRootsThatCannotBeListedTheFirstIsNamed) {
    // With a limit of 2, both roots hold too many entries: Library/Caches has org.example.tool,
    // one and two, and Library/Logs has tool, one and two. The reason names the cache root, which
    // comes first.
    AccessHome home(folder / "home", std::nullopt, 2);
    for (const char* path :
         {"Library/Caches/one", "Library/Caches/two", "Library/Logs/one", "Library/Logs/two"}) {
        test::makeFolder(home / path);
    }
    ScriptedBoundary boundary(home.home());
    EXPECT_EQ(home.prepare(boundary),
              "incomplete: Превышен лимит количества проверяемых объектов [discovery: " +
                  (home / "Library/Caches") + "]");
}

TEST_F(CleanupServiceAccess, RunsBesideAGatedOperation) {
    AccessHome home(folder / "home");
    // The ticket is kept alive through the preparation. The ready outcome together with the
    // unchanged operation ID shows that prepareAccess neither waits for the running operation nor
    // takes its place.
    const auto ticket = CleanupServiceTesting::beginOperation(home.rig().service);
    ASSERT_TRUE(ticket.has_value());
    ScriptedBoundary boundary(home.home());
    EXPECT_EQ(home.prepare(boundary), "ready");
    EXPECT_EQ(CleanupServiceTesting::operationID(home.rig().service), ticket->id());
}

} // namespace
} // namespace sorvel::cleanup_service_access_test
