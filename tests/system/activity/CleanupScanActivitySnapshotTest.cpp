/*
 * Checks how a snapshot of machine evidence (running applications, processes, build tools, open
 * files) answers whether a path or an application is in use. The first group fills the snapshot's
 * fields by hand, the second lets the activity service collect them from scripted command output,
 * and the last test runs the machine's real programs. Evidence is gathered once and questions are
 * answered from it afterwards, so each answer depends on what was recorded before the question. A
 * recurring rule is that an absent optional means "could not be read" and yields unknown, while an
 * empty list means "read, nothing found" and can support inactive.
 */
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <platform/UniqueFd.hpp>
#include <support/BundleFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/HoldingChild.hpp>
#include <system/TestProcesses.hpp>
#include <system/activity/CleanupHandleParsing.hpp>
#include <system/activity/CleanupScanActivitySnapshot.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/commands/ProcessListCommands.hpp>

namespace sorvel::cleanup_scan_activity_snapshot_test {
namespace {

using State = CleanupProbeState;
using Observation = CleanupHandleObservation;
using Failure = CleanupHandleProbeFailure;
using Producer = CleanupCacheProducer;
using test::handleFields;
using test::listing;

// The machine's open-file listing, which leaves out this test program's own process.
std::vector<std::string> machineListing() {
    // The scripted runner is keyed by its arguments, so this list has to match what the service
    // passes, in content and order. In lsof's -p option a leading "^" excludes a process: for pid
    // 1234 the last argument is "^1234". The 0 after -F ends each output field with a NUL instead
    // of a newline.
    return {"+w", "-n", "-P", "-F0pfntDi", "-p", "^" + std::to_string(::getpid())};
}

// Shared by the bundle's Info.plist and the questions asked about it; the owner is recognised only
// while the two agree.
const std::string identifier = "com.example.owner";

// Starts every test from evidence that was read and shows nothing in use. Tests then change single
// fields, so a different answer can be traced to that one change.
class SnapshotAnswersTest : public ::testing::Test {
protected:
    SnapshotAnswersTest() {
        test::makeFolder(folder / "Apps");
        bundle = folder / "Apps/Owner.app";
        test::makeBundle(bundle, test::xmlPlist({{"CFBundleIdentifier", identifier}}));
        test::makeFolder(folder / "Cache");
        test::writeFile(folder / "Cache/held");
        test::writeFile(folder / "file");
        // Empty but present: the list was read and nobody runs. Leaving the optional unset would
        // turn the inactive answers below into unknown.
        snapshot.runningApplications = std::vector<CleanupRunningApplication>{};
        snapshot.ownerCommands = std::vector<std::string>{"/usr/bin/bash"};
        snapshot.handlePaths = std::vector<std::string>{};
    }

    URL at(const std::string& relative) const { return URL::fileURL(folder / relative); }
    // Recorded handle paths are kept in the form handlePathForm gives, so a raw folder path put
    // into the snapshot might not compare equal to the one derived from a question.
    std::string held() const { return CleanupProbeParsing::handlePathForm(folder / "Cache/held"); }

    test::TemporaryFolder folder;
    std::string bundle;
    CleanupScanActivitySnapshot snapshot;
};

// Walks one snapshot through a sequence of states, so the order of the steps matters: the
// application pushed in the middle is still there until the list is reset.
TEST_F(SnapshotAnswersTest, CacheActivity) {
    EXPECT_EQ(snapshot.cacheActivity(at("Cache"), std::nullopt), State::inactive());
    EXPECT_EQ(snapshot.cacheActivity(at("missing"), std::nullopt),
              State::unknown("Путь кэша не прошёл безопасную проверку"))
        << "the path is inspected even without an identifier";
    EXPECT_EQ(snapshot.cacheActivity(at("Cache"), identifier), State::inactive());
    snapshot.runningApplications->push_back({identifier, std::nullopt});
    EXPECT_EQ(snapshot.cacheActivity(at("Cache"), identifier), State::active());
    // The same question was active a step earlier. Dropping the list turns it into unknown, not
    // inactive.
    snapshot.runningApplications.reset();
    EXPECT_EQ(snapshot.cacheActivity(at("Cache"), identifier),
              State::unknown("Проверка использования кэша недоступна"))
        << "an unread list of applications is no proof that the owner is gone";
    // Without an identifier there is no owner to look for, so the unread list no longer affects
    // the answer.
    EXPECT_EQ(snapshot.cacheActivity(at("Cache"), std::nullopt), State::inactive());
}

TEST_F(SnapshotAnswersTest, ProducerActivity) {
    // Only two producers are recorded. Asking about go, which has no entry in the map, must give
    // unknown instead of falling back to inactive.
    snapshot.producerStates = {{Producer::npm, State::active()}, {Producer::pip, State::inactive()}};
    EXPECT_EQ(snapshot.producerActivity(at("Cache"), Producer::npm), State::active());
    EXPECT_EQ(snapshot.producerActivity(at("Cache"), Producer::pip), State::inactive());
    EXPECT_EQ(snapshot.producerActivity(at("Cache"), Producer::go),
              State::unknown("Проверка процессов сборки недоступна"));
    // npm is recorded as active, yet the answer is unknown with a reason about the folder: the
    // path is checked before the recorded state is used. A regular file and a missing path give
    // different reasons.
    EXPECT_EQ(snapshot.producerActivity(at("file"), Producer::npm),
              State::unknown("Каталог кэша не подтверждён"));
    EXPECT_EQ(snapshot.producerActivity(at("missing"), Producer::npm),
              State::unknown("Каталог кэша не прошёл безопасную проверку"));
}

TEST_F(SnapshotAnswersTest, OwnerActivityTable) {
    const URL application = URL::fileURL(bundle);
    // The same bundle written with ".", "x/.." and a trailing slash. Folder x is never created, so
    // the match has to come from normalising the spelling and cannot rely on x existing.
    const URL respelled = URL::fileURL(folder / "Apps/./x/../Owner.app/");
    const std::string inside = bundle + "/Contents/MacOS/owner";
    const State incomplete = State::unknown("Инвентаризация владельца неполная");
    // An unset commands field means the process listing failed; an unset applicationURL means the
    // caller does not know where the bundle is.
    struct Case {
        const char* name;
        std::vector<CleanupRunningApplication> running;
        std::optional<std::vector<std::string>> commands;
        std::optional<URL> applicationURL;
        State expected;
    };
    // Positive evidence is enough by itself: a running identifier gives active even with no
    // process list and no URL. Inactive needs a readable bundle and a complete list, so a single
    // "-" (an executable that could not be seen) turns it into unknown, unless another entry
    // already lies inside the bundle. The sibling row guards against plain prefix matching:
    // "Owner.app2/Contents/MacOS/owner" begins with "Owner.app" but belongs to another bundle.
    const std::vector<Case> cases{
        {"identifier runs", {{identifier, std::nullopt}}, std::nullopt, std::nullopt, State::active()},
        {"bundle URL without identifier",
         {{std::nullopt, respelled}},
         std::nullopt,
         application,
         State::active()},
        {"process inside the bundle",
         {},
         std::vector<std::string>{"/usr/bin/bash", inside},
         application,
         State::active()},
        {"sibling bundle",
         {},
         std::vector<std::string>{bundle + "2/Contents/MacOS/owner"},
         application,
         State::inactive()},
        {"bundle folder itself", {}, std::vector<std::string>{bundle}, application, State::inactive()},
        {"nothing runs",
         {{"com.example.other", std::nullopt}},
         std::vector<std::string>{"/usr/bin/bash"},
         application,
         State::inactive()},
        {"an unseen executable", {}, std::vector<std::string>{"/usr/bin/bash", "-"}, application, incomplete},
        {"an unseen one beside the owner",
         {},
         std::vector<std::string>{"-", inside},
         application,
         State::active()},
        {"listing failed", {}, std::nullopt, application, incomplete},
        {"no application URL", {}, std::vector<std::string>{inside}, std::nullopt, incomplete},
        {"no bundle there",
         {},
         std::vector<std::string>{"/usr/bin/bash"},
         at("Apps/Missing.app"),
         State::unknown("Владелец не подтверждён")},
    };
    // Each row overwrites both evidence fields, so nothing carries over from the row before.
    for (const Case& c : cases) {
        snapshot.runningApplications = c.running;
        snapshot.ownerCommands = c.commands;
        EXPECT_EQ(snapshot.ownerActivity(identifier, c.applicationURL), c.expected) << c.name;
    }

    // The process list does contain a program inside the bundle, but the unread application list
    // still makes the answer incomplete. Here the missing part takes precedence over the positive
    // one.
    snapshot.runningApplications.reset();
    snapshot.ownerCommands = std::vector<std::string>{inside};
    EXPECT_EQ(snapshot.ownerActivity(identifier, application), incomplete)
        << "an unread list of applications may hold the owner";
}

// The bundle is proved before and after the evidence is weighed, and the betweenOwnerProofs hook
// runs between the two. That lets the test change the bundle at exactly that moment without racing
// a second thread.
TEST_F(SnapshotAnswersTest, AnOwnerSwappedBetweenTheProofsIsDoubt) {
    const URL application = URL::fileURL(bundle);
    snapshot.ownerCommands = std::vector<std::string>{"/usr/bin/bash"};
    // The replacement keeps the same identifier and only adds a name, so comparing identifiers
    // alone would miss the swap.
    snapshot.betweenOwnerProofs = [&] {
        test::writeFile(bundle + "/Contents/Info.plist",
                        test::xmlPlist({{"CFBundleIdentifier", identifier}, {"CFBundleName", "Other"}}));
    };
    EXPECT_EQ(snapshot.ownerActivity(identifier, application),
              State::unknown("Владелец изменился во время проверки"));
    // The previous question left a valid, altered plist behind, so the first proof passes here and
    // only the second one fails. An unreadable bundle is reported as unconfirmed, not as changed.
    snapshot.betweenOwnerProofs = [&] {
        test::writeFile(bundle + "/Contents/Info.plist", "not a list");
    };
    EXPECT_EQ(snapshot.ownerActivity(identifier, application), State::unknown("Владелец не подтверждён"));
}

TEST_F(SnapshotAnswersTest, OpenHandleTable) {
    const std::string unresolved = "Система не смогла определить путь открытого vnode-дескриптора";
    // paths is the complete inventory, failure tells why there is none, and positive holds what
    // was seen before the inventory stopped.
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> paths;
        std::optional<Failure> failure;
        std::vector<std::string> positive;
        std::string asked;
        Observation expected;
    };
    // A question is active when a recorded path equals the asked one or lies beneath it:
    // "Cache/held" makes both "Cache" and "Cache/held" active, and leaves "file" inactive. After a
    // failure the partial paths can still prove use, so "Cache" stays active, but they cannot
    // prove idleness, so "file" gets the failure's reason. With neither inventory nor failure the
    // reason is a generic one.
    const std::vector<Case> cases{
        {"held under the folder",
         std::vector<std::string>{held()},
         std::nullopt,
         {},
         "Cache",
         Observation::active()},
        {"held file itself",
         std::vector<std::string>{held()},
         std::nullopt,
         {},
         "Cache/held",
         Observation::active()},
        {"complete and idle",
         std::vector<std::string>{held()},
         std::nullopt,
         {},
         "file",
         Observation::inactive()},
        {"path fails inspection",
         std::vector<std::string>{},
         std::nullopt,
         {},
         "missing",
         Observation::unavailable("Путь открытых файлов не прошёл безопасную проверку")},
        {"stopped inventory saw it",
         std::nullopt,
         Failure::unresolvedVnode(),
         {held()},
         "Cache",
         Observation::active()},
        {"stopped at an unresolved vnode",
         std::nullopt,
         Failure::unresolvedVnode(),
         {held()},
         "file",
         Observation::unresolvedVnode(unresolved)},
        {"timed out",
         std::nullopt,
         Failure::timeout(),
         {},
         "file",
         Observation::unavailable("Проверка открытых файлов превысила время ожидания")},
        {"no inventory and no failure",
         std::nullopt,
         std::nullopt,
         {},
         "file",
         Observation::unavailable("Проверка открытых файлов недоступна или неполная")},
    };
    for (const Case& c : cases) {
        snapshot.handlePaths = c.paths;
        snapshot.handleFailure = c.failure;
        snapshot.positiveHandlePaths = c.positive;
        EXPECT_EQ(snapshot.openHandleObservation(at(c.asked)), c.expected) << c.name;
        // openHandles gives the same finding as a plain state, and the reason has to survive that
        // conversion in every row.
        const State state = snapshot.openHandles(at(c.asked));
        EXPECT_EQ(state.reason, c.expected.reason) << c.name;
    }
    // The observation has a separate kind for an unresolved vnode; the plain state folds it into
    // unknown and keeps the text.
    snapshot.handlePaths.reset();
    snapshot.handleFailure = Failure::unresolvedVnode();
    EXPECT_EQ(snapshot.openHandles(at("file")), State::unknown(unresolved));
}

// The fixture's evidence is complete and idle, yet these three questions still answer unknown: the
// snapshot offers no proof for them.
TEST_F(SnapshotAnswersTest, ManualAndProvenanceQuestionsKeepTheDefaults) {
    EXPECT_EQ(snapshot.manualActivity(at("Cache"), ExclusionScope::disk),
              State::unknown("Проверка использования недоступна"));
    EXPECT_EQ(snapshot.projectProvenance(at("Cache")),
              State::unknown("Принадлежность артефакта не подтверждена"));
    EXPECT_EQ(snapshot.worktreeArtifactProvenance(at("Cache")),
              State::unknown("Принадлежность артефакта рабочей копии не подтверждена"));
}

// Collection over scripted programs.
class SnapshotCollectionTest : public ::testing::Test {
protected:
    // Cache/held is the file the scripted listings report as open; idle is never listed. Other.app
    // names no executable in its plist, which matters when an unreadable process has to be ruled
    // out.
    SnapshotCollectionTest() {
        test::makeFolder(folder / "Cache");
        test::writeFile(folder / "Cache/held");
        test::writeFile(folder / "idle");
        test::makeBundle(folder / "Other.app", test::xmlPlist({{"CFBundleIdentifier", "com.example.other"}}));
    }

    // The service is local, so the returned snapshot outlives it and has to answer from what it
    // collected. The cast gives null if the service returns another kind of checker, which is why
    // each test asserts the result first. The default token never requests a stop.
    std::shared_ptr<CleanupScanActivitySnapshot> collect(std::stop_token stop = {}) {
        MacCleanupActivityService service(test::borrowedRunner(runner), nullptr, applications,
                                          CleanupHandleCollaborators{nullptr, vnode, visibility, {}});
        auto checker = service.operationActivitySnapshot(std::move(stop));
        return std::dynamic_pointer_cast<CleanupScanActivitySnapshot>(checker);
    }

    test::TemporaryFolder folder;
    test::ScriptedRunner runner{{}};
    // Held by the fixture as well as the service, so a test can script the collaborators before
    // collecting and read their counters afterwards.
    std::shared_ptr<test::FixedApplications> applications = std::make_shared<test::FixedApplications>();
    std::shared_ptr<test::FixedVisibility> visibility = std::make_shared<test::FixedVisibility>();
    std::shared_ptr<test::ScriptedVnodeVerifier> vnode =
        std::make_shared<test::ScriptedVnodeVerifier>(test::sameProcess);
};

TEST_F(SnapshotCollectionTest, GathersEachKindOfEvidenceOnce) {
    // Only the first entry reaches the snapshot; the one flagged true is dropped.
    applications->applications = {{false, identifier, std::nullopt},
                                  {true, "com.example.ended", std::nullopt}};
    // Neither sleep nor cat is a build tool, so the census is complete and npm reads as inactive.
    runner.answer(ProcessListCommands::census().arguments, {listing("10 sleep\n11 cat\n")});
    // This test program stands for a process of the user whose executable cannot be
    // read: the listing shows "-" for it, and /proc still gives its names.
    const std::string self = std::to_string(::getpid());
    // Three rows with three outcomes: pid 10 has a readable path and becomes an owner command,
    // this program is recorded as unreadable, and 4194303 stands for a process that ended after
    // being listed, so its "-" is dropped and does not count as doubt.
    runner.answer(ProcessListCommands::snapshot().arguments,
                  {listing("10 /usr/bin/bash\n" + self + " -\n4194303 -\n")});
    // lsof prints this line in its help when it is built to let every user list all files. Each
    // collecting test scripts it, since the service asks for the help text too.
    runner.answer({"-h"}, {listing("lsof\n Anyone can list all files\n")});
    // In lsof's field output "p10" opens the section of process 10, and "f3", "tREG" and "n" plus
    // the path describe its descriptor 3 as a regular file with that name.
    runner.answer(machineListing(), {listing(handleFields({"p10", "f3|tREG|n" + folder / "Cache/held"}))});

    const auto snapshot = collect();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->runningApplications,
              (std::vector<CleanupRunningApplication>{{identifier, std::nullopt}}));
    // Each producer gets an entry even when none runs, so a later lookup does not mistake a
    // missing entry for an unread census.
    EXPECT_EQ(snapshot->producerStates.size(), EnumCases<Producer>::all.size());
    EXPECT_EQ(snapshot->producerStates.at(Producer::npm), State::inactive());
    EXPECT_EQ(snapshot->ownerCommands, (std::vector<std::string>{"/usr/bin/bash"}))
        << "a process that is gone runs nothing";
    ASSERT_EQ(snapshot->unreadableProcesses.size(), 1U);
    EXPECT_EQ(snapshot->unreadableProcesses.front().pid, ::getpid());
    EXPECT_EQ(snapshot->handlePaths,
              (std::vector<std::string>{CleanupProbeParsing::handlePathForm(folder / "Cache/held")}));
    EXPECT_FALSE(snapshot->handleFailure);
    EXPECT_EQ(applications->readCount, 1);

    // Counted after collection, so the comparison at the end shows whether any of the questions in
    // between started a program.
    const std::size_t runs = runner.runs.size();
    EXPECT_EQ(snapshot->openHandles(URL::fileURL(folder / "Cache")), State::active());
    EXPECT_EQ(snapshot->openHandles(URL::fileURL(folder / "idle")), State::inactive());
    EXPECT_EQ(snapshot->producerActivity(URL::fileURL(folder / "Cache"), Producer::npm), State::inactive());
    EXPECT_EQ(snapshot->cacheActivity(URL::fileURL(folder / "Cache"), identifier), State::active());
    // Taken from the snapshot because the test program's name depends on how it was built; the
    // reason text consists of that name and the pid.
    const std::string name = snapshot->unreadableProcesses.front().commandName;
    EXPECT_EQ(snapshot->ownerActivity("com.example.other", URL::fileURL(folder / "Other.app")),
              State::unknown("Не удалось проверить процесс " + name + " (" + self + ")"))
        << "a bundle that names no executable may be what the unreadable process runs";
    EXPECT_EQ(runner.runs.size(), runs) << "answers start no program";
    EXPECT_EQ(applications->readCount, 1);
}

// Every source fails in a different way: an exception, a time-out, a non-zero status and an output
// limit. Collection must still return a snapshot, with each failure confined to its own field.
TEST_F(SnapshotCollectionTest, EveryFailureLeavesItsPartMissing) {
    applications->duringRead = [] {
        throw std::runtime_error("no list");
    };
    runner.answer(ProcessListCommands::census().arguments, {WorkspaceCommandError::timedOut()});
    // The output itself is well formed; only the status of 1 makes it unusable.
    runner.answer(ProcessListCommands::snapshot().arguments, {listing("10 /usr/bin/bash\n", 1)});
    runner.answer({"-h"}, {listing("lsof\n Anyone can list all files\n")});
    runner.answer(machineListing(), {WorkspaceCommandError::outputLimit()});

    const auto snapshot = collect();
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->runningApplications);
    EXPECT_EQ(snapshot->producerStates.at(Producer::npm),
              State::unknown("Инвентаризация процессов неполная"));
    EXPECT_FALSE(snapshot->ownerCommands) << "a non-zero status is a refused listing";
    EXPECT_FALSE(snapshot->handlePaths);
    ASSERT_TRUE(snapshot->handleFailure);
    EXPECT_EQ(snapshot->handleFailure->kind(), Failure::Kind::outputLimit);
    EXPECT_EQ(snapshot->openHandles(URL::fileURL(folder / "idle")),
              State::unknown("Инвентаризация открытых файлов превысила допустимый объём"));
    // No Owner.app exists in this fixture, yet the reason is the incomplete inventory and not an
    // unconfirmed owner: missing evidence is reported ahead of a missing bundle.
    EXPECT_EQ(snapshot->ownerActivity(identifier, URL::fileURL(folder / "Owner.app")),
              State::unknown("Инвентаризация владельца неполная"));
}

// Descriptor 3 is readable, but descriptor 5 has no type and no usable path, so the listing cannot
// count as complete.
TEST_F(SnapshotCollectionTest, APartialInventoryKeepsWhatItSaw) {
    runner.answer({"-h"}, {listing("lsof\n Anyone can list all files\n")});
    runner.answer(machineListing(),
                  {listing(handleFields({"p10", "f3|tREG|n" + folder / "Cache/held", "f5|n(revoked)"}))});
    // A listing of process 10 alone returns the same unresolved descriptor, so asking again more
    // narrowly does not clear the doubt.
    runner.answer({"+w", "-n", "-P", "-F0pfntDi", "-p", "10"},
                  {listing(handleFields({"p10", "f3|tREG|n" + folder / "Cache/held", "f5|n(revoked)"}))});
    const auto snapshot = collect();
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(snapshot->handlePaths);
    ASSERT_TRUE(snapshot->handleFailure);
    EXPECT_FALSE(snapshot->positiveHandlePaths.empty());
    EXPECT_EQ(snapshot->openHandles(URL::fileURL(folder / "Cache")), State::active());
    // Only "not inactive" is required here; the exact reason is left open.
    EXPECT_NE(snapshot->openHandles(URL::fileURL(folder / "idle")), State::inactive());
}

// The stop is requested before collection begins. A cancelled collection must still produce a
// snapshot whose answers are unknown, since an empty result would otherwise look like an idle
// machine.
TEST_F(SnapshotCollectionTest, AStoppedCollectionIsDoubtThroughout) {
    std::stop_source source;
    source.request_stop();
    runner.answer({"-h"}, {listing("lsof\n Anyone can list all files\n")});
    const auto snapshot = collect(source.get_token());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->openHandles(URL::fileURL(folder / "idle")),
              State::unknown("Проверка открытых файлов отменена"));
    for (const auto& [producer, state] : snapshot->producerStates) {
        EXPECT_EQ(state.kind, State::Kind::unknown) << static_cast<int>(producer);
    }
}

// Runs the real process and open-file listers over the test process and `pids` only,
// so that what other programs on the machine do (a time-out while hundreds of test
// processes come and go, a name the strict parser refuses) cannot change what is
// asserted about the processes the test started.
class OwnProcessesRunner final : public WorkspaceCommandRunning {
public:
    // The set is copied into m_handles before being moved into m_pids. Members are initialised in
    // the order they are declared, so m_handles has to stay declared above m_pids; the other way
    // round it would receive a moved-from set.
    explicit OwnProcessesRunner(std::set<pid_t> pids) : m_handles(pids), m_pids(std::move(pids)) {
        // Added to the process selection only; the open-file filter keeps the set it was given,
        // without this program.
        m_pids.insert(::getpid());
    }

    // Separates the two tools by executable: ps gets a rewritten selection, and anything else is
    // passed unchanged to the filtering runner.
    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        if (executable.path() != "/bin/ps") {
            WorkspaceCommandResult result =
                m_handles.run(executable, arguments, timeout, outputLimit, std::move(stop));
            // Only real listings start with "+w", so the help query stays out of the log. The
            // emptiness check has to come first, because front() on an empty vector is undefined.
            if (!arguments.empty() && arguments.front() == "+w") {
                const std::lock_guard lock(m_mutex);
                m_listings += printable(arguments, result);
            }
            return result;
        }
        // The columns stay; the selection of every user process becomes these.
        const auto columns = std::ranges::find(arguments, "-o");
        // Builds ps's comma-separated pid list: for 12, 30 and 45 it becomes "12,30,45", with no
        // leading comma because the first pass adds none.
        std::string selected;
        for (const pid_t pid : m_pids) {
            selected += (selected.empty() ? "" : ",") + std::to_string(pid);
        }
        std::vector<std::string> own{"-ww", "-p", selected};
        // Keeps everything from "-o" onwards, so the caller's parser still gets the columns it
        // expects. Were there no "-o", the search would yield the end and nothing would be
        // appended.
        own.insert(own.end(), columns, arguments.end());
        return m_ps.run(executable, own, timeout, outputLimit, std::move(stop));
    }

    // What the open-file lister printed for the test's processes, readable in a log.
    std::string listings() const {
        const std::lock_guard lock(m_mutex);
        return m_listings;
    }

private:
    static std::string printable(const std::vector<std::string>& arguments,
                                 const WorkspaceCommandResult& result) {
        std::string text = "lsof";
        for (const std::string& argument : arguments) {
            text += " " + argument;
        }
        text += " -> status " + std::to_string(result.status) + "\n";
        for (const char character : result.output) {
            // The listing separates its fields with NUL characters, which would be unreadable in a
            // failure message.
            text += character == '\0' ? ' ' : character;
        }
        return text + "\n";
    }

    test::HandleFilteringRunner m_handles;
    WorkspaceCommandRunner m_ps;
    std::set<pid_t> m_pids;
    // Mutable so that the const listings() can lock it; it guards m_listings, which run() appends
    // to.
    mutable std::mutex m_mutex;
    std::string m_listings;
};

// The real programs of this machine: what the test started is seen through its own
// processes' listings, and over the whole machine a held file or a running owner
// never reads as idle, whatever else runs beside.
TEST(SnapshotOfThisMachine, SeesAHeldFileAndARunningOwner) {
    test::TemporaryFolder folder;
    // Owner.app where its program may run.
    const test::ProgramFolder programs;
    // Skips the test where no folder is available from which a program may be run.
    SORVEL_SKIP_IF_REFUSED(programs.refusal());
    test::makeFolder(programs / "Apps");
    const std::string bundle = programs / "Apps/Owner.app";
    test::makeBundle(bundle, test::xmlPlist({{"CFBundleIdentifier", identifier}}));
    test::makeFolder(bundle + "/Contents/MacOS");
    const std::string executable = bundle + "/Contents/MacOS/owner";
    test::installProgram(executable, "/bin/sleep");
    test::TestProcess owner(executable, {"owner", "30"}, test::TestProcess::Mode::running);
    // Until the child has replaced itself with the new program, it still shows this test's
    // executable, and a listing taken too early would miss the owner.
    ASSERT_TRUE(owner.waitForExecutable(executable));
    test::writeFile(folder / "held");
    const std::string heldPath = folder / "held";
    // The lambda opens the file in the child, so the descriptor belongs to a process other than
    // this one, which the listing leaves out.
    test::HoldingChild holder([&] { return ::open(heldPath.c_str(), O_RDONLY) >= 0; });
    ASSERT_FALSE(holder.refused());
    // This program's own descriptor is no use of the file.
    test::writeFile(folder / "own");
    // Opened after the owner and the holder were started, so neither inherited a copy. O_CLOEXEC
    // keeps it out of the programs launched later; otherwise the lister itself would hold the file
    // under a pid that is not excluded.
    const UniqueFd own(::open((folder / "own").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(own.valid());
    test::writeFile(folder / "idle");

    // The service goes out of scope on return, so the questions below are answered from the
    // snapshot alone.
    const auto snapshotOver = [](std::shared_ptr<WorkspaceCommandRunning> runner) {
        MacCleanupActivityService service(std::move(runner), nullptr,
                                          std::make_shared<test::FixedApplications>());
        return std::dynamic_pointer_cast<CleanupScanActivitySnapshot>(service.scanActivitySnapshot());
    };

    // Narrowed to the processes started here, so exact answers can be asserted, including inactive
    // ones.
    const auto runner = std::make_shared<OwnProcessesRunner>(std::set<pid_t>{owner.pid(), holder.pid()});
    const auto mine = snapshotOver(runner);
    ASSERT_TRUE(mine);
    ASSERT_TRUE(mine->ownerCommands) << "ps runs here";
    EXPECT_EQ(mine->producerStates.size(), EnumCases<Producer>::all.size());
    EXPECT_EQ(mine->ownerActivity(identifier, URL::fileURL(bundle)), State::active());
    EXPECT_EQ(mine->openHandles(URL::fileURL(folder / "held")), State::active()) << runner->listings();
    EXPECT_EQ(mine->openHandles(URL::fileURL(folder / "own")), State::inactive()) << runner->listings();
    EXPECT_EQ(mine->openHandles(URL::fileURL(folder / "idle")), State::inactive());

    // Unfiltered this time, so unrelated programs may leave either inventory incomplete. The
    // unconditional checks therefore only forbid inactive for things known to be in use; exact
    // answers are required only when the matching inventory is present.
    const auto whole = snapshotOver(std::make_shared<WorkspaceCommandRunner>());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->producerStates.size(), EnumCases<Producer>::all.size());
    EXPECT_NE(whole->ownerActivity(identifier, URL::fileURL(bundle)).kind, State::Kind::inactive);
    EXPECT_NE(whole->openHandles(URL::fileURL(folder / "held")).kind, State::Kind::inactive);
    if (whole->ownerCommands) {
        EXPECT_EQ(whole->ownerActivity(identifier, URL::fileURL(bundle)), State::active())
            << "a listing of the whole machine holds the owner";
    }
    if (whole->handlePaths) {
        EXPECT_EQ(whole->openHandles(URL::fileURL(folder / "held")), State::active())
            << "a complete inventory holds the file";
        EXPECT_EQ(whole->openHandles(URL::fileURL(folder / "own")), State::inactive())
            << "and leaves out this program's own descriptors";
    }
}

} // namespace
} // namespace sorvel::cleanup_scan_activity_snapshot_test
