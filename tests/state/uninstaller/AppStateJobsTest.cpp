/*
 * Checks how AppState drives its background work: which application is measured next, which
 * answers are thrown away, when a prepared removal plan is given up and how a running job ends
 * with its owner. Where a race matters, a test holds a named call at the fixture's gate, acts on
 * the state while the worker waits there, then opens the gate and lets everything settle; hold
 * must come before the step that makes the call. The last tests take three helpers alone: the
 * one-at-a-time token, the job runner and the list model that updates its rows in place.
 */
#include <atomic>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/state/common/IndexListModel.hpp>
#include <app/state/common/PreparationGate.hpp>

namespace sorvel {
namespace {

using test::folderURL;

class AppStateJobsTest : public ::testing::Test {
protected:
    // The applications must be on disk before a test makes and refreshes its state. They are added
    // out of name order on purpose of the checks below: measured in list order they come as Alpha,
    // Beta, Delta, Gamma.
    AppStateJobsTest() {
        for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"}) {
            fixture.addApplication(name, std::string("org.example.") + name);
        }
    }
    std::string idOf(const std::string& name) {
        return fixture.applications.systemRoot() + "/" + name + ".app";
    }
    // The gate logs every call by name, so the measured applications are picked out by the prefix
    // "related " and its 8 characters are cut off: "related Beta" gives "Beta". Repeated calls
    // stay in the result, which is how a second measurement shows.
    std::vector<std::string> relatedCalls() {
        std::vector<std::string> calls;
        for (const std::string& call : fixture.modules->gate.calls()) {
            if (call.rfind("related ", 0) == 0) {
                calls.push_back(call.substr(8));
            }
        }
        return calls;
    }

    test::AppStateFixture fixture;
};

TEST_F(AppStateJobsTest, TheSelectedApplicationIsMeasuredNextAndTheReportInFlightIsDropped) {
    AppState& state = fixture.make();
    fixture.modules->gate.hold("related");
    state.refresh();
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("related", 1));
    // Alpha is first in the list, so it is the one measured while nobody has chosen another.
    EXPECT_EQ(relatedCalls(), (std::vector<std::string>{"Alpha"}));
    fixture.modules->gate.releaseOnce("related");
    ASSERT_TRUE(test::eventually([&] { return state.reports().size() == 1; }));
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("related", 2)); // Beta in flight
    state.select(idOf("Delta")); // Beta's job is stopped: its answer is dropped
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("related", 3));
    ASSERT_TRUE(test::eventually([&] { return fixture.modules->gate.returned().size() == 2; }));
    // If Beta's answer had been sent to this thread it would be handled here, so its absence below
    // means that it was dropped and not merely that it is late.
    QCoreApplication::processEvents();
    EXPECT_FALSE(state.reports().contains(idOf("Beta")));
    fixture.modules->gate.open("related");
    fixture.settle();
    // Delta jumps the queue, then the list order goes on with what still has no report. Beta comes
    // up twice because its first answer was thrown away; Alpha has its report and is not asked
    // again.
    EXPECT_EQ(relatedCalls(), (std::vector<std::string>{"Alpha", "Beta", "Delta", "Beta", "Gamma"}));
    EXPECT_EQ(state.reports().size(), 4u);
}

TEST_F(AppStateJobsTest, RestartsOfTheMeasurement) {
    AppState& state = fixture.make();
    fixture.modules->gate.hold("applications");
    state.refresh();
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("applications", 1));
    // While loading, a restart starts nothing but makes the running job stale.
    state.refreshMeasurements();
    // The application list is still held at the gate, so there is nothing yet to measure.
    EXPECT_TRUE(relatedCalls().empty());
    fixture.modules->gate.open("applications");
    fixture.modules->gate.hold("related");
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("related", 1));
    QCoreApplication::processEvents();
    // Switching to the leftovers stops the job at its next check.
    state.navigate(Module::leftovers);
    fixture.modules->gate.open("related");
    fixture.settle();
    // Alpha's call had already begun and is let through, but the stopped job asks for no further
    // application and its one answer is not kept, so there are no reports.
    EXPECT_EQ(relatedCalls(), (std::vector<std::string>{"Alpha"}));
    EXPECT_TRUE(state.reports().empty());
    // Back: measured again from the selected one, never twice.
    state.navigate(Module::applications);
    fixture.settle();
    // The first Alpha is the dropped call from before the switch. The other four are the new run,
    // one call for each application.
    EXPECT_EQ(relatedCalls(), (std::vector<std::string>{"Alpha", "Alpha", "Beta", "Delta", "Gamma"}));
    state.refreshMeasurements();
    fixture.settle();
    // Every application has its report by now, so a restart finds nothing to do and the count
    // stays at 1 + 4 = 5.
    EXPECT_EQ(relatedCalls().size(), 5u);
}

TEST_F(AppStateJobsTest, DiscardingAPlanCancelsItInTheEngine) {
    AppState& state = fixture.make();
    state.refresh();
    fixture.settle();
    const std::vector<FileCandidate> files = state.candidates();
    const std::set<std::string> ticked = state.selections().at(*state.selectedID());
    // The plan is made straight in the engine and then handed to the state, so the test holds its
    // id and can ask the engine about it after the state has let it go.
    RemovalPlan plan = fixture.engine->prepare(files, ticked);
    state.publishPlan(plan, {});
    EXPECT_TRUE(state.hasPlan());
    EXPECT_FALSE(state.preparing());
    state.discardPlan();
    EXPECT_FALSE(state.hasPlan());
    // The engine is asked only after the work started by the discard has settled; asked earlier,
    // it might still know the plan and really remove the files.
    fixture.settle();
    // The engine no longer knows the plan: removing it removes nothing.
    const RemovalResult result = fixture.engine->remove(plan.id);
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(test::entryExists(idOf("Alpha")));

    // A plan also goes when the selection changes, but not while a removal runs.
    plan = fixture.engine->prepare(files, ticked);
    state.publishPlan(plan, {});
    state.setRemoving(true);
    state.select(idOf("Beta"));
    EXPECT_TRUE(state.hasPlan());
    state.setRemoving(false);
    state.select(idOf("Gamma"));
    EXPECT_FALSE(state.hasPlan());
    fixture.settle();
    EXPECT_TRUE(fixture.engine->remove(plan.id).items.empty());
}

// A plan goes, in the engine too, when what it was made from changes: the ticks of a
// group, the exclusion rules, the module; never while a removal runs.
TEST_F(AppStateJobsTest, APlanGoesWhenWhatItWasMadeFromChanges) {
    AppState& state = fixture.make();
    state.refresh();
    fixture.settle();
    const std::vector<FileCandidate> files = state.candidates();
    ASSERT_FALSE(files.empty());
    const std::set<std::string> ticked = state.selections().at(*state.selectedID());
    // The group points into the local copy of the candidates, which outlives every case, so the
    // pointers hold even when a change makes the state replace its own lists.
    const std::vector<const FileCandidate*> group{&files.front()};
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a group ticked or unticked",
         [&] {
             state.toggleGroup(group);
         }},
        {"the exclusion rules",
         [&] {
             state.applyExclusions({});
         }},
        {"the module changed to again",
         [&] {
             state.changeModule(false);
         }},
    };
    for (const Case& c : cases) {
        // Each change is tried twice. With a removal running the plan must survive, so it is then
        // discarded by hand; otherwise the change itself must drop it. Both ways leave the engine
        // with no plan, so the next round starts from nothing.
        for (const bool removing : {true, false}) {
            state.publishPlan(fixture.engine->prepare(files, ticked), {});
            state.setRemoving(removing);
            c.change();
            EXPECT_EQ(state.hasPlan(), removing) << c.name << (removing ? ", removing" : "");
            if (removing) {
                state.setRemoving(false);
                state.discardPlan();
            }
            fixture.settle();
            EXPECT_EQ(fixture.engine->keptPlanCount(), 0u) << c.name;
        }
    }
    EXPECT_TRUE(test::entryExists(idOf("Alpha")));
}

TEST_F(AppStateJobsTest, DestructionStopsAndJoinsARunningJob) {
    AppState& state = fixture.make();
    fixture.modules->gate.hold("applications");
    state.refresh();
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("applications", 1));
    fixture.state.reset(); // must stop the scan and wait for it
    // The gate was never opened, so the held call can only have returned because of the stop.
    // Finding it here right after the reset shows that the destructor waited for the worker.
    EXPECT_EQ(fixture.modules->gate.returned(), (std::vector<std::string>{"applications"}));
    QCoreApplication::processEvents(); // a late delivery would reach a freed object
}

// A token is valid only while it is the current one. Begin gives nothing while a preparation is
// under way, and since tokens are not reused, a late answer carrying the first token cannot pass
// for the second preparation.
TEST(PreparationGate, OneTokenAtATimeNeverTheSameTwice) {
    PreparationGate gate;
    EXPECT_FALSE(gate.accepts(0));
    const auto first = gate.begin();
    ASSERT_TRUE(first);
    EXPECT_FALSE(gate.begin());
    EXPECT_TRUE(gate.accepts(*first));
    gate.current.reset();
    EXPECT_FALSE(gate.accepts(*first));
    const auto second = gate.begin();
    ASSERT_TRUE(second);
    EXPECT_NE(*first, *second);
    EXPECT_FALSE(gate.accepts(*first));
}

TEST(JobRunner, DeliversOnTheOwnersThreadAndNotAfterTheOwnerIsGone) {
    auto owner = std::make_unique<QObject>();
    std::atomic<bool> delivered = false;
    Qt::HANDLE deliveredOn = nullptr;
    {
        JobRunner jobs(*owner, 2);
        jobs.run(
            std::stop_source(), [](std::stop_token) { return 7; },
            [&](JobOutcome<int> value) {
                // The outcome holds either a value or an exception, so it is tested before it is
                // read.
                delivered = value && *value == 7;
                deliveredOn = QThread::currentThreadId();
            });
        ASSERT_TRUE(test::eventually([&] { return delivered.load(); }));
        EXPECT_EQ(deliveredOn, QThread::currentThreadId());

        // A failure arrives as the exception; a stopped job is delivered too.
        std::string failure;
        std::stop_source stopped;
        // The stop is requested before the job is handed over, so the job is sure to see it and
        // throw. The outcome must still arrive: a runner that silently skipped stopped jobs would
        // leave sawStop false.
        stopped.request_stop();
        bool sawStop = false;
        jobs.run(
            stopped,
            [](std::stop_token stop) {
                if (stop.stop_requested()) {
                    throw std::runtime_error("остановлено");
                }
                return 1;
            },
            [&](JobOutcome<int> value) {
                sawStop = true;
                failure = value ? "" : errorText(value.error());
            });
        ASSERT_TRUE(test::eventually([&] { return sawStop; }));
        EXPECT_EQ(failure, "остановлено");

        // Destroyed with a job blocked: the runner stops it and joins.
        std::atomic<bool> late = false;
        jobs.run(
            std::stop_source(),
            [](std::stop_token stop) {
                while (!stop.stop_requested()) {
                    QThread::msleep(1);
                }
            },
            [&](JobOutcome<std::monostate>) { late = true; });
        // The pause gives the job time to reach its loop, so that the stop meets it running.
        QThread::msleep(5);
        jobs.stopAndJoin();
        // The order matters: the worker is joined first, then the owner goes, and only then are
        // events processed, so a delivery still in the queue would show up in late.
        owner.reset();
        QCoreApplication::processEvents();
        EXPECT_FALSE(late);
    }
}

TEST(IndexListModel, UpdatesInPlaceWhileTheSharedRowsKeepTheirOrder) {
    struct Case {
        const char* name;
        std::vector<int> from;
        std::vector<int> to;
        bool reset;
    };
    std::vector<int> many;
    std::vector<int> everyOther;
    // Gives 0 to 399 and the 200 even numbers among them. The even ones keep their order, yet this
    // case expects a reset: going from one list to the other in place would take 200 separate
    // removals of a single row.
    for (int index = 0; index < 400; ++index) {
        many.push_back(index);
        if (index % 2 == 0) {
            everyOther.push_back(index);
        }
    }
    const Case cases[] = {
        {"same", {1, 2, 3}, {1, 2, 3}, false},
        {"narrowed", {0, 1, 2, 3, 4, 5}, {1, 4}, false},
        {"widened", {1, 4}, {0, 1, 2, 3, 4, 5}, false},
        {"both", {0, 2, 4}, {1, 2, 3, 5}, false},
        {"emptied", {0, 1}, {}, false},
        {"reordered", {0, 1, 2}, {2, 1, 0}, true},
        {"scattered", many, everyOther, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IndexListModel model({{Qt::UserRole, "value"}}, [](int index, int) { return index; });
        model.reset(c.from, 400);
        int resets = 0;
        // Connected after the first reset, so only a reset made by update is counted.
        QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
        model.update(c.to, 400);
        EXPECT_EQ(model.rows(), c.to);
        EXPECT_EQ(resets, c.reset ? 1 : 0);
        // The model's data function returns the index itself, so each row must show its own
        // number, and rowOf must lead from that number back to the row.
        for (int row = 0; row < model.rowCount(); ++row) {
            EXPECT_EQ(model.index(row, 0).data(Qt::UserRole).toInt(), c.to[static_cast<std::size_t>(row)]);
            EXPECT_EQ(model.rowOf(c.to[static_cast<std::size_t>(row)]), row);
        }
    }
    IndexListModel model({{Qt::UserRole, "value"}}, [](int index, int) { return index; });
    model.reset({0, 1, 2, 3}, 4);
    // The second argument is the row where the item ends up, counted after it was taken out:
    // moving row 0 to 2 turns 0, 1, 2, 3 into 1, 2, 0, 3. Qt's own row moves would name 3 as the
    // destination here.
    model.move(0, 2);
    EXPECT_EQ(model.rows(), (std::vector<int>{1, 2, 0, 3}));
    model.move(3, 0);
    EXPECT_EQ(model.rows(), (std::vector<int>{3, 1, 2, 0}));
    EXPECT_EQ(model.rowOf(0), 3);
}

} // namespace
} // namespace sorvel
