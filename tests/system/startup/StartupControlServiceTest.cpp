/*
 * Checks how an inspection turns agent files, launchctl answers and stored receipts into a
 * snapshot for each startup item. A scripted runner stands in for the tool, and the files live in
 * a temporary home. An agent is offered for direct switching when its own file, the files beside
 * it, the tool's description and the override list leave no doubt; a matching receipt can replace
 * a loaded service. In the doubtful cases tried here the snapshot falls back to the settings-only
 * one. Further tests cover items that need no tool call and a stop between two items.
 */
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/ExecutableFile.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/startup/StartupControlService.hpp>
#include <system/startup/StartupTestSupport.hpp>

namespace sorvel::startup_control_service_test {
namespace {

using test::ScriptedRunner;
using test::TemporaryFolder;

const std::uint32_t me = test::currentUser();
const std::string domain = test::userDomain();
const std::vector<std::string> printDisabled = test::printDisabledArguments();

// Builds the argument list of one description call. The scripted runner looks answers up by the
// full list, so a script and a later comparison must both build it here.
std::vector<std::string> printArguments(const std::string& label) {
    return {"print", domain + "/" + label};
}

// A temporary home with ~/Library/LaunchAgents and Application Support, and a
// service over it whose runner answers from a script.
struct Home {
    TemporaryFolder folder;
    // Shared with the service, so answers a test adds after construction still reach it. It is
    // declared before the service because the service's initialiser uses it.
    std::shared_ptr<ScriptedRunner> runner =
        std::make_shared<ScriptedRunner>(std::deque<ScriptedRunner::Step>{});
    StartupControlService service;

    Home() : service(runner, URL::fileURL(folder.path(), true), me) {
        test::makeFolder(folder / "Library");
        test::makeFolder(folder / "Library/LaunchAgents");
        test::makeFolder(folder / "Library/Application Support");
    }

    std::string agents() const { return folder / "Library/LaunchAgents"; }
    std::string receiptsFile() const {
        return folder / "Library/Application Support/SorvelStartupControl/receipts.json";
    }

    // Writes the file when it is absent, so a second call for the same label keeps any edits on
    // disk and ignores extra. The path also serves as the item's id, which is the key in the
    // inspection result.
    SystemItem agent(const std::string& label, const std::string& extra = {}) const {
        const std::string path = agents() + "/" + label + ".plist";
        if (!test::entryExists(path)) {
            test::writeFile(path, test::agentPlist(label, extra));
        }
        return SystemItem::make(path, URL::fileURL(path), label, SystemItemKind::launchAgent, std::nullopt,
                                std::nullopt, SystemItemStatus::unknown, std::nullopt);
    }

    // The tool reports the agent loaded from its own file.
    void loaded(const SystemItem& item) const {
        runner->answer(printArguments(item.name),
                       {test::reply(test::serviceReport(domain + "/" + item.name, item.url.path()))});
    }
    // Status 113 means that the tool knows no such service. It is the one failing status treated
    // as an answer; the table below shows another status counting as no answer.
    void notLoaded(const SystemItem& item) const {
        runner->answer(printArguments(item.name), {test::reply("Could not find service", 113)});
    }
    void overrides(std::deque<ScriptedRunner::Step> steps) const {
        runner->answer(printDisabled, std::move(steps));
    }

    // Reads the file as it is now, so the result changes after an edit. Take it before the edit
    // when a test needs the old identity.
    StartupControlIdentity identity(const SystemItem& item) const {
        return StartupControlIdentity::read(item.url, URL::fileURL(agents(), true), me).identity;
    }
    // Builds the expected snapshot of an agent that may be switched directly: no reason text, and
    // the revision of the file as it stands at the time of the call.
    StartupControlSnapshot direct(const SystemItem& item, StartupAutostartState state) const {
        return {state, StartupControlCapability::direct, std::nullopt, identity(item).revision()};
    }
    // The empty stop token can never be triggered, so the inspection runs to its end.
    std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>& items) {
        return service.inspect(items, {});
    }
};

const StartupControlSnapshot settingsOnly = StartupControlService::settingsOnlySnapshot();

TEST(StartupControlServiceTest, SettingsOnlyTextIsExact) {
    EXPECT_EQ(settingsOnly.reason,
              "Sorvel не управляет этим компонентом: безопасное переключение для него здесь недоступно.");
    EXPECT_EQ(settingsOnly.state, StartupAutostartState::unknown);
    EXPECT_EQ(settingsOnly.capability, StartupControlCapability::systemSettings);
    EXPECT_EQ(settingsOnly.revision, std::nullopt);
    // Differs from the settings-only snapshot in one field: it carries no reason text.
    EXPECT_EQ(StartupControlSnapshot::unavailable(),
              (StartupControlSnapshot{StartupAutostartState::unknown,
                                      StartupControlCapability::systemSettings, std::nullopt, std::nullopt}));
}

TEST(StartupControlServiceTest, SwitchingNeedsAnExecutableLaunchTool) {
    Home home;
    // Holds on any machine, with or without the tool. The rest of the test runs only where the
    // tool is missing, because the skip returns from the test.
    EXPECT_EQ(home.service.canSwitch(), platform::isExecutableFile("/bin/launchctl"));
    if (test::entryExists("/bin/launchctl")) {
        GTEST_SKIP() << "this machine has a launch tool";
    }
    // This system has none: nothing is offered for switching.
    EXPECT_FALSE(home.service.canSwitch());
}

TEST(StartupControlServiceTest, InspectionTable) {
    const test::SharedTestGroup groups;
    struct Case {
        std::string name;
        // Arranges files and answers; returns the item whose snapshot is checked.
        std::function<SystemItem(Home&)> arrange;
        // The expected snapshot, given the home and the item.
        std::function<StartupControlSnapshot(const Home&, const SystemItem&)> expected;
    };
    // The expectations are functions because a direct snapshot holds the file's revision, which
    // exists only after the row has arranged its files.
    const auto settings = [](const Home&, const SystemItem&) {
        return settingsOnly;
    };
    const auto enabled = [](const Home& home, const SystemItem& item) {
        return home.direct(item, StartupAutostartState::enabled);
    };
    const auto disabled = [](const Home& home, const SystemItem& item) {
        return home.direct(item, StartupAutostartState::disabled);
    };
    const std::vector<Case> cases{
        {"loaded from its own file",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             home.loaded(item);
             // The list has an entry for a different label, so the agent counts as having no
             // override. Its file has no Disabled key either, which makes it enabled.
             home.overrides({test::reply(test::overrideReport("\t\"org.example.other\" => disabled\n"))});
             return item;
         },
         enabled},
        {"override disabled",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport("\t\"org.example.a\" => disabled\n"))});
             return item;
         },
         disabled},
        {"override enabled wins over the list's Disabled",
         [](Home& home) {
             // The file says disabled and the override says enabled. The override is consulted
             // first, and the file's key matters only when no override exists, as the next row
             // shows.
             const SystemItem item = home.agent("org.example.a", "<key>Disabled</key><true/>");
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport("\t\"org.example.a\" => enabled\n"))});
             return item;
         },
         enabled},
        {"no override: the list's Disabled decides",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a", "<key>Disabled</key><true/>");
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         disabled},
        {"not loaded, no receipt",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             home.notLoaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"not loaded, matching receipt",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             // The receipt is saved for the file exactly as it stands. It vouches for an agent
             // that the tool no longer has loaded, where the row above ends in settings only.
             home.service.receipts().save(home.identity(item));
             home.notLoaded(item);
             // In this form of the list, true means disabled: the file has no Disabled key, so the
             // expected state can come from this entry alone.
             home.overrides({test::reply(test::overrideReport("\t\"org.example.a\" => true\n"))});
             return item;
         },
         disabled},
        {"not loaded, receipt of the file before an edit",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             home.service.receipts().save(home.identity(item));
             // The edit comes after the receipt was saved. The identity read during inspection
             // therefore no longer equals the stored one, and the receipt proves nothing.
             test::writeFile(item.url.path(), test::agentPlist("org.example.a", "<key>X</key><true/>"));
             home.notLoaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"loaded from another file",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             // The label matches but the loaded service came from another file, so switching by
             // label would not act on the file being shown.
             home.runner->answer(
                 printArguments(item.name),
                 {test::reply(test::serviceReport(domain + "/" + item.name, "/elsewhere.plist"))});
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"description exits with another status",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             // Status 5 neither describes the service nor says it is absent, so the agent's
             // standing stays unknown.
             home.runner->answer(printArguments(item.name), {test::reply("", 5)});
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"description times out",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             home.runner->answer(printArguments(item.name), {WorkspaceCommandError::timedOut()});
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"override list fails",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             home.loaded(item);
             // The text would parse as a valid empty list. The non-zero status alone makes it
             // unusable.
             home.overrides({test::reply(test::overrideReport(), 1)});
             return item;
         },
         settings},
        {"override list malformed",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             home.loaded(item);
             // The word after the arrow is neither a known state nor about this agent's label. One
             // unreadable entry still discards the whole list, because the agent's own entry could
             // be misread too.
             home.overrides({test::reply("disabled services = {\n\t\"x\" => maybe\n}\n")});
             return item;
         },
         settings},
        {"tool cannot start",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             // Both calls are scripted to fail, so the row does not depend on which of them is
             // made first.
             home.runner->answer(printArguments(item.name), {test::StartFailure{}});
             home.overrides({test::StartFailure{}});
             return item;
         },
         settings},
        {"label shared by two lists",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             // The second file has another name but the same Label. Switching goes by label, so it
             // could not be tied to one file.
             test::writeFile(home.agents() + "/copy.plist", test::agentPlist("org.example.a"));
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"a link among the lists",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             test::writeFile(home.folder / "other.plist", test::agentPlist("org.example.b"));
             // The link leads to a well-formed list with a different label. Being a link among the
             // lists is enough to spoil the result for its neighbour.
             test::makeSymlink(home.folder / "other.plist", home.agents() + "/b.plist");
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"an unreadable list beside it",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             // A folder with a list's name cannot be read as a file even by root, which a file
             // with its read permission removed would not guarantee.
             test::makeFolder(home.agents() + "/b.plist");
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"a list beside it whose Label is no text",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             // The Label is present but is a boolean, so nobody can tell whether it was meant to
             // clash. A list with no Label at all is harmless, as the next row shows.
             test::writeFile(home.agents() + "/b.plist",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Label</key><true/>"
                             "</dict></plist>");
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"lists without Label and other files are skipped",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             // None of these three can claim the label: a list without Label, a file of another
             // type, and a dangling link. The link is ignored because its name ends in .bak, not
             // .plist.
             test::writeFile(home.agents() + "/b.plist",
                             "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
             test::writeFile(home.agents() + "/notes.txt", "not a list");
             test::makeSymlink("/nowhere", home.agents() + "/c.plist.bak");
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         enabled},
        {"an agents folder a group shared with another user may write",
         [](Home& home) {
             const SystemItem item = home.agent("org.example.a");
             ::chmod(home.agents().c_str(), 0775);
             EXPECT_EQ(test::giveSharedGroup(home.agents()), "");
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
        {"an agents folder only the user's own group may write",
         [](Home& home) {
             // The mode is 0775 as in the row above. What differs is the folder's group: nobody
             // else belongs to this one, so group write access adds no other writer.
             const SystemItem item = home.agent("org.example.a");
             ::chmod(home.agents().c_str(), 0775);
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         enabled},
        {"a launch daemon",
         [](Home& home) {
             SystemItem item = home.agent("org.example.a");
             // Files and answers are those of an enabled agent; the changed kind alone takes away
             // direct control.
             item.kind = SystemItemKind::launchDaemon;
             home.loaded(item);
             home.overrides({test::reply(test::overrideReport())});
             return item;
         },
         settings},
    };
    for (const Case& item : cases) {
        // A fresh home for each row keeps files, receipts and scripted answers from leaking into
        // the next one.
        Home home;
        const SystemItem subject = item.arrange(home);
        const auto snapshots = home.inspect({subject});
        // Even an item that cannot be switched gets an entry, so a caller can look up the items it
        // passed in.
        ASSERT_EQ(snapshots.size(), 1u) << item.name;
        EXPECT_EQ(snapshots.at(subject.id), item.expected(home, subject)) << item.name;
        // Holds for the calls made in each row: the absolute tool path, the same time limit, and
        // an output limit of 262,144 = 256 × 1024.
        for (const test::RecordedRun& run : home.runner->runs) {
            EXPECT_EQ(run.executable, "/bin/launchctl");
            EXPECT_EQ(run.timeout, 5.0);
            EXPECT_EQ(run.outputLimit, 262'144);
        }
    }
}

TEST(StartupControlServiceTest, ItemsThatCannotBeCandidatesCostNoToolCall) {
    Home home;
    EXPECT_TRUE(home.inspect({}).empty());
    const SystemItem agent = home.agent("org.example.a");
    std::vector<SystemItem> items;
    for (const SystemItemKind kind : {SystemItemKind::loginItem, SystemItemKind::launchDaemon,
                                      SystemItemKind::appExtension, SystemItemKind::systemExtension}) {
        SystemItem item = agent;
        item.kind = kind;
        // The copies share the agent's id. Without a new id for each, they would fall together
        // into one entry of the result.
        item.id = std::string(rawValue(kind));
        items.push_back(item);
    }
    // This one has the right kind, but its file lies outside the user's own agents folder.
    SystemItem elsewhere = SystemItem::make(
        "/Library/LaunchAgents/x.plist", URL::fileURL("/Library/LaunchAgents/x.plist"), "x",
        SystemItemKind::launchAgent, std::nullopt, std::nullopt, SystemItemStatus::unknown, std::nullopt);
    items.push_back(elsewhere);
    // Added twice on purpose: four kinds plus this one id make the five entries expected below,
    // not six.
    items.push_back(elsewhere);
    const auto snapshots = home.inspect(items);
    EXPECT_EQ(snapshots.size(), 5u) << "a shared id is one entry";
    for (const auto& [id, snapshot] : snapshots) {
        EXPECT_EQ(snapshot, settingsOnly) << id;
    }
    // Not even the override list is requested when no item could make use of it.
    EXPECT_TRUE(home.runner->runs.empty());
}

TEST(StartupControlServiceTest, AStoppedInspectionLeavesTheRestSettingsOnly) {
    Home home;
    const SystemItem first = home.agent("org.example.a");
    const SystemItem second = home.agent("org.example.b");
    home.loaded(first);
    home.loaded(second);
    home.overrides({test::reply(test::overrideReport())});
    std::stop_source stop;
    // The hook runs once a call has been recorded, so runs.back() is the call about to be
    // answered. The stop therefore arrives while the first agent is being described.
    home.runner->beforeAnswer = [&] {
        if (home.runner->runs.back().arguments == printArguments("org.example.a")) {
            stop.request_stop();
        }
    };
    const auto snapshots = home.service.inspect({first, second}, stop.get_token());
    // The answer already under way is still used for the first agent. The second is never
    // described and keeps the fallback.
    EXPECT_EQ(snapshots.at(first.id), home.direct(first, StartupAutostartState::enabled));
    EXPECT_EQ(snapshots.at(second.id), settingsOnly);
    EXPECT_EQ(home.runner->runCount("print"), 1u);
}

} // namespace
} // namespace sorvel::startup_control_service_test
