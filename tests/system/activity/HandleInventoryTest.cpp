/*
 * Runs the open-file inventory of the cleanup activity service against scripted lister output and
 * checks the paths, the failure and the number of lister runs each script leads to. The fixture's
 * service() builds a new runner and a new service around the fakes. inventory() then turns a
 * return value or a thrown failure into an Outcome, while observe() and stateOf() ask about a
 * single path. A test that replaces a fake does so before service(), which hands the pointers
 * over, and sets a runner hook after it, because service() replaces the runner. The later tests
 * use real folders, sockets and modes, and skip what the machine will not let them set up.
 */
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupFakeClock.hpp>
#include <platform/UnixSocketDiagnostics.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/UnixSocket.hpp>
#include <system/ActivityFakes.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel::handle_inventory_test {
namespace {

using Failure = CleanupHandleProbeFailure;
using Stage = CleanupHandleProbeFailure::DescriptorStage;
using Observation = CleanupHandleObservation;
using Step = test::ScriptedRunner::Step;
using test::handleFields;
using test::listing;
using namespace std::chrono_literals;

// The folder above `path` that keeps everything below it from other users: the
// user's own, searchable by neither its group nor others (a private TMPDIR); or nothing.
std::optional<std::string> privateFolderAbove(const std::string& path) {
    // The search begins at the parent, so the mode of `path` itself plays no part. For "/tmp/abc"
    // it looks at "/tmp" and then at "/".
    for (std::filesystem::path above = std::filesystem::path(path).parent_path();;
         above = above.parent_path()) {
        struct stat status {};
        // A folder that cannot be examined is passed over like one that is not private. Both
        // search bits have to be clear: 0700 and 0744 count as private, 0711 does not, since
        // others can still pass through it to a name they know.
        if (::stat(above.c_str(), &status) == 0 && status.st_uid == ::getuid() &&
            (status.st_mode & (S_IXGRP | S_IXOTH)) == 0) {
            return above.string();
        }
        // The root is its own parent, so without this exit the loop would never end. The test
        // stands after the mode check, so the root is examined too.
        if (above == above.root_path()) {
            return std::nullopt;
        }
    }
}

// The answer to the capability run that the successful scripts start with. The service remembers a
// passed probe, so a script needs it once per service and not once per call.
const Step probe = listing("lsof 4.95.0\n Anyone can list all files; /dev warnings disabled\n");
// The same run, but with the sentence that makes the service refuse: it ends in
// Failure::capability() before any full listing is asked for.
const Step restricted = listing("lsof 4.95.0\n Only root can list all files\n");

// Wraps the fixture's runner in a shared pointer whose deleter does nothing, because the fixture
// goes on owning it and reads its recorded runs. The runner must therefore live as long as the
// service makes calls.
std::shared_ptr<WorkspaceCommandRunning> borrowed(WorkspaceCommandRunning& runner) {
    return {&runner, [](WorkspaceCommandRunning*) {
            }};
}

// What one call of the inventory ended with.
struct Outcome {
    // Filled for a full and for a partial inventory; a plain failure leaves it empty.
    std::vector<std::string> paths;
    // Nothing for a complete inventory. A partial one sets it too, so a failure alone does not
    // mean that no paths were seen.
    std::optional<Failure> failure;
    // True only when the service threw its partial inventory, which carries the paths as well as
    // the reason.
    bool partial = false;
    // The processes that are the only gap of a partial inventory.
    std::size_t unread = 0;
};

// Holds the fakes, two real folders and the service under test. The runner is declared before the
// service, so the service is destroyed first and its borrowed pointer does not outlive the runner
// at teardown.
class HandleInventoryTest : public ::testing::Test {
public:
    HandleInventoryTest() {
        // The folders are really made, because a target that does not exist is answered with doubt
        // before the lister is started.
        test::makeFolder(folder / "held");
        test::makeFolder(folder / "idle");
        held = folder / "held";
        idle = folder / "idle";
    }

    // Starts over with an empty run record and a service that has not passed its probe yet, which
    // is why the successful scripts begin with `probe`. The returned reference is good until the
    // next call, which destroys this service.
    MacCleanupActivityService& service(std::deque<Step> steps) {
        runner = std::make_unique<test::ScriptedRunner>(std::move(steps));
        // The fakes are handed over as they stand now. Assigning another object to `empty`,
        // `vnode` or `visibility` later does not reach this service. The clock is the same for
        // each service of a test, so time moved in one section stays moved in the next.
        m_service = std::make_unique<MacCleanupActivityService>(
            borrowed(*runner), nullptr, nullptr,
            CleanupHandleCollaborators{empty, vnode, visibility, clock.clock()});
        return *m_service;
    }

    // Folds the three ways a call can end into one value the tests can compare. An exception of
    // another type is not caught and fails the test through GoogleTest. service() must have been
    // called first, since nothing is built before it.
    Outcome inventory(std::stop_token stop = {}) {
        try {
            return {m_service->handleInventory(stop), std::nullopt, false};
        } catch (const CleanupPartialHandleInventory& partial) {
            // Keeps the count of unread processes only here; in the other two outcomes it stays at
            // its default of 0.
            return {partial.paths, partial.failure, true, partial.unreadProcesses.size()};
        } catch (const Failure& failure) {
            return {{}, failure, false};
        }
    }

    Observation observe(const std::string& path) {
        return m_service->openHandleObservation(URL::fileURL(path));
    }
    CleanupProbeState stateOf(const std::string& path) { return m_service->openHandles(URL::fileURL(path)); }

    // `at` throws when fewer runs were made than a test expects, instead of reading past the end
    // of the record.
    std::vector<std::string> arguments(std::size_t run) const { return runner->runs.at(run).arguments; }

    test::TemporaryFolder folder;
    std::string held;
    std::string idle;
    test::FakeCleanupClock clock;
    // By default both proofs give the same identity for a process each time, so a before-and-after
    // comparison finds no change. Tests that need a failing or changing process put in another
    // answer.
    std::shared_ptr<test::ScriptedEmptyVerifier> empty =
        std::make_shared<test::ScriptedEmptyVerifier>(test::sameProcess);
    std::shared_ptr<test::ScriptedVnodeVerifier> vnode =
        std::make_shared<test::ScriptedVnodeVerifier>(test::sameProcess);
    std::shared_ptr<test::FixedVisibility> visibility = std::make_shared<test::FixedVisibility>();
    // Rebuilt by each service() call, so the indexes into its `runs` start from 0 again and a hook
    // set on the former runner is gone.
    std::unique_ptr<test::ScriptedRunner> runner;

private:
    std::unique_ptr<MacCleanupActivityService> m_service;
};

TEST_F(HandleInventoryTest, AListingWithoutFlaggedProcessesIsTheAnswer) {
    // Process 7 lists "/z" before "/a", and process 8 lists "/a" again. The expected {"/a", "/z"}
    // thus checks both that paths come back sorted and that a path two processes hold appears
    // once.
    const std::string full = handleFields({"p7", "f3|tREG|n/z", "f4|tREG|n/a", "p8", "f3|tREG|n/a"});
    // The second listing is for the second inventory() call below, which goes straight to the
    // lister: two runs for the first call, one more for the next.
    service({probe, listing(full), listing(full)});
    const Outcome first = inventory();
    EXPECT_FALSE(first.failure);
    EXPECT_EQ(first.paths, (std::vector<std::string>{"/a", "/z"}));
    // Stops the test here when the count is wrong, as the lines below index into the record.
    ASSERT_EQ(runner->runs.size(), 2U);
    EXPECT_EQ(runner->runs[0].executable, "/usr/bin/lsof");
    EXPECT_EQ(arguments(0), std::vector<std::string>{"-h"});
    EXPECT_EQ(runner->runs[0].outputLimit, 65'536);
    EXPECT_DOUBLE_EQ(runner->runs[0].timeout, 3);
    // In lsof's process list a leading "^" excludes the process. The field list asks for device
    // and inode next to the name, which later tests need to tell files and sockets apart without
    // trusting a name.
    EXPECT_EQ(arguments(1), (std::vector<std::string>{"+w", "-n", "-P", "-F0pfntDi", "-p",
                                                      "^" + std::to_string(::getpid())}))
        << "the machine's listing leaves out this program's own process";
    // This limit is 16 MiB. The listing of a single process is held to a sixteenth of it, see
    // ReRunsAskForTheOneProcess.
    EXPECT_EQ(runner->runs[1].outputLimit, 16'777'216);
    EXPECT_DOUBLE_EQ(runner->runs[1].timeout, 8);
    EXPECT_FALSE(inventory().failure);
    EXPECT_EQ(runner->runs.size(), 3U) << "a passed probe is not run again";
}

// One row of the attempt table: the runner's script, how the proofs answer, what the
// call ends with and how many runs it made.
struct Scenario {
    const char* name;
    // Taken in order, one step per lister run. A row may hold more steps than it should use: the
    // spare answer would let an unwanted retry go through, and `runs` then shows it.
    std::deque<Step> steps;
    test::ScriptedEmptyVerifier::Answer emptyAnswer = test::sameProcess;
    test::ScriptedVnodeVerifier::Answer vnodeAnswer = test::sameProcess;
    // Changes the fakes for one row. It is called after they have been made anew and before the
    // service takes them.
    std::function<void(HandleInventoryTest&)> prepare = {};
    std::vector<std::string> paths = {};
    // Compared with the last attempt's reason. Left out, it says the inventory must be complete.
    std::optional<Failure> failure = std::nullopt;
    bool partial = false;
    // Counts the probe as well: 2 is a probe and one full listing, 5 is a probe and two attempts
    // of a full listing plus a re-run each.
    std::size_t runs = 0;
    // Checked where given.
    std::optional<std::size_t> unread = std::nullopt;
};

TEST_F(HandleInventoryTest, AttemptsRetryOnceAndKeepWhatTheySaw) {
    // Process 7 is read in full while the descriptor folder of process 9 could not be opened. What
    // follows depends on `visibility`: by default 9 stays unread, and with readable9 it is proved
    // and listed alone.
    const std::string flagged =
        handleFields({"p7", "f3|tREG|n/seen", "p9", "fNOFD|n/proc/9/fd (opendir: Permission denied)"});
    // The answer when process 9 is asked for by itself. Its "/rerun" is joined to the "/seen" of
    // the full listing.
    const std::string rerun9 = handleFields({"p9", "f3|tREG|n/rerun"});
    // Answers the question about process 9 with process 10 as well. The service reports that as a
    // mismatch but still keeps "/other", since a path once seen may be in use.
    const std::string rerunTwo = handleFields({"p9", "f3|tREG|n/rerun", "p10", "f3|tREG|n/other"});
    // Descriptor 5 has no type and no usable path. The re-run below shows it revoked again, so the
    // attempt ends unresolved although process 9 also gave a real path.
    const std::string revoked = handleFields({"p7", "f3|tREG|n/seen", "p9", "f5|n(revoked)"});
    const std::string rerunRevoked = handleFields({"p9", "f5|n(revoked)", "f6|tREG|n/rerun"});
    const std::string plain = handleFields({"p7", "f3|tREG|n/plain"});
    // Moves the start time by the call number, so two proofs of one process number differ. This is
    // how a number handed to a new process between the proofs looks, and the service must refuse
    // it at the afterIdentity stage.
    const auto changed = [](std::int32_t pid, int call) {
        CleanupHandleProcessIdentity identity = test::sameProcess(pid, call);
        identity.startedSeconds += static_cast<std::uint64_t>(call);
        return identity;
    };
    // Throws at the descriptorListNonempty stage. Rows that use it and still expect no failure, or
    // another stage, show that their result did not come from this proof.
    const auto failing = [](std::int32_t, int) -> CleanupHandleProcessIdentity {
        throw Failure::descriptorProof(Stage::descriptorListNonempty);
    };
    // Process 9 as a process whose descriptors and executable can be read: what kept
    // it unread may pass, so it is proved, and a failed proof is tried once more. (By
    // default a flagged process is another user's that cannot be read, and stays so:
    // neither a proof nor a re-run.)
    const auto readable9 = [](HandleInventoryTest& test) {
        test.visibility->descriptions[9] = {
            {test::FixedVisibility::otherUser, test::FixedVisibility::otherUser,
             test::FixedVisibility::otherUser, test::FixedVisibility::otherUser},
            true,
            {9, "worker", "/usr/bin/worker"},
            true};
    };
    // The reason given for a process that was left unread. Its stage differs from the one
    // `failing` throws, so the rows can tell the two apart.
    const Failure unreadable = Failure::descriptorProof(Stage::beforeIdentity);
    // The same file as in `plain`, but with a device and an inode. These name the file whatever
    // mount namespace the process lives in, which a path alone does not.
    const std::string identified = handleFields({"p7", "f3|tREG|D0x801|i12|n/plain"});
    // As captured beside a churn of short-lived processes: links the lister read whose
    // files were gone by its next look.
    const std::string ending =
        handleFields({"p7", "f3|tREG|n/plain", "p7",
                      "ftxt|tunknown|n/usr/bin/python3.11 (stat: No such file or directory)",
                      "f4|tunknown|n/home/u/.cache/a lstat: No such file or directory) (stat: No such file "
                      "or directory)"});
    // A failed attempt is repeated at most once, and paths of both attempts are joined. In "re-run
    // mismatch, then a clean retry" the first attempt sees "/seen", "/rerun" and "/other", the
    // second sees "/plain": four paths, no failure, and 1 + 2 + 1 = 4 runs. A passed probe is not
    // repeated in the second attempt, so two listings over the limit make 3 runs, while two
    // refused probes make 2.
    const std::vector<Scenario> scenarios{
        {.name = "capability refused twice",
         .steps = {restricted, restricted},
         .failure = Failure::capability(),
         .runs = 2},
        {.name = "capability probe failing with the text",
         .steps = {listing("Anyone can list all files\n", 1), listing("Anyone can list all files\n", 1)},
         .failure = Failure::capability(),
         .runs = 2},
        {.name = "processes hidden from /proc",
         .steps = {probe, probe},
         .prepare = [](HandleInventoryTest& test) { test.visibility->visible = false; },
         .failure = Failure::capability(),
         .runs = 2},
        {.name = "output limit twice",
         .steps = {probe, WorkspaceCommandError::outputLimit(), WorkspaceCommandError::outputLimit()},
         .failure = Failure::outputLimit(),
         .runs = 3},
        {.name = "malformed listing, then a good one",
         .steps = {probe, listing("broken"), listing(plain)},
         .paths = {"/plain"},
         .runs = 3},
        {.name = "malformed listing, then one whose only gap is a process that cannot be read",
         .steps = {probe, listing("broken"), listing(flagged)},
         .emptyAnswer = failing,
         .paths = {"/seen"},
         .failure = unreadable,
         .partial = true,
         .runs = 3,
         .unread = 1},
        {.name = "numbered name without a type",
         .steps = {probe, listing(handleFields({"p7", "f3|n/x"})), listing(handleFields({"p7", "f3|n/x"}))},
         .failure = Failure::missingDescriptorType(),
         .runs = 3},
        {.name = "descriptor error proved empty",
         .steps = {probe, listing(flagged), listing(rerun9)},
         .prepare = readable9,
         .paths = {"/rerun", "/seen"},
         .runs = 3},
        {.name = "re-run lists a second process twice",
         .steps = {probe, listing(flagged), listing(rerunTwo), listing(flagged), listing(rerunTwo)},
         .prepare = readable9,
         .paths = {"/other", "/rerun", "/seen"},
         .failure = Failure::descriptorProof(Stage::processQueryMismatch),
         .partial = true,
         .runs = 5},
        {.name = "re-run mismatch, then a clean retry",
         .steps = {probe, listing(flagged), listing(rerunTwo), listing(plain)},
         .prepare = readable9,
         .paths = {"/other", "/plain", "/rerun", "/seen"},
         .runs = 4},
        {.name = "process replaced between the proofs",
         .steps = {probe, listing(flagged), listing(rerun9), listing(flagged), listing(rerun9)},
         .emptyAnswer = changed,
         .prepare = readable9,
         .paths = {"/rerun", "/seen"},
         .failure = Failure::descriptorProof(Stage::afterIdentity),
         .partial = true,
         .runs = 5},
        {.name = "empty proof fails",
         .steps = {probe, listing(flagged), listing(flagged)},
         .emptyAnswer = failing,
         .prepare = readable9,
         .paths = {"/seen"},
         .failure = Failure::descriptorProof(Stage::descriptorListNonempty),
         .partial = true,
         .runs = 3},
        {.name = "a process that cannot be read is neither re-run nor tried again",
         .steps = {probe, listing(flagged), listing(rerun9), listing(flagged)},
         .paths = {"/seen"},
         .failure = unreadable,
         .partial = true,
         .runs = 2,
         .unread = 1},
        {.name = "revoked descriptors proved",
         .steps = {probe, listing(revoked), listing(rerunRevoked), listing(revoked), listing(rerunRevoked)},
         .paths = {"/rerun", "/seen"},
         .failure = Failure::unresolvedVnode(),
         .partial = true,
         .runs = 5},
        {.name = "time-out, then revoked descriptors",
         .steps = {probe, WorkspaceCommandError::timedOut(), listing(revoked), listing(rerunRevoked)},
         .paths = {"/rerun", "/seen"},
         .failure = Failure::timeout(),
         .partial = true,
         .runs = 4},
        {.name = "process in another mount namespace, a file known by path alone",
         .steps = {probe, listing(plain), listing(plain)},
         .emptyAnswer = failing,
         .prepare =
             [](HandleInventoryTest& test) {
                 // A path from another mount namespace may mean a different file here, so it is
                 // kept but the inventory is partial. The script offers a second listing and the
                 // row allows 2 runs: this gap is not tried again.
                 test.visibility->namespaces[7] = CleanupProcessNamespace::other;
             },
         .paths = {"/plain"},
         .failure = unreadable,
         .partial = true,
         .runs = 2},
        {.name = "process in another mount namespace, every file known by device and inode",
         .steps = {probe, listing(identified)},
         .emptyAnswer = failing,
         .prepare =
             [](HandleInventoryTest& test) {
                 // Only the listing differs from the row before: with device and inode known the
                 // namespace leaves no doubt, and the inventory is complete.
                 test.visibility->namespaces[7] = CleanupProcessNamespace::other;
             },
         .paths = {"/plain"},
         .runs = 2},
        {.name = "a thread that ended as it was listed holds nothing",
         .steps = {probe, listing(handleFields(
                              {"p7", "f3|tREG|n/plain", "ftxt|tunknown|n/proc/7/task/8/exe",
                               "fNOFD|n/proc/7/task/8/fd (opendir: No such file or directory)",
                               "f4|tunknown|n/proc/7/fd/4 (readlink: No such file or directory)"}))},
         .emptyAnswer = failing,
         .paths = {"/plain"},
         .runs = 2},
        {.name = "a thread whose links went but that is still there stays unread",
         .steps = {probe,
                   listing(handleFields({"p7", "f3|tREG|n/plain", "ftxt|tunknown|n/proc/7/task/8/exe"}))},
         .emptyAnswer = failing,
         .prepare = [](HandleInventoryTest& test) { test.visibility->liveTasks.emplace(7, 8); },
         .paths = {"/plain"},
         .failure = unreadable,
         .partial = true,
         .runs = 2},
        {.name = "what a process that ended as it was listed left: its program and a closed descriptor",
         .steps = {probe, listing(ending)},
         .emptyAnswer = failing,
         .paths = {"/plain"},
         .runs = 2},
        {.name = "the program of an ending task whose process is still there is in use",
         .steps = {probe, listing(ending)},
         .emptyAnswer = failing,
         .prepare = [](HandleInventoryTest& test) { test.visibility->liveTasks.emplace(7, 7); },
         .paths = {"/plain", "/usr/bin/python3.11"},
         .runs = 2},
        {.name = "a listed process that is gone holds nothing",
         .steps = {probe, listing(plain)},
         .prepare =
             [](HandleInventoryTest& test) {
                 // The process ended after it was listed. Its path stays in the answer, and its
                 // absence is neither a failure nor a reason for another run.
                 test.visibility->namespaces[7] = CleanupProcessNamespace::gone;
             },
         .paths = {"/plain"},
         .runs = 2},
    };
    for (const Scenario& scenario : scenarios) {
        // Each row gets new fakes. Otherwise a process described or a namespace set by one row
        // would still be there for the next.
        empty = std::make_shared<test::ScriptedEmptyVerifier>(scenario.emptyAnswer);
        vnode = std::make_shared<test::ScriptedVnodeVerifier>(scenario.vnodeAnswer);
        visibility = std::make_shared<test::FixedVisibility>();
        // Calling an empty std::function throws, so rows without a preparation are passed over.
        if (scenario.prepare) {
            scenario.prepare(*this);
        }
        // Comes after the preparation, because the service takes the fakes that exist at this
        // moment.
        service(scenario.steps);
        const Outcome outcome = inventory();
        // These checks do not stop the test, so a failing row is reported by name and the
        // remaining rows still run.
        EXPECT_EQ(outcome.paths, scenario.paths) << scenario.name;
        EXPECT_EQ(outcome.failure, scenario.failure) << scenario.name;
        EXPECT_EQ(outcome.partial, scenario.partial) << scenario.name;
        EXPECT_EQ(runner->runs.size(), scenario.runs) << scenario.name;
        if (scenario.unread) {
            EXPECT_EQ(outcome.unread, *scenario.unread) << scenario.name;
        }
    }
}

TEST_F(HandleInventoryTest, ReRunsAskForTheOneProcess) {
    // Another form of descriptor trouble than in the table above: an error entry in place of a
    // descriptor folder that would not open. It leads to the same proof and re-run.
    const std::string flagged = handleFields({"p9", "ferr|nFD info error: gone"});
    // Describes process 9 as one that can be read. Without this it would stay unread by default
    // and there would be no re-run to look at.
    visibility->descriptions[9] = {{0, 0, 0, 0}, true, {9, "worker", "/usr/bin/worker"}, true};
    service({probe, listing(flagged), listing(handleFields({"p9", "f3|tREG|n/rerun"}))});
    EXPECT_FALSE(inventory().failure);
    ASSERT_EQ(runner->runs.size(), 3U);
    // The same options as the full listing, but the process is named without the "^": the run asks
    // for process 9 instead of leaving one out.
    EXPECT_EQ(arguments(2), (std::vector<std::string>{"+w", "-n", "-P", "-F0pfntDi", "-p", "9"}));
    EXPECT_EQ(runner->runs[2].outputLimit, 1'048'576);
    // The identity is taken on both sides of the re-run, so a process replaced in between is
    // noticed.
    EXPECT_EQ(empty->calls, (std::vector<std::int32_t>{9, 9})) << "one proof before and one after the re-run";
}

TEST_F(HandleInventoryTest, CancellationEndsTheCallWithoutARetry) {
    std::stop_source stop;
    // The listing after the cancellation would succeed. If the service tried again, there would be
    // no failure and a third run.
    service({probe, WorkspaceCommandError::cancelled(), listing(handleFields({"p7", "f3|tREG|n/a"}))});
    // No stop has been requested at this point: the cancellation comes from the runner's own error
    // alone.
    const Outcome runnerCancelled = inventory(stop.get_token());
    EXPECT_EQ(runnerCancelled.failure, Failure::cancellation());
    EXPECT_FALSE(runnerCancelled.partial);
    EXPECT_EQ(runner->runs.size(), 2U);

    // A stop that arrives while the proofs run drops the paths already seen.
    visibility->descriptions[9] = {{0, 0, 0, 0}, true, {9, "worker", "/usr/bin/worker"}, true};
    service({probe, listing(handleFields({"p7", "f3|tREG|n/a", "p9", "ferr|nFD info error: x"})),
             listing(handleFields({"p9", "f3|tREG|n/b"}))});
    // Set after service(), which made this runner. The hook is called once a run is recorded and
    // before its answer is given, so a size of 3 means the re-run of process 9 is under way.
    runner->beforeAnswer = [&] {
        if (runner->runs.size() == 3) {
            stop.request_stop();
        }
    };
    const Outcome duringProof = inventory(stop.get_token());
    // The re-run itself answers normally, so it is the token that ends the call. The stop wins
    // over a partial result, although "/a" had been seen.
    EXPECT_EQ(duringProof.failure, Failure::cancellation());
    EXPECT_TRUE(duringProof.paths.empty());
    EXPECT_EQ(runner->runs.size(), 3U);
}

TEST_F(HandleInventoryTest, TheBudgetCoversBothAttempts) {
    // The deadline passes while the second full listing runs: no third attempt.
    const std::string listingWithError = handleFields({"p7", "f3|tREG|n/a", "p9", "ferr|nFD info error: x"});
    // The proof fails before a re-run is made, so the first attempt uses only one listing. The
    // third run is then the second full listing, the one the hook below waits for.
    empty =
        std::make_shared<test::ScriptedEmptyVerifier>([](std::int32_t, int) -> CleanupHandleProcessIdentity {
            throw Failure::descriptorProof(Stage::descriptorListNonempty);
        });
    // A process whose descriptors and executable can be read: worth the second attempt.
    visibility->descriptions[9] = {{0, 0, 0, 0}, true, {9, "worker", "/usr/bin/worker"}, true};
    service({probe, listing(listingWithError), WorkspaceCommandError::timedOut()});
    runner->beforeAnswer = [&] {
        if (runner->runs.size() == 3) {
            // No time has passed on the fake clock yet, so the second listing still gets the full
            // cap of 8 s.
            EXPECT_DOUBLE_EQ(runner->runs.back().timeout, 8);
            // More than the whole budget, which the checks below show to be 20 s for both attempts
            // together.
            clock.advance(21s);
        }
    };
    const Outcome late = inventory();
    // The reason is that of the last attempt. The first attempt's failed proof is not reported,
    // but its paths are.
    EXPECT_EQ(late.failure, Failure::timeout());
    EXPECT_TRUE(late.partial) << "the first attempt saw paths";
    EXPECT_EQ(late.paths, std::vector<std::string>{"/a"});
    EXPECT_EQ(runner->runs.size(), 3U);

    // Without paths the same end is a plain failure.
    service({probe, WorkspaceCommandError::timedOut()});
    // Without a condition the hook acts on each run, the probe included, so the budget is already
    // spent before a path could be seen.
    runner->beforeAnswer = [&] {
        clock.advance(21s);
    };
    const Outcome plain = inventory();
    EXPECT_EQ(plain.failure, Failure::timeout());
    EXPECT_FALSE(plain.partial);

    // Less than 0.05 s left: the run is not started.
    service({probe});
    runner->beforeAnswer = [&] {
        // Of 20 s this leaves 0.04 s, just under the 0.05 s a run needs to be started.
        clock.advance(19'960ms);
    };
    const Outcome starved = inventory();
    EXPECT_EQ(starved.failure, Failure::timeout());
    EXPECT_EQ(runner->runs.size(), 1U) << "only the probe ran";
    // A second listing gets what is left, below its cap.
    service({probe, WorkspaceCommandError::timedOut(), listing(handleFields({"p7", "f3|tREG|n/a"}))});
    runner->beforeAnswer = [&] {
        // The second run is the first full listing. It uses up 15 of the 20 s and then times out,
        // which leaves 5 s for the retry.
        if (runner->runs.size() == 2) {
            clock.advance(15s);
        }
    };
    EXPECT_FALSE(inventory().failure);
    // The smaller of the 8 s cap and the 5 s left. The tolerance allows for rounding in the
    // conversion to seconds.
    EXPECT_NEAR(runner->runs.at(2).timeout, 5, 1e-6);
}

TEST_F(HandleInventoryTest, ObservationsAnswerFromTheInventory) {
    // No such file is made on disk: the listed name below the folder is enough to call the folder
    // in use.
    const std::string heldListing = handleFields({"p7", "f3|tREG|n" + held + "/file"});
    // Adds a process with a revoked descriptor, which makes the inventory partial after two
    // attempts. The two rows with this script differ only in their target.
    const std::string revoked = handleFields({"p7", "f3|tREG|n" + held + "/file", "p9", "f5|n(revoked)"});
    const std::string rerunRevoked = handleFields({"p9", "f5|n(revoked)"});
    // Each row gives the expected answer twice, since the observation keeps an unresolved vnode
    // apart from other doubt while the probe state has one unknown for both, told apart by its
    // text.
    struct Row {
        const char* name;
        std::deque<Step> steps;
        std::string target;
        Observation observation;
        CleanupProbeState state;
    };
    // In order: the capability failure, the revoked descriptor, and the incomplete or malformed
    // inventory, which is also the text for a missing target. The rows refer to them by index.
    const std::string texts[] = {"Полная инвентаризация открытых файлов недоступна",
                                 "Система не смогла определить путь открытого vnode-дескриптора",
                                 "Инвентаризация открытых файлов неполная или некорректная"};
    const std::vector<Row> rows{
        {"held", {probe, listing(heldListing)}, held, Observation::active(), CleanupProbeState::active()},
        {"idle", {probe, listing(heldListing)}, idle, Observation::inactive(), CleanupProbeState::inactive()},
        {"capability",
         {restricted, restricted},
         idle,
         Observation::unavailable(texts[0]),
         CleanupProbeState::unknown(texts[0])},
        {"partial proves use",
         {probe, listing(revoked), listing(rerunRevoked), listing(revoked), listing(rerunRevoked)},
         held,
         Observation::active(),
         CleanupProbeState::active()},
        {"partial proves no absence",
         {probe, listing(revoked), listing(rerunRevoked), listing(revoked), listing(rerunRevoked)},
         idle,
         Observation::unresolvedVnode(texts[1]),
         CleanupProbeState::unknown(texts[1])},
        {"missing target",
         {probe, listing(heldListing)},
         idle + "/missing",
         Observation::unavailable(texts[2]),
         CleanupProbeState::unknown(texts[2])},
    };
    for (const Row& row : rows) {
        service(row.steps);
        EXPECT_EQ(observe(row.target), row.observation) << row.name;
        // The second question gets a service and a script of its own, because the first has used
        // up the steps.
        service(row.steps);
        EXPECT_EQ(stateOf(row.target), row.state) << row.name;
        // The comparison goes through std::string, as comparing the two character pointers would
        // not compare the text.
        if (std::string(row.name) == "missing target") {
            EXPECT_TRUE(runner->runs.empty()) << "the lister is not started";
        }
    }
}

// A file system the lister could not examine leaves doubt for a target at, below or
// above its mount point, in the live answer and in a snapshot alike; elsewhere the
// listing answers.
TEST_F(HandleInventoryTest, AFileSystemTheListerCouldNotExamineLeavesDoubtOnlyAroundIt) {
    // The folder has to exist. A missing target gives the very same text as the doubt expected
    // here, so the row would pass for the wrong reason.
    test::makeFolder(held + "/inner");
    // Puts the warning in front of an otherwise good listing whose only file is outside both
    // targets. Whatever doubt a row finds can therefore come only from the mount point named here.
    const auto warned = [&](const std::string& mount) {
        return "lsof: WARNING: can't stat() fuse.gvfsd-fuse file system " + mount +
               "\n      Output information may be incomplete.\n" +
               handleFields({"p7", "f3|tREG|n/elsewhere"});
    };
    const Observation doubt =
        Observation::unavailable("Инвентаризация открытых файлов неполная или некорректная");
    struct Row {
        const char* name;
        std::string mount;
        std::string target;
        Observation observation;
    };
    // The first three rows take the mount at, above and below the target. The other two show that
    // the doubt does not spread to a sibling folder or to an unrelated mount.
    const std::vector<Row> rows{
        {"the target is the mount point", held, held, doubt},
        {"the target lies below it", held, held + "/inner", doubt},
        {"the mount lies below the target", held + "/inner", held, doubt},
        {"a target beside it", held, idle, Observation::inactive()},
        {"another file system", "/run/user/1000/gvfs", held, Observation::inactive()},
    };
    for (const Row& row : rows) {
        service({probe, listing(warned(row.mount))});
        EXPECT_EQ(observe(row.target), row.observation) << row.name;
        // Two runs are the probe and one listing: a warning about one file system does not make
        // the attempt fail.
        EXPECT_EQ(runner->runs.size(), 2U) << row.name << ": the listing is not refused and asked again";
        // The snapshot takes an inventory of its own, so it gets a new service and a new script
        // instead of the one observe() has used up.
        const auto snapshot = service({probe, listing(warned(row.mount))}).manualActivitySnapshot({});
        EXPECT_EQ(snapshot->openHandleObservation(URL::fileURL(row.target)), row.observation)
            << row.name << " (snapshot)";
    }
}

// The socket inode a descriptor of it shows ("socket:[N]"), as the lister gives it.
std::uint64_t socketInode(const UniqueFd& socket) {
    struct stat status {};
    // Asks the descriptor and not the bound path: the path would give the inode of the file in the
    // file system, a different number. The check cannot be an ASSERT, because that returns without
    // a value; on failure the zeroed structure gives 0.
    EXPECT_EQ(::fstat(socket.get(), &status), 0);
    return status.st_ino;
}

// The lister names a socket by a line of the kernel's text table of sockets, which
// another user writes lines into (a socket path holding a newline), and cuts a true
// name at its first blank; it gives the socket's inode from the descriptor. A socket
// of an item holds it when the lister listed that socket, whatever name it gave:
// the kernel's own record tells where the listed socket is bound. So a blank, a tab,
// a newline in the socket's path, or a forged name on the listed socket, still hold;
// a forged name of the item on another socket, or on the item's own path, holds
// nothing. In the live answer and in a snapshot, and where the inventory could not
// read some process too. A listed socket the kernel would not place is doubt for an
// item that holds a socket, and only for one.
TEST_F(HandleInventoryTest, ASocketHoldsItsItemByTheFileTheKernelSaysItIsBoundAt) {
    // A Unix socket address holds only about a hundred bytes of path, so the sockets need a folder
    // with a short name.
    const test::TemporaryFolder sockets(test::TemporaryFolder::Length::forSocketPaths);
    const std::string root = sockets.path();
    // An empty question that only finds out whether the kernel answers at all. Where it does not,
    // the rows below could not be proved and the test is skipped.
    try {
        (void)platform::boundUnixSockets({});
    } catch (const std::exception& error) {
        GTEST_SKIP() << "the kernel gives no socket diagnostics here: " << error.what();
    }
    // Shortens a name as the lister does: "/t/Some App/ipc.sock" becomes "/t/Some". A path without
    // a blank finds no position and comes back whole.
    const auto cut = [](const std::string& path) {
        return path.substr(0, path.find_first_of(" \t\n"));
    };
    // Inode 42 and the name "/x" give "f5|tunix|i42|n/x type=STREAM". Inode and name are separate
    // arguments so that a row can pair the inode of one socket with the name of another.
    const auto socketLine = [](std::uint64_t inode, const std::string& name) {
        return "f5|tunix|i" + std::to_string(inode) + "|n" + name + " type=STREAM";
    };
    const auto regular = [](const std::string& name) {
        return "f3|tREG|n" + name;
    };
    // A socket outside every item, that a forged line names as one of them.
    test::BoundSocket outside = test::bindUnixSocket(root + "/elsewhere.sock");
    ASSERT_EQ(outside.refusal, "");
    // The socket behind this number stays open to the end of the test, so the kernel cannot give
    // the inode to another one.
    const std::uint64_t other = socketInode(outside.socket);
    enum class Kind { socket, fifo, file };
    // Which socket the lister listed: the one made at the row's entry, or the one
    // elsewhere; none for a line of a regular file.
    enum class Listed { entry, elsewhere, none };
    // `item` is what is asked about and `entry` is what is made on disk; they are the same where a
    // socket is asked for itself. `listed` picks the inode and `listedName` the text,
    // independently of each other.
    struct Row {
        const char* name;
        std::string item;
        std::string entry;
        Kind kind;
        Listed listed;
        std::string listedName;
        Observation observation;
    };
    const Observation inUse = Observation::active();
    const Observation unused = Observation::inactive();
    // The sections after the main loop take rows 0, 1, 7, 8 and 10 by index, so a row added in
    // front of them shifts their meaning.
    const std::vector<Row> rows{
        {"a socket's path without a blank", root + "/plain", root + "/plain/ipc.sock", Kind::socket,
         Listed::entry, root + "/plain/ipc.sock", inUse},
        {"a blank in the socket's folder", root + "/Some App", root + "/Some App/ipc.sock", Kind::socket,
         Listed::entry, cut(root + "/Some App/ipc.sock"), inUse},
        {"a blank in the socket's name, asked for itself", root + "/Named/ipc sock", root + "/Named/ipc sock",
         Kind::socket, Listed::entry, cut(root + "/Named/ipc sock"), inUse},
        {"a tab in the socket's name", root + "/Tabbed", root + "/Tabbed/ipc\tsock", Kind::socket,
         Listed::entry, cut(root + "/Tabbed/ipc\tsock"), inUse},
        {"a blank at the end of the socket's name", root + "/Ending", root + "/Ending/ipc ", Kind::socket,
         Listed::entry, cut(root + "/Ending/ipc "), inUse},
        {"a newline in the socket's folder", root + "/New\nLine", root + "/New\nLine/ipc.sock", Kind::socket,
         Listed::entry, cut(root + "/New\nLine/ipc.sock"), inUse},
        {"the item's socket, named by a forged line", root + "/Renamed", root + "/Renamed/ipc.sock",
         Kind::socket, Listed::entry, "/home/someone/elsewhere", inUse},
        {"a forged name of the item's socket on another socket", root + "/Forged", root + "/Forged/ipc.sock",
         Kind::socket, Listed::elsewhere, root + "/Forged/ipc.sock", unused},
        {"a forged name of a plain item on another socket", root + "/Chosen", root + "/Chosen/data",
         Kind::file, Listed::elsewhere, root + "/Chosen", unused},
        {"a FIFO named as a socket", root + "/Some Pipe", root + "/Some Pipe/fifo", Kind::fifo,
         Listed::elsewhere, cut(root + "/Some Pipe/fifo"), unused},
        {"a regular file with blanks, named whole", root + "/Some Files", root + "/Some Files/data file",
         Kind::file, Listed::none, root + "/Some Files/data file", inUse},
        {"a regular file named up to a blank of its path", root + "/Cut Files", root + "/Cut Files/data file",
         Kind::file, Listed::none, cut(root + "/Cut Files/data file"), unused},
    };
    // Runs parallel to `rows`. An entry that is not a socket keeps 0, which is not used, as those
    // rows list the socket elsewhere or a regular file.
    std::vector<std::uint64_t> inodes;
    // Keeps the sockets open until the test ends. A closed one would leave the kernel's record,
    // and its inode could be given out again.
    std::vector<UniqueFd> bound;
    for (const Row& row : rows) {
        // The folder comes from the entry and not from the item, because an item may be the socket
        // itself.
        std::filesystem::create_directories(row.entry.substr(0, row.entry.rfind('/')));
        inodes.push_back(0);
        switch (row.kind) {
        case Kind::socket: {
            test::BoundSocket socket = test::bindUnixSocket(row.entry);
            ASSERT_EQ(socket.refusal, "") << row.name;
            // Read before the next statement moves the descriptor away.
            inodes.back() = socketInode(socket.socket);
            bound.push_back(std::move(socket.socket));
            break;
        }
        case Kind::fifo:
            ASSERT_EQ(::mkfifo(row.entry.c_str(), 0600), 0) << row.name;
            break;
        case Kind::file:
            test::writeFile(row.entry, "data");
            break;
        }
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Row& row = rows[index];
        // With Listed::elsewhere the line carries the inode of the outside socket under the row's
        // name: this is the forged case, where the name points at the item and the socket does
        // not.
        const std::string line =
            row.listed == Listed::none
                ? regular(row.listedName)
                : socketLine(row.listed == Listed::entry ? inodes[index] : other, row.listedName);
        const std::string listed = handleFields({"p7", line});
        service({probe, listing(listed)});
        EXPECT_EQ(observe(row.item), row.observation) << row.name;
        const auto snapshot = service({probe, listing(listed)}).manualActivitySnapshot({});
        EXPECT_EQ(snapshot->openHandleObservation(URL::fileURL(row.item)), row.observation)
            << row.name << " (snapshot)";
        // The partial repeat is only for items in use, since an unread process can take nothing
        // away from a use that was seen.
        if (row.observation != inUse) {
            continue;
        }
        // Another user's process that could not be read leaves the inventory partial;
        // what it did see still holds the item.
        const std::string partial =
            handleFields({"p7", line, "p9", "fNOFD|n/proc/9/fd (opendir: Permission denied)"});
        // One listing is enough: process 9 cannot be read by default, so the service neither
        // re-runs it nor makes a second attempt.
        service({probe, listing(partial)});
        EXPECT_EQ(observe(row.item), inUse) << row.name << " (partial)";
        const auto partialSnapshot = service({probe, listing(partial)}).manualActivitySnapshot({});
        EXPECT_EQ(partialSnapshot->openHandleObservation(URL::fileURL(row.item)), inUse)
            << row.name << " (partial snapshot)";
    }

    // The kernel naming a socket file's device otherwise than stat does (a btrfs
    // subvolume): the file still holds its item by its inode; a forged name still
    // holds nothing.
    visibility->socketDevicesRenamed = true;
    // Two sockets bound inside their items, one of them with a blank in its path, and the forged
    // name on the outside socket. The first two must still be found and the third must not.
    for (const std::size_t index : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
        const Row& row = rows[index];
        const std::string listed = handleFields(
            {"p7", socketLine(row.listed == Listed::entry ? inodes[index] : other, row.listedName)});
        service({probe, listing(listed)});
        EXPECT_EQ(observe(row.item), row.observation) << row.name << " (device named otherwise)";
    }
    // Put back because the same fake serves the checks below, whose doubt must come from their own
    // cause.
    visibility->socketDevicesRenamed = false;

    // A listed socket whose file the kernel would not tell, or that was listed without
    // its inode: an item that holds a socket is doubt, another is not.
    const Observation doubt = Observation::unavailable(
        "Сокет в объекте не проверен: не удалось узнать, к какому файлу привязаны открытые сокеты");
    // Row 0 holds a real socket.
    const std::string plainSocket = rows[0].item;
    // Row 10 holds only a regular file with blanks in its name.
    const std::string plainFiles = rows[10].item;
    // The two causes are tried apart: first the socket is listed with its inode and the kernel's
    // table is refused, then the table answers but the line has no inode to look up.
    for (const bool refused : {true, false}) {
        visibility->socketTableRefused = refused;
        const std::string line = refused ? socketLine(inodes[0], rows[0].listedName)
                                         : "f5|tunix|n" + rows[0].listedName + " type=STREAM";
        // The second line holds the plain item through its file name, so that item stays in use
        // while the socket line is in doubt.
        const std::string listed = handleFields({"p7", line, regular(rows[10].listedName)});
        // The third item holds neither a socket nor a listed file. It must be free and not
        // doubtful, which shows that the open question is limited to items with a socket.
        for (const auto& [item, observation] :
             {std::pair{plainSocket, doubt}, std::pair{plainFiles, inUse}, std::pair{rows[8].item, unused}}) {
            service({probe, listing(listed)});
            EXPECT_EQ(observe(item), observation) << item << (refused ? " (refused)" : " (without inode)");
            const auto snapshot = service({probe, listing(listed)}).manualActivitySnapshot({});
            EXPECT_EQ(snapshot->openHandleObservation(URL::fileURL(item)), observation)
                << item << (refused ? " (refused, snapshot)" : " (without inode, snapshot)");
        }
    }
}

// What an inventory that could not read some processes, or decode some names, still
// proves about one target.
TEST_F(HandleInventoryTest, GapsLeaveDoubtOnlyWhereTheyCanMatter) {
    // Process 7 holds a file outside the targets, so an answer other than inactive can come only
    // from the unread process 9.
    const std::string unreadable =
        handleFields({"p7", "f3|tREG|n/elsewhere", "p9", "fNOFD|n/proc/9/fd (opendir: Permission denied)"});
    // The name holds a backslash followed by "q", which cannot be decoded. The part before it
    // still places the file below `held`, so the doubt can be kept to that folder.
    const std::string lostName = handleFields({"p7", "f3|tREG|n" + held + "/a\\q"});
    // If process 9 were proved after all, the failure would carry the text of another stage than
    // the one expected below.
    empty =
        std::make_shared<test::ScriptedEmptyVerifier>([](std::int32_t, int) -> CleanupHandleProcessIdentity {
            throw Failure::descriptorProof(Stage::descriptorListNonempty);
        });
    const std::string unprovable = "Не удалось подтвердить процесс перед проверкой дескрипторов";
    const std::uint32_t self = ::getuid();
    const std::string foreign = folder / "foreign";
    test::makeFolder(foreign);
    // Handing a folder to another user may be refused. The reason is kept as text, empty on
    // success, and the row that needs the folder is left out when it is set.
    const std::string refusal = test::giveToOwner(foreign, test::FixedVisibility::otherUser, 0);
    // Describes process 9 as one that cannot be read, with the same user for all four ids. Only
    // the owner and the name vary between the rows, and the answers depend on these two.
    const auto process = [&](std::uint32_t user, const char* name) {
        return CleanupProcessDescription{{user, user, user, user}, false, {9, name, name}};
    };
    struct Row {
        const char* name;
        std::string listing;
        // Left empty, process 9 keeps the fake's default description.
        std::optional<CleanupProcessDescription> nine;
        // Set on the test's own folder, the parent of each target. 0700 keeps other users out,
        // 0755 lets them pass.
        unsigned folderMode;
        std::string target;
        Observation observation;
        // Only where every folder above the test's own lets others search it.
        bool othersReachTheFolder = false;
    };
    // Doubt about an unread process depends on whether it could hold the target. Another user's
    // process matters only where the folders let it through and the target is not the user's own.
    // For the user's own processes the name decides: "agent" leaves no doubt, while "npm" does and
    // is named in the text together with its number.
    const std::vector<Row> rows{
        {"a name that cannot be decoded below the target", lostName, std::nullopt, 0700, held,
         Observation::unavailable("Инвентаризация открытых файлов неполная или некорректная")},
        {"a name that cannot be decoded elsewhere", lostName, std::nullopt, 0700, idle,
         Observation::inactive()},
        {"another user's process, below a private folder", unreadable,
         process(test::FixedVisibility::otherUser, "daemon"), 0700, idle, Observation::inactive()},
        // Only the user's own processes build into the user's folders.
        {"another user's process, beside the user's folder in an open folder", unreadable,
         process(test::FixedVisibility::otherUser, "daemon"), 0755, idle, Observation::inactive(), true},
        {"another user's process, beside that user's folder in an open folder", unreadable,
         process(test::FixedVisibility::otherUser, "daemon"), 0755, foreign,
         Observation::unavailable(unprovable), true},
        {"the user's non-dumpable agent", unreadable, process(self, "agent"), 0755, idle,
         Observation::inactive()},
        {"the user's non-dumpable process named like a tool", unreadable, process(self, "npm"), 0700, idle,
         Observation::unavailable("Не удалось проверить процесс npm (9)")},
    };
    // Looks only above the test's folder, so the modes set in the loop do not change the answer.
    const std::optional<std::string> privateAbove = privateFolderAbove(folder.path());
    for (const Row& row : rows) {
        // Leaves out just the rows this machine cannot set up: an open folder inside a private one
        // is still closed to others, and a folder that was not handed over still belongs to the
        // user. The other rows run everywhere.
        if ((row.othersReachTheFolder && privateAbove) || (row.target == foreign && !refusal.empty())) {
            continue;
        }
        visibility = std::make_shared<test::FixedVisibility>();
        if (row.nine) {
            visibility->descriptions[9] = *row.nine;
        }
        // Done before the question is asked, as the answer depends on the real mode. chmod also
        // sets the bits exactly, without the umask.
        ASSERT_EQ(::chmod(folder.path().c_str(), row.folderMode), 0);
        // The second listing is there for a row whose first attempt is tried again.
        service({probe, listing(row.listing), listing(row.listing)});
        EXPECT_EQ(observe(row.target), row.observation) << row.name;
    }
    // Closes the folder again before the skips below, which leave the test at once.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0700), 0);
    // Comes after the loop so that the rows that could run have been checked. A failure recorded
    // there still counts, as GoogleTest reports a test that both failed and skipped as failed.
    if (privateAbove) {
        GTEST_SKIP() << "no other user can reach the temporary folder: " << *privateAbove
                     << " is private to this user";
    }
    SORVEL_SKIP_IF_REFUSED(refusal);
}

} // namespace
} // namespace sorvel::handle_inventory_test
