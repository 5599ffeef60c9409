/*
 * Checks switching an agent's autostart on or off, from the request to the read-back that proves
 * it. The service verifies the item against its file and the tool, stores a receipt, checks once
 * more, runs the switch and then reads the override list again. A refusal before the switch gives
 * a rejected result; after it, the result is confirmed only when the tool's status, the list and
 * the file agree. The last test holds one call open to show that operations queue in arrival
 * order.
 */
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/startup/StartupControlService.hpp>
#include <system/startup/StartupTestSupport.hpp>

namespace sorvel::startup_control_switching_test {
namespace {

using test::ScriptedRunner;
using test::TemporaryFolder;

const std::uint32_t me = test::currentUser();
const std::string domain = test::userDomain();
const std::vector<std::string> printDisabled = test::printDisabledArguments();

struct Home {
    TemporaryFolder folder;
    std::shared_ptr<ScriptedRunner> runner =
        std::make_shared<ScriptedRunner>(std::deque<ScriptedRunner::Step>{});
    StartupControlService service;
    // Starts as a placeholder, because the real item needs the path of a file that the constructor
    // body has yet to write.
    SystemItem item;

    Home()
        : service(runner, URL::fileURL(folder.path(), true), me),
          item(SystemItem::make({}, URL::fileURL("/"), {}, SystemItemKind::launchAgent, std::nullopt,
                                std::nullopt, SystemItemStatus::unknown, std::nullopt)) {
        test::makeFolder(folder / "Library");
        test::makeFolder(folder / "Library/LaunchAgents");
        test::makeFolder(folder / "Library/Application Support");
        const std::string path = folder / "Library/LaunchAgents/org.example.a.plist";
        test::writeFile(path, test::agentPlist("org.example.a"));
        item = SystemItem::make(path, URL::fileURL(path), "org.example.a", SystemItemKind::launchAgent,
                                std::nullopt, std::nullopt, SystemItemStatus::unknown, std::nullopt);
        // Plays the part of an earlier inspection that offered direct control. It must come after
        // the file is written and item is assigned, since identity() reads the file at item.url.
        item.startupControl = {StartupAutostartState::enabled, StartupControlCapability::direct, std::nullopt,
                               identity().revision()};
    }

    StartupControlIdentity identity() const {
        return StartupControlIdentity::read(item.url, URL::fileURL(folder / "Library/LaunchAgents", true), me)
            .identity;
    }
    std::string receiptsFile() const {
        return folder / "Library/Application Support/SorvelStartupControl/receipts.json";
    }
    // For "disable" this gives the verb and then domain/org.example.a. The runner finds its
    // scripted answer by this full list.
    std::vector<std::string> target(const char* verb) const { return {verb, domain + "/org.example.a"}; }
    // One answer is enough although a switch asks for the description twice; the second call gets
    // the same reply.
    void loaded() const {
        runner->answer(target("print"),
                       {test::reply(test::serviceReport(domain + "/org.example.a", item.url.path()))});
    }
    void notLoaded() const { runner->answer(target("print"), {test::reply("", 113)}); }
};

// The request was refused before the switch command ran. Each table row that expects this also
// expects zero switch calls.
StartupControlResult rejected() {
    return {StartupControlService::settingsOnlySnapshot(), StartupChangeVerification::rejected,
            "Компонент изменился или право управления не подтверждено. Обновите список."};
}
// The switch ran but its effect could not be read, so direct control and the revision are
// withdrawn until the list is refreshed.
StartupControlResult unverifiable() {
    return {{StartupAutostartState::unknown, StartupControlCapability::systemSettings, std::nullopt,
             std::nullopt},
            StartupChangeVerification::notConfirmed,
            "Не удалось подтвердить изменение автозапуска. Обновите список."};
}
// The switch ran, yet the evidence does not support the requested state. Control stays direct and
// the revision is the one the caller sent, even if the file has changed since.
StartupControlResult unconfirmed(const std::string& revision) {
    return {{StartupAutostartState::unknown, StartupControlCapability::direct, std::nullopt, revision},
            StartupChangeVerification::notConfirmed,
            "Изменение автозапуска не подтверждено. Обновите список."};
}
// The state follows the request. The disabling text says that a running process carries on,
// because the switch affects future starts only.
StartupControlResult confirmed(bool enabled, const std::string& revision) {
    return {{enabled ? StartupAutostartState::enabled : StartupAutostartState::disabled,
             StartupControlCapability::direct, std::nullopt, revision},
            StartupChangeVerification::confirmed,
            enabled ? "Автозапуск разрешён. Компонент сможет запускаться в будущем."
                    : "Автозапуск отключён. Уже запущенный процесс продолжит работу."};
}

const std::string listedDisabled = test::overrideReport("\t\"org.example.a\" => disabled\n");
const std::string listedEnabled = test::overrideReport("\t\"org.example.a\" => enabled\n");

TEST(StartupControlSwitchingTest, SwitchTable) {
    enum class Expect { rejected, unverifiable, unconfirmed, confirmed };
    struct Case {
        std::string name;
        bool enabled;
        std::function<void(Home&)> arrange;
        Expect expected;
        // Whether the switch call ran, and whether a receipt was left.
        bool switched;
        bool receipt;
    };
    // Scripts a complete run: the first override list, read before the switch, is empty, and the
    // second, read after it, is the given report. Both verbs succeed. The report is captured by
    // value because the returned function outlives the parameter.
    const auto readBack = [](std::string report) {
        return [report](Home& home) {
            home.loaded();
            home.runner->answer(printDisabled, {test::reply(test::overrideReport()), test::reply(report)});
            home.runner->answer(home.target("disable"), {test::reply("")});
            home.runner->answer(home.target("enable"), {test::reply("")});
        };
    };
    // The first four rows differ in the request and the final list. Exit status 0 does not confirm
    // an enable by itself: a list that still says disabled, or has no entry for the label, leaves
    // it unconfirmed.
    const std::vector<Case> cases{
        {"confirmed disable", false, readBack(listedDisabled), Expect::confirmed, true, true},
        {"confirmed enable", true, readBack(listedEnabled), Expect::confirmed, true, true},
        {"enable listed as disabled", true, readBack(listedDisabled), Expect::unconfirmed, true, true},
        {"enable 0 but not listed", true, readBack(test::overrideReport()), Expect::unconfirmed, true, true},
        {"receipt, not loaded, disable", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // The receipt comes from this arrangement, not from the request, which is why the row
             // expects one to exist although nothing was switched. Disabling an agent that is not
             // loaded is refused even with a receipt.
             home.service.receipts().save(home.identity());
             home.notLoaded();
         },
         Expect::rejected, false, true},
        {"receipt, not loaded, enable", true,
         [&](Home& home) {
             readBack(listedEnabled)(home);
             // With a matching receipt, an agent that is not loaded may be enabled again. The next
             // row removes the receipt and is rejected.
             home.service.receipts().save(home.identity());
             home.notLoaded();
         },
         Expect::confirmed, true, true},
        {"not loaded, no receipt, enable", true,
         [&](Home& home) {
             readBack(listedEnabled)(home);
             home.notLoaded();
         },
         Expect::rejected, false, false},
        {"stale revision", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // The edit happens after the item took its revision, so the request describes a file
             // that no longer exists in that form.
             test::writeFile(home.item.url.path(), test::agentPlist("org.example.a", "<key>X</key><true/>"));
         },
         Expect::rejected, false, false},
        {"settings-only snapshot", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             home.item.startupControl.capability = StartupControlCapability::systemSettings;
         },
         Expect::rejected, false, false},
        {"no revision", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             home.item.startupControl.revision.reset();
         },
         Expect::rejected, false, false},
        {"override list fails before the switch", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // Scripting the same arguments again replaces the earlier answers, so the first list
             // already fails. No receipt is left, which shows that the list is read before one is
             // stored.
             home.runner->answer(printDisabled, {test::reply("", 1)});
         },
         Expect::rejected, false, false},
        {"override list fails after the switch", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // The first list succeeds and lets the switch happen; the second one, needed as
             // proof, fails.
             home.runner->answer(printDisabled, {test::reply(test::overrideReport()), test::reply("", 1)});
         },
         Expect::unverifiable, true, true},
        {"disable exits non-zero", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // The final list does say disabled, but a non-zero status from the switch is enough
             // to withhold confirmation.
             home.runner->answer(home.target("disable"), {test::reply("", 1)});
         },
         Expect::unconfirmed, true, true},
        {"disable times out", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // A timeout leaves open whether the command took effect. It is therefore reported as
             // unverifiable, where a plain non-zero status is reported as unconfirmed.
             home.runner->answer(home.target("disable"), {WorkspaceCommandError::timedOut()});
         },
         Expect::unverifiable, true, true},
        {"file edited before the read-back", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // Edits the file while the switch is being answered. The list would confirm the
             // change, but the file it was requested for is no longer the same.
             home.runner->beforeAnswer = [&home] {
                 if (home.runner->runs.back().arguments == home.target("disable")) {
                     test::writeFile(home.item.url.path(),
                                     test::agentPlist("org.example.a", "<key>X</key><true/>"));
                 }
             };
         },
         Expect::unconfirmed, true, true},
        {"file replaced after the receipt", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // Captured by value in a mutable lambda, because this variable is gone by the time
             // the hook runs. The count then lives in the hook itself.
             int prints = 0;
             home.runner->beforeAnswer = [&home, prints]() mutable {
                 // The first description lets the receipt be stored. The edit lands on the second,
                 // so the last check before the switch has to notice it.
                 if (home.runner->runs.back().arguments == home.target("print") && ++prints == 2) {
                     test::writeFile(home.item.url.path(),
                                     test::agentPlist("org.example.a", "<key>X</key><true/>"));
                 }
             };
         },
         Expect::rejected, false, true},
        {"receipts folder unsafe", false,
         [&](Home& home) {
             readBack(listedDisabled)(home);
             // Mode 0750 makes the store refuse the folder, so no receipt can be saved. Without a
             // receipt the switch must not run.
             test::makeFolder(home.folder / "Library/Application Support/SorvelStartupControl", 0750);
         },
         Expect::rejected, false, false},
    };
    for (const Case& item : cases) {
        Home home;
        item.arrange(home);
        // Taken before the call, since some rows edit the file during it. The empty fallback
        // serves the row without a revision, which is rejected and does not use it.
        const std::string revision = home.item.startupControl.revision.value_or("");
        const StartupControlResult result = home.service.setEnabled(item.enabled, home.item, {});
        switch (item.expected) {
        case Expect::rejected:
            EXPECT_EQ(result, rejected()) << item.name;
            break;
        case Expect::unverifiable:
            EXPECT_EQ(result, unverifiable()) << item.name;
            break;
        case Expect::unconfirmed:
            EXPECT_EQ(result, unconfirmed(revision)) << item.name;
            break;
        case Expect::confirmed:
            EXPECT_EQ(result, confirmed(item.enabled, revision)) << item.name;
            break;
        }
        // Counts the requested verb, so a run that stopped early shows as 0.
        EXPECT_EQ(home.runner->runCount(item.enabled ? "enable" : "disable"), item.switched ? 1u : 0u)
            << item.name;
        EXPECT_EQ(test::entryExists(home.receiptsFile()), item.receipt) << item.name;
        // A complete switch takes five calls: two descriptions, two override lists and the switch
        // itself. More would mean a retry or a repeated check.
        EXPECT_LE(home.runner->runs.size(), 5u) << item.name;
    }
}

TEST(StartupControlSwitchingTest, AConfirmedDisableLeavesTheReceipt) {
    Home home;
    home.loaded();
    home.runner->answer(printDisabled, {test::reply(test::overrideReport()), test::reply(listedDisabled)});
    home.runner->answer(home.target("disable"), {test::reply("")});
    // Read before the request, so the stored receipt is compared with the file as it was when the
    // user asked.
    const StartupControlIdentity identity = home.identity();
    EXPECT_EQ(home.service.setEnabled(false, home.item, {}).snapshot.state, StartupAutostartState::disabled);
    EXPECT_TRUE(home.service.receipts().contains(identity));
    // Compares the whole file, so a second entry or a receipt under another key would fail here.
    EXPECT_EQ(test::readFile(home.receiptsFile()),
              "{\"" + identity.path + "\":" + json::serialize(Json(identity)) + "}");
    // Two descriptions, two override lists and the switch, in this order.
    std::vector<std::string> verbs;
    for (const test::RecordedRun& run : home.runner->runs) {
        verbs.push_back(run.arguments.front());
    }
    EXPECT_EQ(verbs,
              (std::vector<std::string>{"print", "print-disabled", "print", "disable", "print-disabled"}));
}

TEST(StartupControlSwitchingTest, AStoppedRequestIsRejectedBeforeAnyRun) {
    Home home;
    home.loaded();
    std::stop_source stop;
    stop.request_stop();
    // The token is already stopped on entry, so neither the tool nor the receipt store is needed
    // to refuse.
    EXPECT_EQ(home.service.setEnabled(false, home.item, stop.get_token()), rejected());
    EXPECT_TRUE(home.runner->runs.empty());

    // A stop that arrives after the receipt stops before the switch.
    Home later;
    later.loaded();
    // One list answer is enough: the request ends before the read-back that would need a second.
    later.runner->answer(printDisabled, {test::reply(test::overrideReport())});
    std::stop_source midway;
    int prints = 0;
    later.runner->beforeAnswer = [&] {
        // The verb "print-disabled" is a separate word and is not counted. The second description
        // is the last call before the switch, so this is the latest point at which a stop can
        // still prevent it.
        if (later.runner->runs.back().arguments.front() == "print" && ++prints == 2) {
            midway.request_stop();
        }
    };
    EXPECT_EQ(later.service.setEnabled(false, later.item, midway.get_token()), rejected());
    EXPECT_EQ(later.runner->runCount("disable"), 0u);
}

TEST(StartupControlSwitchingTest, WithoutTheLaunchToolEverythingIsSettingsOnly) {
    if (::access("/bin/launchctl", F_OK) == 0) {
        GTEST_SKIP() << "this machine has a launch tool";
    }
    TemporaryFolder folder;
    test::makeFolder(folder / "Library");
    test::makeFolder(folder / "Library/LaunchAgents");
    test::makeFolder(folder / "Library/Application Support");
    const std::string path = folder / "Library/LaunchAgents/org.example.a.plist";
    test::writeFile(path, test::agentPlist("org.example.a"));
    // Uses the real runner instead of a script, because no tool exists here that it could start.
    StartupControlService service(std::make_shared<WorkspaceCommandRunner>(),
                                  URL::fileURL(folder.path(), true), me);
    SystemItem item = SystemItem::make(path, URL::fileURL(path), "org.example.a", SystemItemKind::launchAgent,
                                       std::nullopt, std::nullopt, SystemItemStatus::unknown, std::nullopt);
    EXPECT_EQ(service.inspect({item}, {}).at(path), StartupControlService::settingsOnlySnapshot());
    // Forges a snapshot that claims direct control with the correct revision. The rejection below
    // then has to come from the missing tool and not from a stale item.
    item.startupControl = {StartupAutostartState::enabled, StartupControlCapability::direct, std::nullopt,
                           StartupControlIdentity::read(item.url, service.root(), me).identity.revision()};
    EXPECT_EQ(service.setEnabled(true, item, {}), rejected());
    // The refusal must come before the receipt is stored.
    EXPECT_FALSE(
        test::entryExists(folder / "Library/Application Support/SorvelStartupControl/receipts.json"));
}

// Answers every call at once except the first, which waits until released; records
// which operation made each call.
class LatchedRunner final : public WorkspaceCommandRunning {
public:
    explicit LatchedRunner(std::string agents) : m_agents(std::move(agents)) {}

    // Records the call, holds the first one until release, then answers by verb. Waiting gives up
    // the mutex, so waitUntilEntered and release can still take it while the first call is held.
    WorkspaceCommandResult run(const URL&, const std::vector<std::string>& arguments, double, std::int64_t,
                               std::stop_token) override {
        std::unique_lock lock(m_mutex);
        calls.push_back(arguments);
        if (calls.size() == 1) {
            entered = true;
            m_changed.notify_all();
            // The condition is tested under the lock, so a release that came before the wait is
            // not lost and a spurious wake-up does not end it.
            m_changed.wait(lock, [&] { return m_released; });
        }
        // The list names the second agent as disabled from the start, so its switch reads back as
        // confirmed. The other two have no entry and take their state from their files.
        if (arguments.front() == "print-disabled") {
            return {0, test::overrideReport("\t\"org.example.b\" => disabled\n")};
        }
        if (arguments.front() == "print") {
            // Takes the text after the last slash: "gui/501/org.example.b" gives "org.example.b".
            // The agent is then reported as loaded from its own file in the agents folder.
            const std::string label = arguments[1].substr(arguments[1].rfind('/') + 1);
            return {0, test::serviceReport(arguments[1], m_agents + "/" + label + ".plist")};
        }
        return {0, ""};
    }

    // Returns once the first call is inside run, at once if that has already happened. Operations
    // started afterwards are certain to find the service busy.
    void waitUntilEntered() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return entered; });
    }
    void release() {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

    std::vector<std::vector<std::string>> calls;
    bool entered = false;

private:
    std::string m_agents;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
};

TEST(StartupControlSwitchingTest, OperationsRunOneAtATimeInArrivalOrder) {
    TemporaryFolder folder;
    test::makeFolder(folder / "Library");
    test::makeFolder(folder / "Library/LaunchAgents");
    test::makeFolder(folder / "Library/Application Support");
    const std::string agents = folder / "Library/LaunchAgents";
    auto runner = std::make_shared<LatchedRunner>(agents);
    StartupControlService service(runner, URL::fileURL(folder.path(), true), me);
    const auto agent = [&](const std::string& label) {
        const std::string path = agents + "/" + label + ".plist";
        test::writeFile(path, test::agentPlist(label));
        return SystemItem::make(path, URL::fileURL(path), label, SystemItemKind::launchAgent, std::nullopt,
                                std::nullopt, SystemItemStatus::unknown, std::nullopt);
    };
    const SystemItem a = agent("org.example.a");
    SystemItem b = agent("org.example.b");
    const SystemItem c = agent("org.example.c");
    // Only this agent is switched, so it alone needs a snapshot with direct control and a current
    // revision.
    b.startupControl = {StartupAutostartState::enabled, StartupControlCapability::direct, std::nullopt,
                        StartupControlIdentity::read(b.url, service.root(), me).identity.revision()};

    // Declared before the threads that write to them. Threads are destroyed first and join on the
    // way out, so the results outlive them even when the test ends early.
    std::map<std::string, StartupControlSnapshot> first;
    std::map<std::string, StartupControlSnapshot> third;
    StartupControlResult second;
    std::jthread inspectA([&] { first = service.inspect({a}, {}); });
    runner->waitUntilEntered();
    std::jthread switchB([&] { second = service.setEnabled(false, b, {}); });
    // Starting a thread does not fix when it reaches the service. Waiting for the second arrival
    // before starting the third operation makes the queue order certain.
    while (service.arrivals() < 2) {
        std::this_thread::yield();
    }
    std::jthread inspectC([&] { third = service.inspect({c}, {}); });
    while (service.arrivals() < 3) {
        std::this_thread::yield();
    }
    EXPECT_EQ(runner->calls.size(), 1u) << "the others wait at the gate while the first is in the tool";
    // Must come before the joins: the first operation is still held in the runner, and the other
    // two wait behind it.
    runner->release();
    // The results are written on these threads, so they are read only after all three have been
    // joined.
    inspectA.join();
    switchB.join();
    inspectC.join();

    const std::string targetA = domain + "/org.example.a";
    const std::string targetB = domain + "/org.example.b";
    const std::string targetC = domain + "/org.example.c";
    // Nine calls in three unbroken groups: two for the first inspection, five for the switch and
    // two for the last inspection. An inspection asks for the override list first, while a switch
    // starts with the description. Any interleaving would break the groups.
    const std::vector<std::vector<std::string>> expected{
        printDisabled,        {"print", targetA}, {"print", targetB}, printDisabled,      {"print", targetB},
        {"disable", targetB}, printDisabled,      printDisabled,      {"print", targetC},
    };
    EXPECT_EQ(runner->calls, expected);
    EXPECT_EQ(first.at(a.id).capability, StartupControlCapability::direct);
    EXPECT_EQ(second.verification, StartupChangeVerification::confirmed);
    EXPECT_EQ(third.at(c.id).capability, StartupControlCapability::direct);
}

} // namespace
} // namespace sorvel::startup_control_switching_test
