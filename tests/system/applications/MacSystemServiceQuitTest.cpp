/*
 * Checks what MacSystemService::requestQuit returns, and which processes it asks to quit, for a
 * table of situations. A row's arrange fills a QuitScene with application records and either real
 * child processes, run from bundles built on disk, or fake list entries. The loop turns the scene
 * into a process source, hands it to a new service, times one requestQuit call and compares the
 * result; an optional afterwards check then inspects the processes. Sources over real children
 * hold the scene by reference, so the scene is declared before the service and outlives it.
 */
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <platform/RunningApplications.hpp>
#include <platform/SystemCall.hpp>
#include <support/BundleFixtures.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <system/TestProcesses.hpp>
#include <system/applications/ApplicationProcessFakes.hpp>
#include <system/applications/BundleProcessSource.hpp>
#include <system/applications/ChildProcesses.hpp>
#include <system/applications/MacSystemService.hpp>

namespace sorvel::mac_system_service_quit_test {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::folderURL;

// Identifiers of this test process only: the process list is the whole machine's,
// and another test may run its own bundles at the same moment.
std::string uniqueIdentifier(const std::string& part) {
    // Depends on the part and the pid alone, so a bundle on disk and a record built later from the
    // same part agree. Part "tool" in process 4321 gives "org.sorvel.quittest.tool.p4321".
    return "org.sorvel.quittest." + part + ".p" + std::to_string(::getpid());
}

// Tool.app with a plain program, one that ignores SIGTERM and an auxiliary
// application of its own inside Contents; Other.app; and the protected Guard.app.
class QuitBundles {
public:
    // Order matters: bundle() creates Contents/MacOS before a program goes into it, and the
    // Helpers folder exists before Helper.app is built inside.
    QuitBundles() {
        bundle("Tool.app", uniqueIdentifier("tool"), "Tool");
        test::installProgram(tool(), "/bin/sleep");
        test::installProgram(stubborn(), "/bin/sh");
        test::makeFolder(folder / "Tool.app/Contents/Helpers");
        bundle("Tool.app/Contents/Helpers/Helper.app", uniqueIdentifier("helper"), "Tool Helper");
        test::installProgram(helper(), "/bin/sleep");
        bundle("Other.app", uniqueIdentifier("other"), "Other");
        test::installProgram(other(), "/bin/sleep");
        // Gets no program, so nothing runs from it here: a refusal naming Guard has to come from
        // its record, not from a process.
        bundle("Guard.app", uniqueIdentifier("guard"), "Guard");
    }

    ApplicationRecord toolApp() const {
        return test::applicationRecord("Tool", uniqueIdentifier("tool"), folder / "Tool.app");
    }
    ApplicationRecord otherApp() const {
        return test::applicationRecord("Other", uniqueIdentifier("other"), folder / "Other.app");
    }
    ApplicationRecord guardApp() const {
        return test::applicationRecord("Guard", uniqueIdentifier("guard"), folder / "Guard.app", true);
    }

    std::string tool() const { return folder / "Tool.app/Contents/MacOS/tool"; }
    std::string stubborn() const { return folder / "Tool.app/Contents/MacOS/stubborn"; }
    // Lies inside Tool.app but belongs to a bundle with another identifier, so comparing
    // identifiers alone would miss it when Tool is asked to quit.
    std::string helper() const {
        return folder / "Tool.app/Contents/Helpers/Helper.app/Contents/MacOS/helper";
    }
    std::string other() const { return folder / "Other.app/Contents/MacOS/other"; }

    test::ProgramFolder folder;

private:
    void bundle(const std::string& relative, const std::string& identifier, const std::string& name) const {
        test::makeBundle(folder / relative, identifier, name);
        test::makeFolder(folder / (relative + "/Contents/MacOS"));
    }
};

// A sleeping program that would end on SIGTERM, or keeps it pending when blocked.
std::unique_ptr<ChildProcess> sleeper(const std::string& path, bool blockTerminate = false) {
    // The strings are argv: the program's own name, then the seconds to sleep. A blocked SIGTERM
    // stays pending instead of ending the child, which lets a check see that it was sent.
    return std::make_unique<ChildProcess>(
        path, std::vector<std::string>{"sleeper", "30"},
        test::ChildOptions{.pid = std::nullopt, .blockTerminate = blockTerminate});
}

// Runs a shell that ignores SIGTERM and then waits in read. The child is handed out after its trap
// is in place, because an earlier SIGTERM would still end the shell and a row that needs a
// survivor would lose it.
std::unique_ptr<ChildProcess> ignoring(const std::string& path) {
    auto child = std::make_unique<ChildProcess>(
        path, std::vector<std::string>{"stubborn", "-c", "trap '' TERM; read x"});
    if (!child->waitUntilIgnoringTerminate()) {
        throw std::runtime_error("the script did not install its trap");
    }
    return child;
}

struct QuitScene {
    std::vector<ApplicationRecord> applications;
    // childrenSource() reads this list on every look, so a child added during the call is already
    // part of the next listing.
    std::vector<std::unique_ptr<ChildProcess>> children;
    test::FakeProcessSource fakes;
    bool useFakes = false;
    // Wraps the system's source, for a row that acts between two looks.
    std::function<ApplicationProcessSource(ApplicationProcessSource)> wrap;
    // A wait the asked processes end within, however busy the machine: a call whose
    // processes go ends as soon as they have gone. A row that needs the wait to run
    // out sets its own.
    QuitTiming timing{.wait = 60s};
    bool stopFirst = false;
    // Checked after the call; an empty text is success.
    std::function<std::string(const QuitScene&)> afterwards;
};

// The system's source over the scene's children, read afresh on every look.
ApplicationProcessSource childrenSource(const QuitScene& scene) {
    // The listing keeps a reference to the scene, which must outlive the source. It offers the
    // children's pids instead of the machine's whole list; without children it is empty, which is
    // how the first row has nothing running.
    return BundleProcessSource::shared({.listing =
                                            [&scene] {
                                                std::vector<pid_t> pids;
                                                for (const auto& child : scene.children) {
                                                    pids.push_back(child->pid());
                                                }
                                                return test::bundleProcessesAmong(pids);
                                            },
                                        .beforeHolding = {}});
}

struct QuitCase {
    const char* name;
    // Runs before the source and the service are built, so it must leave the scene complete, apart
    // from what wrap adds during the call.
    std::function<void(QuitScene&, const QuitBundles&)> arrange;
    QuitResult expected;
};

// Looks once, without waiting, so it suits children started with SIGTERM blocked: there the signal
// stays visible as pending, while an unblocked child could still be on its way out when checked.
std::string noneSignalled(const QuitScene& scene) {
    for (const auto& child : scene.children) {
        if (child->hasPendingTerminate() || child->hasEnded()) {
            return "process " + std::to_string(child->pid()) + " was signalled";
        }
    }
    return "";
}

// Waits for each child in turn, as a signalled process may take a moment to end.
std::string allEnded(const QuitScene& scene) {
    for (const auto& child : scene.children) {
        if (!child->waitForEnd()) {
            return "process " + std::to_string(child->pid()) + " did not end";
        }
    }
    return "";
}

TEST(RequestQuitTest, AsksMatchingProcessesAndWaits) {
    const pid_t self = ::getpid();
    const std::vector<QuitCase> cases = {
        {"nothing runs", [](QuitScene& s, const QuitBundles& b) { s.applications = {b.toolApp()}; },
         QuitResult::completed()},
        {"every instance quits",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp(), b.otherApp()};
             s.children.push_back(sleeper(b.tool()));
             s.children.push_back(sleeper(b.tool()));
             s.children.push_back(sleeper(b.other()));
             s.afterwards = allEnded;
         },
         QuitResult::completed()},
        {"a protected one among several: nobody is asked",
         [](QuitScene& s, const QuitBundles& b) {
             // Guard stands after Other on purpose: a service that checked protection application
             // by application while asking would have signalled Other before it met Guard.
             s.applications = {b.otherApp(), b.guardApp(), b.toolApp()};
             s.children.push_back(sleeper(b.tool(), true));
             s.children.push_back(sleeper(b.other(), true));
             s.afterwards = noneSignalled;
         },
         QuitResult::refused({"Guard"})},
        {"an auxiliary application inside Contents with its own identifier",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp()};
             s.children.push_back(sleeper(b.helper()));
             s.afterwards = allEnded;
         },
         QuitResult::completed()},
        {"still running after the wait",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp()};
             s.children.push_back(ignoring(b.stubborn()));
             // Kept short because this row always spends the whole wait: the shell outlives the
             // request.
             s.timing.wait = 300ms;
         },
         QuitResult::timedOut({"Tool"})},
        {"a matching process started during the wait keeps it waiting",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp()};
             s.children.push_back(sleeper(b.tool()));
             s.timing.wait = 400ms;
             const std::string late = b.tool();
             s.wrap = [&s, late](ApplicationProcessSource system) -> ApplicationProcessSource {
                 // Look one finds the original child and leads to its request. Look two starts the
                 // late child before system() reads the children, so that same look reports it;
                 // the counter then moves past 2 and no further child is added. SIGTERM is blocked
                 // in it so that an unwanted request would show.
                 return [&s, late, system, looks = 0]() mutable {
                     // The first look after every asked process ended.
                     if (++looks == 2) {
                         s.children.push_back(sleeper(late, true));
                     }
                     return system();
                 };
             };
             s.afterwards = [](const QuitScene& scene) -> std::string {
                 if (!scene.children.front()->waitForEnd()) {
                     return "the asked process did not end";
                 }
                 // Two children show that a second look took place; no pending signal shows that
                 // the newcomer held up the result without being asked.
                 if (scene.children.size() != 2 || scene.children.back()->hasPendingTerminate()) {
                     return "the late process was asked or never started";
                 }
                 return "";
             };
         },
         QuitResult::timedOut({"Tool"})},
        {"a stop ends the wait early with a fresh look",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp()};
             s.children.push_back(ignoring(b.stubborn()));
             // The wait stays at 60 s, so a quick return is due to the stop. The shell is still
             // running then, hence timedOut and not completed.
             s.stopFirst = true;
         },
         QuitResult::timedOut({"Tool"})},
        {"this program itself is never asked",
         [self](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp()};
             s.useFakes = true;
             // Has no localizedName, so the refusal is expected to say "Sorvel". The other match,
             // 4242, must still be asked once although the result is a refusal.
             s.fakes.add({.bundleIdentifier = b.toolApp().bundleIdentifier, .pid = self});
             s.fakes.add({.bundleIdentifier = b.toolApp().bundleIdentifier,
                          .localizedName = "Tool Agent",
                          .pid = 4242});
             s.afterwards = [](const QuitScene& scene) -> std::string {
                 if (scene.fakes.listed[0]->terminateCalls != 0 ||
                     scene.fakes.listed[1]->terminateCalls != 1) {
                     return "wrong processes asked";
                 }
                 return "";
             };
         },
         QuitResult::refused({"Sorvel"})},
        {"this program keeps its own name",
         [self](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp()};
             s.useFakes = true;
             s.fakes.add({.bundleURL = b.toolApp().url, .localizedName = "Sorvel Beta", .pid = self});
         },
         QuitResult::refused({"Sorvel Beta"})},
        {"a refusal without a name names the process",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp(), b.otherApp()};
             s.useFakes = true;
             // Matched by URL and nameless, so the refusal shows its pid, while 4244 is reported
             // by its name. 4245 follows both refusals and must still be asked: one refusal does
             // not end the round.
             s.fakes.add({.bundleURL = b.toolApp().url, .pid = 4243, .accepts = false});
             s.fakes.add({.bundleIdentifier = b.otherApp().bundleIdentifier,
                          .localizedName = "Other",
                          .pid = 4244,
                          .accepts = false});
             s.fakes.add({.bundleIdentifier = b.otherApp().bundleIdentifier, .pid = 4245});
             s.afterwards = [](const QuitScene& scene) -> std::string {
                 // Requests already delivered stand.
                 return scene.fakes.listed[2]->terminated ? "" : "the willing process was not asked";
             };
         },
         QuitResult::refused({"Процесс 4243", "Other"})},
        {"an ended process is not asked",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp()};
             s.useFakes = true;
             // Set to refuse, so a request to it would turn the result into a refusal; completed
             // shows it was passed over.
             s.fakes.add({.bundleURL = b.toolApp().url, .pid = 4246, .terminated = true, .accepts = false});
         },
         QuitResult::completed()},
        {"an unreadable process list: nothing is asked",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp(), b.otherApp()};
             s.useFakes = true;
             s.fakes.add({.bundleURL = b.toolApp().url, .pid = 4247});
             // Fails from the first look. Both applications are named although just Tool has an
             // entry, because without a list neither can be shown to be absent.
             s.fakes.failFrom = 0;
             s.afterwards = [](const QuitScene& scene) -> std::string {
                 return scene.fakes.listed[0]->terminateCalls == 0 ? "" : "a process was asked";
             };
         },
         QuitResult::refused({"Tool", "Other"})},
        {"a list that turns unreadable never reads as completed",
         [](QuitScene& s, const QuitBundles& b) {
             s.applications = {b.toolApp()};
             s.useFakes = true;
             s.fakes.add({.bundleURL = b.toolApp().url, .localizedName = "Tool", .pid = 4248});
             // The first look succeeds and the request goes out; later looks fail. A failed look
             // is no evidence that Tool has gone, so the call must run into its wait.
             s.fakes.failFrom = 1;
             s.timing.wait = 50ms;
         },
         QuitResult::timedOut({"Tool"})},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QuitBundles bundles;
        // Comes before arrange, so no child is started when the folder was refused.
        SORVEL_SKIP_IF_REFUSED(bundles.folder.refusal());
        QuitScene scene;
        c.arrange(scene, bundles);
        ApplicationProcessSource source = scene.useFakes ? scene.fakes.source() : childrenSource(scene);
        if (scene.wrap) {
            source = scene.wrap(std::move(source));
        }
        MacSystemService service({.metadata = nullptr,
                                  .registration = nullptr,
                                  .activity = nullptr,
                                  .processes = std::move(source),
                                  .desktop = std::make_shared<NoDesktopOpener>(),
                                  .trashFolder = folderURL(bundles.folder / "Trash"),
                                  .quitTiming = scene.timing});
        std::stop_source stop;
        if (scene.stopFirst) {
            stop.request_stop();
        }
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(service.requestQuit(scene.applications, stop.get_token()), c.expected);
        const auto took = std::chrono::steady_clock::now() - started;
        // Covers the rows with waits of 300, 400 and 50 ms: timedOut any sooner would mean the
        // service gave up early. The stopped row reports timedOut too but has to return early, so
        // it is left out.
        if (c.expected.kind == QuitResult::Kind::timedOut && !scene.stopFirst) {
            EXPECT_GE(took, scene.timing.wait);
        }
        // With the default wait of 60 s the limit is 30 s, which leaves room for a slow machine.
        if (scene.stopFirst) {
            // Ended by the stop, not by the wait.
            EXPECT_LT(took, scene.timing.wait / 2);
        }
        if (scene.afterwards) {
            EXPECT_EQ(scene.afterwards(scene), "");
        }
    }
}

} // namespace
} // namespace sorvel::mac_system_service_quit_test
