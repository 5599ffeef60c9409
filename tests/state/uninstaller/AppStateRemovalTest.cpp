#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <state/uninstaller/AppStateFixture.hpp>

#include <app/presentation/common/ObjectCount.hpp>
#include <app/presentation/uninstaller/HistoryPresentation.hpp>
#include <app/state/uninstaller/RemovalResultSummary.hpp>
#include <core/model/CoreError.hpp>
#include <platform/SystemCall.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <system/applications/BundleProcessSource.hpp>
#include <system/applications/ChildProcesses.hpp>

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;

// The registry of the engine's preparation behind a gate ("registered <id>"), so
// that a test can act while a preparation is in flight.
class GatedRegistration final : public ApplicationRegistrationChecking {
public:
    explicit GatedRegistration(std::shared_ptr<ApplicationRegistrationChecking> inner)
        : m_inner(std::move(inner)) {}
    std::vector<URL> registeredApplicationURLs(const std::string& bundleIdentifier) override {
        gate.pass("registered " + bundleIdentifier, {});
        return m_inner->registeredApplicationURLs(bundleIdentifier);
    }
    test::CallGate gate;

private:
    std::shared_ptr<ApplicationRegistrationChecking> m_inner;
};

// The privileged path as the engine sees it, answering one way for every request.
class ScriptedPrivileged final : public PrivilegedRemovalPreparing {
public:
    enum class Answer { dismissed, fails, removes, partly };
    explicit ScriptedPrivileged(Answer answer) : m_answer(answer) {}

    std::unique_ptr<PrivilegedRemovalSession> prepareRemoval(const PrivilegedRemovalRequest& request,
                                                             std::stop_token) override {
        ++prompts;
        if (m_answer == Answer::dismissed) {
            throw PrivilegedRemovalError::cancelled();
        }
        if (m_answer == Answer::fails) {
            throw PrivilegedRemovalError::failed("Помощник удаления завершился с ошибкой");
        }
        return std::make_unique<Session>(request.item.url.path(), m_answer == Answer::partly);
    }
    std::atomic<int> prompts = 0;

private:
    struct Session final : PrivilegedRemovalSession {
        Session(std::string target, bool partly) : path(std::move(target)), stopsPartWay(partly) {}
        void removeItem() override {
            if (stopsPartWay) {
                std::filesystem::remove_all(path + "/Contents/MacOS");
                throw PrivilegedRemovalError::failed(
                    "Удаление остановлено. Оставшиеся файлы возвращены: " + path + ". Файл изменился")
                    .partlyDeleting(PartialDeletion{3101, 3'200'000});
            }
            std::filesystem::remove_all(path);
        }
        void cancel() noexcept override {}
        std::string path;
        bool stopsPartWay;
    };
    Answer m_answer;
};

// The native remover, except that the user may not remove the bundles it is told
// of: their removal is refused before anything is touched, as a bundle owned by
// another account is.
class ProtectedBundles final : public FileRemoving {
public:
    explicit ProtectedBundles(std::set<std::string> paths) : m_paths(std::move(paths)) {}
    void removeItem(const URL& url, const RemovalIdentity& expected) override {
        if (m_paths.contains(url.path())) {
            throw platform::SystemCallError("unlinkat", EACCES, url.path());
        }
        m_native.removeItem(url, expected);
    }

private:
    std::set<std::string> m_paths;
    NativeFileRemover m_native;
};

// The native remover, holding its first removal, once done, until released: a test
// acts while the removal stands between two items.
class HeldAfterTheFirstRemoval final : public FileRemoving {
public:
    void removeItem(const URL& url, const RemovalIdentity& expected) override {
        m_native.removeItem(url, expected);
        if (calls.fetch_add(1) == 0) {
            reached.count_down();
            release.wait();
        }
    }
    std::atomic<int> calls = 0;
    std::latch reached{1};
    std::latch release{1};

private:
    NativeFileRemover m_native;
};

class AppStateRemovalTest : public ::testing::Test {
protected:
    AppStateRemovalTest() = default;
    // The fixture's folders made in `root` instead (AppStateFixture).
    explicit AppStateRemovalTest(const std::string& root) : fixture(root) {}

    std::string bundle(const std::string& name) const {
        return fixture.applications.systemRoot() + "/" + name + ".app";
    }
    std::string cacheOf(const std::string& identifier) const {
        return fixture.applications.library() + "/Caches/" + identifier;
    }

    AppState& loaded() {
        AppState& state = fixture.make();
        state.refresh();
        fixture.settle();
        return state;
    }

    // Selects the application (its default ticks are its confirmed files) and
    // prepares; true once a plan is published.
    bool prepared(AppState& state, const std::string& name) {
        state.select(bundle(name));
        fixture.settle();
        state.prepare();
        fixture.settle();
        return state.plan().has_value();
    }

    test::AppStateFixture fixture;
};

TEST_F(AppStateRemovalTest, APlanWhoseOwnersDoNotRunIsRemovedWithoutAskingAnythingToQuit) {
    fixture.addApplication("Tool", "org.example.tool");
    AppState& state = loaded();
    ASSERT_TRUE(prepared(state, "Tool"));
    EXPECT_FALSE(state.preparing());
    EXPECT_TRUE(state.running().empty());
    const UUID planID = state.plan()->id;

    bool removingUntilRefreshed = true;
    QObject::connect(&state, &AppState::removingChanged, [&] {
        if (!state.removing()) {
            // The result is recorded and the list reloads before the flag goes.
            removingUntilRefreshed = state.latestResult() != nullptr && state.loading();
        }
    });
    state.remove(false);
    EXPECT_TRUE(state.removing());
    fixture.settle();
    EXPECT_FALSE(state.removing());
    EXPECT_TRUE(removingUntilRefreshed);
    EXPECT_FALSE(state.plan());
    ASSERT_TRUE(state.latestResult());
    EXPECT_FALSE(test::entryExists(cacheOf("org.example.tool")));
    // Recorded in the store, and the plan is gone from the engine.
    const std::vector<RemovalResult> stored = fixture.history->load();
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored.front().id, state.latestResult()->id);
    EXPECT_TRUE(fixture.engine->remove(planID).items.empty());
}

// A removal's result knows the tab of its plan, the applications' or the leftovers',
// which is where it is shown; a result recorded for another screen knows none.
TEST_F(AppStateRemovalTest, AResultKnowsTheModuleOfItsPlan) {
    fixture.addApplication("Tool", "org.example.tool");
    fixture.addApplication("Gone", "org.example.gone");
    AppState& state = loaded();
    // Its files measured, and so recorded as its own, then the bundle deleted by hand:
    // what it left is listed among the leftovers.
    state.select(bundle("Gone"));
    fixture.settle();
    std::filesystem::remove_all(bundle("Gone"));
    ASSERT_TRUE(prepared(state, "Tool"));
    state.remove(false);
    fixture.settle();
    ASSERT_TRUE(state.latestResult());
    const UUID uninstall = state.latestResult()->id;
    EXPECT_EQ(state.resultModule(uninstall), Module::applications);

    state.navigate(Module::leftovers);
    fixture.settle();
    ASSERT_EQ(test::namesOf(state.leftovers()), std::vector<std::string>{"Gone"});
    state.select(state.leftovers()[0].id);
    state.prepare();
    fixture.settle();
    ASSERT_TRUE(state.plan()) << state.message().value_or("");
    state.remove(false);
    fixture.settle();
    ASSERT_TRUE(state.latestResult());
    const UUID leftovers = state.latestResult()->id;
    ASSERT_NE(leftovers, uninstall);
    EXPECT_FALSE(test::entryExists(cacheOf("org.example.gone")));
    EXPECT_EQ(state.resultModule(leftovers), Module::leftovers);
    EXPECT_EQ(state.resultModule(uninstall), std::nullopt) << "only the last one is kept";

    state.recordRemovalResult(RemovalResult{UUID::random(), std::chrono::system_clock::now(), {}});
    fixture.settle();
    EXPECT_EQ(state.resultModule(state.latestResult()->id), std::nullopt);
}

// "Обновить" reads the lists anew: the result strip of the removal before speaks of
// lists no longer shown, and goes, while the history keeps the removal. The removal's
// own reading of the lists as it ends keeps the strip, and so do a refresh of the
// history, which reads no list, and a refresh under a result another screen recorded.
TEST_F(AppStateRemovalTest, TheUsersRefreshTakesTheStripOfTheRemovalBeforeAway) {
    fixture.addApplication("Tool", "org.example.tool");
    fixture.addApplication("Other", "org.example.other");
    AppState& state = loaded();
    const RemovalResultSummary strip(state);
    ASSERT_TRUE(prepared(state, "Tool"));
    state.remove(false);
    fixture.settle();
    ASSERT_FALSE(state.removing());
    EXPECT_EQ(test::namesOf(state.apps()), std::vector<std::string>{"Other"}) << "read anew";
    ASSERT_TRUE(strip.shown()) << "kept by the removal's own reading of the lists";
    EXPECT_EQ(strip.label(), QStringLiteral("Удалено навсегда: 2 из 2 объектов"));
    const UUID removal = state.latestResult()->id;

    state.navigate(Module::history);
    fixture.settle();
    state.refresh();
    fixture.settle();
    EXPECT_TRUE(strip.shown()) << "the history reads no list";

    state.navigate(Module::applications);
    fixture.settle();
    state.refresh();
    fixture.settle();
    EXPECT_FALSE(strip.shown());
    EXPECT_EQ(state.latestResult(), nullptr);
    ASSERT_FALSE(state.history().empty());
    EXPECT_EQ(state.history().front()->id, removal);

    state.recordRemovalResult(RemovalResult{UUID::random(), std::chrono::system_clock::now(), {}});
    fixture.settle();
    state.refresh();
    fixture.settle();
    EXPECT_TRUE(strip.shown()) << "another screen's result";
}

TEST_F(AppStateRemovalTest, AViewModelDestroyedDuringARemovalStopsItAndStillRecordsWhatWent) {
    fixture.addApplication("Tool", "org.example.tool");
    auto remover = std::make_shared<HeldAfterTheFirstRemoval>();
    fixture.remover = remover;
    AppState& state = loaded();
    ASSERT_TRUE(prepared(state, "Tool"));
    const std::size_t planned = state.plan()->items.size();
    ASSERT_GE(planned, 2U);
    state.remove(false);
    remover->reached.wait();

    // The destruction asks the job to stop while the first item's removal is still
    // held; the engine then ends before the next item, and nobody is left to be
    // shown the result.
    std::jthread releaser([&] {
        std::this_thread::sleep_for(500ms);
        remover->release.count_down();
    });
    fixture.state.reset();
    releaser.join();

    EXPECT_EQ(remover->calls, 1);
    const std::vector<RemovalResult> stored = fixture.history->load();
    ASSERT_EQ(stored.size(), 1U);
    const std::vector<RemovalItemResult>& items = stored.front().items;
    ASSERT_EQ(items.size(), planned);
    EXPECT_EQ(statusText(items.front().status), "Удалено навсегда");
    EXPECT_FALSE(test::entryExists(items.front().originalURL.path()));
    for (std::size_t index = 1; index < items.size(); ++index) {
        EXPECT_EQ(statusText(items[index].status), "Пропущено: Удаление отменено");
        EXPECT_TRUE(test::entryExists(items[index].originalURL.path()));
    }
}

TEST_F(AppStateRemovalTest, BlockedCallsChangeNothingAndStartNoJob) {
    fixture.addApplication("Tool", "org.example.tool");
    AppState& state = loaded();
    state.select(bundle("Tool"));
    fixture.settle();

    bool allowed = false;
    state.mutationAllowed = [&allowed] {
        return allowed;
    };
    state.prepare();
    EXPECT_FALSE(state.preparing());
    EXPECT_EQ(state.jobs().unfinished(), 0);

    allowed = true;
    state.setRemoving(true);
    state.prepare();
    EXPECT_FALSE(state.preparing());
    EXPECT_EQ(state.jobs().unfinished(), 0);
    state.setRemoving(false);

    state.prepare();
    fixture.settle();
    ASSERT_TRUE(state.plan());
    const UUID first = state.plan()->id;
    state.prepare(); // a plan is pending
    EXPECT_FALSE(state.preparing());
    EXPECT_EQ(state.jobs().unfinished(), 0);

    allowed = false;
    state.remove(false);
    EXPECT_FALSE(state.removing());
    EXPECT_EQ(state.plan()->id, first);
    EXPECT_TRUE(test::entryExists(cacheOf("org.example.tool")));

    // Neither a plan nor a prepared id: a discard starts nothing.
    state.discardPlan();
    fixture.settle();
    state.discardPlan();
    EXPECT_EQ(state.jobs().unfinished(), 0);
}

TEST_F(AppStateRemovalTest, ASecondRemovalWhileOneRunsStartsNothing) {
    fixture.addApplication("Tool", "org.example.tool");
    auto remover = std::make_shared<HeldAfterTheFirstRemoval>();
    fixture.remover = remover;
    AppState& state = loaded();
    ASSERT_TRUE(prepared(state, "Tool"));
    const std::size_t planned = state.plan()->items.size();
    state.remove(false);
    remover->reached.wait();
    ASSERT_EQ(state.jobs().unfinished(), 1);

    state.remove(false);
    state.remove(true);
    EXPECT_EQ(state.jobs().unfinished(), 1) << "no second job while the first removal runs";
    EXPECT_TRUE(state.removing());

    remover->release.count_down();
    fixture.settle();
    EXPECT_FALSE(state.removing());
    EXPECT_EQ(remover->calls, static_cast<int>(planned)) << "each item removed once";
    const std::vector<RemovalResult> stored = fixture.history->load();
    ASSERT_EQ(stored.size(), 1U) << "one removal, one result";
    for (const RemovalItemResult& item : stored.front().items) {
        EXPECT_EQ(statusText(item.status), "Удалено навсегда") << item.originalURL.path();
    }
}

TEST_F(AppStateRemovalTest, ADiscardWhilePreparingDropsTheLateAnswer) {
    fixture.addApplication("Tool", "org.example.tool");
    auto registration = std::make_shared<GatedRegistration>(fixture.applications.registration);
    fixture.engineRegistration = registration;
    AppState& state = loaded();
    state.select(bundle("Tool"));
    fixture.settle();

    registration->gate.hold("registered");
    state.prepare();
    EXPECT_TRUE(state.preparing());
    ASSERT_TRUE(registration->gate.waitForCalls("registered", 1));
    state.prepare(); // one in flight: no second job
    EXPECT_EQ(state.jobs().unfinished(), 1);
    state.discardPlan();
    EXPECT_FALSE(state.preparing());
    // A new preparation may start at once; the discarded one still waits.
    registration->gate.open("registered");
    fixture.settle();
    EXPECT_FALSE(state.plan());
    EXPECT_FALSE(state.preparing());
    EXPECT_FALSE(state.message());
    EXPECT_EQ(fixture.engine->keptPlanCount(), 0u) << "the late plan is cancelled in the engine";
}

TEST_F(AppStateRemovalTest, APreparationWithoutAnEntryShowsTheEnginesRefusal) {
    fixture.addApplication("Tool", "org.example.tool");
    AppState& state = loaded();
    state.setModule(Module::leftovers);
    state.changeModule(false);
    fixture.settle();
    ASSERT_FALSE(state.selectedID());
    state.prepare();
    fixture.settle();
    EXPECT_FALSE(state.plan());
    EXPECT_FALSE(state.preparing());
    EXPECT_EQ(state.message(), "Выбранные файлы недоступны или не подтверждены");
}

// A bundle the user may not remove goes through the administrator prompt; what
// the prompt answers is the bundle's line in the result, and the other files go
// either way.
TEST_F(AppStateRemovalTest, ABundleTheUserMayNotRemoveGoesThroughThePrompt) {
    struct Case {
        ScriptedPrivileged::Answer answer;
        std::string status;
        bool bundleStays;
    };
    const Case cases[] = {
        {ScriptedPrivileged::Answer::dismissed,
         "Пропущено: Удаление отменено при запросе прав администратора", true},
        {ScriptedPrivileged::Answer::fails, "Ошибка: Помощник удаления завершился с ошибкой", true},
        {ScriptedPrivileged::Answer::removes, "Удалено навсегда", false},
    };
    for (const Case& current : cases) {
        SCOPED_TRACE(current.status);
        test::AppStateFixture each;
        each.addApplication("Tool", "org.example.tool");
        const std::string tool = each.applications.systemRoot() + "/Tool.app";
        auto privileged = std::make_shared<ScriptedPrivileged>(current.answer);
        each.privileged = privileged;
        each.remover = std::make_shared<ProtectedBundles>(std::set<std::string>{tool});
        AppState& state = each.make();
        state.refresh();
        each.settle();
        state.select(tool);
        each.settle();
        state.prepare();
        each.settle();
        ASSERT_TRUE(state.plan());
        state.remove(false);
        each.settle();

        ASSERT_TRUE(state.latestResult());
        EXPECT_EQ(privileged->prompts, 1);
        const std::vector<RemovalItemResult>& items = state.latestResult()->items;
        const auto bundleLine = std::ranges::find_if(
            items, [&](const RemovalItemResult& item) { return item.originalURL.path() == tool; });
        ASSERT_NE(bundleLine, items.end());
        EXPECT_EQ(statusText(bundleLine->status), current.status);
        EXPECT_EQ(test::entryExists(tool), current.bundleStays);
        EXPECT_FALSE(test::entryExists(each.applications.library() + "/Caches/org.example.tool"));
        EXPECT_FALSE(state.plan());
        EXPECT_FALSE(state.removing());
    }
}

// A bundle the helper deleted in part is told as such on the banner: its label counts
// it, and its line says what went before the helper's words of where the rest is.
TEST_F(AppStateRemovalTest, ABundleTheHelperDeletedInPartIsToldAsSuchOnTheBanner) {
    fixture.addApplication("Tool", "org.example.tool");
    const std::string tool = fixture.applications.systemRoot() + "/Tool.app";
    fixture.privileged = std::make_shared<ScriptedPrivileged>(ScriptedPrivileged::Answer::partly);
    fixture.remover = std::make_shared<ProtectedBundles>(std::set<std::string>{tool});
    AppState& state = fixture.make();
    const RemovalResultSummary summary(state);
    state.refresh();
    fixture.settle();
    state.select(tool);
    fixture.settle();
    state.prepare();
    fixture.settle();
    ASSERT_TRUE(state.plan());
    state.remove(false);
    fixture.settle();

    ASSERT_TRUE(state.latestResult());
    const int items = static_cast<int>(state.latestResult()->items.size());
    EXPECT_EQ(summary.label().toStdString(), "Удалено навсегда: " + std::to_string(items - 1) + " из " +
                                                 ofObjectCount(items) + ", частично: 1");
    const auto* list = dynamic_cast<const QAbstractListModel*>(summary.items());
    ASSERT_NE(list, nullptr);
    std::vector<std::string> lines;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->data(list->index(row), RemovalResultListModel::pathRole).toString().toStdString() == tool) {
            lines.push_back(
                list->data(list->index(row), RemovalResultListModel::statusRole).toString().toStdString());
        }
    }
    EXPECT_EQ(lines,
              std::vector<std::string>{"Удалено частично: 3101 объект · 3,2\u00A0МБ. Удаление остановлено. "
                                       "Оставшиеся файлы возвращены: " +
                                       tool + ". Файл изменился"});
}

// Real applications of the test's own: /bin/sleep inside X.app/Contents/MacOS,
// found among the test's children only (the machine's list fails here on the
// sandbox's unreadable init, and would count everything as running). The fixture's
// folders lie where programs may run.
class AppStateQuitTest : public AppStateRemovalTest {
protected:
    AppStateQuitTest() : AppStateRemovalTest(test::programRoot().path) {}

    void SetUp() override {
        SORVEL_SKIP_IF_REFUSED(test::programRoot().refusal);
        fixture.processSource = BundleProcessSource::shared({.listing =
                                                                 [this] {
                                                                     std::vector<pid_t> pids;
                                                                     for (const auto& child : children) {
                                                                         pids.push_back(child->pid());
                                                                     }
                                                                     return test::bundleProcessesAmong(pids);
                                                                 },
                                                             .beforeHolding = {}});
        // An owner that obeys is gone as soon as a busy machine lets it go; only the
        // stubborn one's test sits out a wait, a short one.
        fixture.quitTiming = {.wait = 60s, .interval = 10ms};
    }
    std::string application(const std::string& name, const std::string& identifier) {
        fixture.addApplication(name, identifier);
        test::makeFolder(bundle(name) + "/Contents/MacOS");
        test::installProgram(bundle(name) + "/Contents/MacOS/" + name, "/bin/sleep");
        return bundle(name) + "/Contents/MacOS/" + name;
    }
    ChildProcess& run(const std::string& program, bool ignoreTerminate = false) {
        if (ignoreTerminate) {
            children.push_back(std::make_unique<ChildProcess>(
                program, std::vector<std::string>{"x", "30"},
                test::ChildOptions{.pid = std::nullopt, .blockTerminate = true}));
        } else {
            children.push_back(std::make_unique<ChildProcess>(program, std::vector<std::string>{"x", "30"}));
        }
        return *children.back();
    }

    std::vector<std::unique_ptr<ChildProcess>> children;
};

TEST_F(AppStateQuitTest, ARunningOwnerIsListedAskedToQuitAndThenItsFilesGo) {
    ChildProcess& tool = run(application("Tool", "org.example.tool"));
    AppState& state = loaded();
    ASSERT_TRUE(prepared(state, "Tool"));
    ASSERT_EQ(state.running().size(), 1U);
    EXPECT_EQ(state.running().front().processIdentifier, tool.pid());
    EXPECT_EQ(state.running().front().name, "Tool");

    state.remove(false); // must quit first, may not ask
    EXPECT_FALSE(state.removing());
    EXPECT_TRUE(state.plan());
    EXPECT_FALSE(tool.hasEnded());

    state.remove(true);
    fixture.settle();
    EXPECT_TRUE(tool.waitForEnd());
    EXPECT_FALSE(state.plan());
    EXPECT_FALSE(state.message());
    EXPECT_FALSE(test::entryExists(cacheOf("org.example.tool")));
}

TEST_F(AppStateQuitTest, AnOwnerThatStaysRunningStopsEverything) {
    fixture.quitTiming.wait = 400ms;
    run(application("Tool", "org.example.tool"));
    ChildProcess& stubborn = run(application("Stubborn", "org.example.stubborn"), true);
    AppState& state = loaded();
    // One plan over both owners' caches: the leftovers-free way is a selection of
    // the two applications' files in one entry, so each is prepared on its own.
    ASSERT_TRUE(prepared(state, "Stubborn"));
    ASSERT_EQ(state.running().size(), 1U);
    state.remove(true);
    fixture.settle();
    EXPECT_EQ(state.message(), "Не удалось закрыть: Stubborn");
    EXPECT_FALSE(state.plan());
    EXPECT_FALSE(state.removing());
    EXPECT_TRUE(test::entryExists(cacheOf("org.example.stubborn")));
    EXPECT_TRUE(stubborn.hasPendingTerminate());
}

// The list reloads between preparing and removing and no longer shows the running
// owner: it is still asked to quit before its files go.
TEST_F(AppStateQuitTest, AnOwnerTheListLostSincePreparingIsStillAskedToQuit) {
    ChildProcess& tool = run(application("Tool", "org.example.tool"));
    AppState& state = loaded();
    state.select(bundle("Tool"));
    fixture.settle();
    fixture.modules->adjustInventory = [](ApplicationInventory& inventory) {
        std::erase_if(inventory.applications,
                      [](const ApplicationRecord& record) { return record.name == "Tool"; });
    };
    fixture.modules->gate.hold("applications");
    state.refresh();
    ASSERT_TRUE(fixture.modules->gate.waitForCalls("applications", 2));
    state.prepare();
    ASSERT_TRUE(test::eventually([&] { return state.plan().has_value(); }));
    ASSERT_EQ(state.running().size(), 1U);
    fixture.modules->gate.open("applications");
    ASSERT_TRUE(test::eventually([&] { return !state.loading(); }));
    fixture.settle();
    ASSERT_TRUE(state.plan());
    ASSERT_TRUE(std::ranges::none_of(state.apps(),
                                     [](const ApplicationRecord& record) { return record.name == "Tool"; }));

    state.remove(true);
    fixture.settle();
    EXPECT_TRUE(tool.waitForEnd());
    EXPECT_FALSE(state.message());
    EXPECT_FALSE(test::entryExists(cacheOf("org.example.tool")));
}

} // namespace
} // namespace sorvel
