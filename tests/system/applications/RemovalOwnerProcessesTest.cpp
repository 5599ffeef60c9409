// The uninstaller on a home laid out as this platform lays it out, with a process of
// the user running that cannot be read (non-dumpable, as ssh-agent makes itself): it
// keeps nothing unless it names the owner's program, and then every item stays and
// says why. Real non-dumpable children play it, as nobody; the scanner, the engine,
// the activity check and the remover are the real ones.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/applications/ApplicationScanner.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/applications/RemovalEngine.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/BundleFixtures.hpp>
#include <support/OwnUsers.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/HoldingChild.hpp>
#include <system/applications/SystemApplicationActivity.hpp>
#include <system/applications/SystemApplicationRegistration.hpp>

namespace sorvel::removal_owner_processes_test {
namespace {

using test::HoldingChild;

// Other test programs run as nobody beside this one, and so may this program's other
// cases: every name a child could carry is this process's own.
const std::string notesTag = std::to_string(::getpid());
const std::string notesIdentifier = "com.example.n" + notesTag;
const std::string notesName = "Notes" + notesTag;
const std::string notesExecutable = "notes-" + notesTag;

// A child that makes itself non-dumpable and takes `name` as its task name.
HoldingChild nonDumpable(const std::string& name) {
    return HoldingChild(
        [name] { return ::prctl(PR_SET_DUMPABLE, 0) == 0 && ::prctl(PR_SET_NAME, name.c_str()) == 0; });
}

std::string doubtNaming(const HoldingChild& child, const std::string& name) {
    return "Не удалось проверить процесс " + name + " (" + std::to_string(child.pid()) + ")";
}

// Nobody's home with the application, its five files where Linux programs keep them,
// and the uninstaller's services over it.
struct NotesHome {
    // `namesProgram`: whether the bundle names its program (CFBundleExecutable).
    explicit NotesHome(std::string home_, bool namesProgram_ = true)
        : home(std::move(home_)), namesProgram(namesProgram_) {
        for (const char* folder : {"/Applications", "/.config", "/.cache", "/.local", "/.local/share"}) {
            test::makeFolder(home + folder);
        }
        makeBundle();
        for (const std::string& folder :
             {"/.config/" + notesIdentifier, "/.cache/" + notesIdentifier, "/.local/share/" + notesIdentifier,
              "/.config/" + notesName, "/.local/share/" + notesName}) {
            test::makeFolder(home + folder);
            test::writeFile(home + folder + "/data", "notes");
        }
    }

    void makeBundle() const {
        std::map<std::string, std::string> information{{"CFBundleIdentifier", notesIdentifier},
                                                       {"CFBundleName", notesName}};
        if (namesProgram) {
            information.emplace("CFBundleExecutable", notesExecutable);
        }
        test::makeBundle(bundle(), test::xmlPlist(information));
    }
    std::string bundle() const { return home + "/Applications/Notes.app"; }

    ScanConfiguration configuration() const {
        const URL homeURL = URL::fileURL(home, true);
        const platform::BaseFolders folders = platform::baseFolders(home, {});
        return ScanConfiguration({URL::fileURL(home + "/Applications", true)},
                                 homeURL.appendingPathComponent("Library", true), {}, "org.example.own", 3,
                                 100'000, sorvelPlaces(homeURL, folders).storage(),
                                 RelatedFolders::forBaseFolders(homeURL, folders));
    }
    std::shared_ptr<SystemApplicationRegistration> registration() const {
        return std::make_shared<SystemApplicationRegistration>(configuration());
    }

    std::vector<FileCandidate> related() {
        const RelatedFilesReport report =
            scanner.scanRelatedFiles(scanner.inspectApplication(URL::fileURL(bundle(), true)));
        return report.candidates;
    }
    std::vector<FileCandidate> leftovers() {
        const LeftoversReport report = scanner.scanLeftovers(scanner.scanApplications(), *registration());
        return report.groups.size() == 1 ? report.groups.front().candidates : std::vector<FileCandidate>{};
    }

    // "name | status: reason" per item, the removal of every candidate.
    std::vector<std::string> removeAll(const std::vector<FileCandidate>& candidates) const {
        RemovalEngine engine(configuration(), std::make_shared<SystemApplicationActivity>(), registration(),
                             std::make_shared<NativeFileRemover>(), nullptr,
                             static_cast<std::uint32_t>(::getuid()), nullptr);
        std::set<std::string> ids;
        for (const FileCandidate& candidate : candidates) {
            ids.insert(candidate.id);
        }
        std::vector<std::string> lines;
        for (const RemovalItemResult& item : engine.remove(engine.prepare(candidates, ids).id).items) {
            const std::string name = item.originalURL.lastPathComponent();
            switch (item.status.kind) {
            case RemovalStatus::Kind::deleted:
                lines.push_back(name + " | deleted");
                break;
            default:
                lines.push_back(name + " | " + item.status.reason);
            }
        }
        return lines;
    }

    std::string home;
    bool namesProgram;
    ApplicationScanner scanner{configuration(), nullptr, registration(), "en_US"};
};

// Each item of the application and its files with the outcome.
std::vector<std::string> everyNotesItem(const std::string& outcome, bool withBundle) {
    std::vector<std::string> lines{notesIdentifier + " | " + outcome, notesIdentifier + " | " + outcome,
                                   notesName + " | " + outcome, notesIdentifier + " | " + outcome,
                                   notesName + " | " + outcome};
    if (withBundle) {
        lines.push_back("Notes.app | " + outcome);
    }
    return lines;
}

// What the removal of every candidate did otherwise than `expected`: the outcomes
// when they differ, and each item deleted though it should stay (`kept`) or left
// though it should go.
std::string removalFailures(const NotesHome& notes, const std::vector<FileCandidate>& candidates,
                            const std::vector<std::string>& expected, bool kept) {
    std::string failures;
    const std::vector<std::string> outcomes = notes.removeAll(candidates);
    if (outcomes != expected) {
        for (const std::string& line : outcomes) {
            failures += line + "; ";
        }
    }
    for (const FileCandidate& candidate : candidates) {
        if (test::entryExists(candidate.url.path()) != kept) {
            failures += (kept ? "deleted: " : "still there: ") + candidate.url.path() + "; ";
        }
    }
    return failures;
}

class RemovalOwnerProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "needs root to become another user";
        }
        ::chmod(folder.path().c_str(), 0755);
        test::makeFolder(folder / "home");
        ::chown((folder / "home").c_str(), test::nobodyID(), test::nobodyID());
    }

    std::string home() const { return folder / "home"; }

    test::TemporaryFolder folder;
};

TEST_F(RemovalOwnerProcessesTest, AnUnrelatedUnreadableProcessKeepsNothing) {
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        NotesHome notes(home());
        const std::vector<FileCandidate> candidates = notes.related();
        HoldingChild agent = nonDumpable("ssh-agent");
        if (agent.refused() || candidates.size() != 6) {
            return "the fixture could not be made: " + std::to_string(candidates.size()) + " candidates";
        }
        return removalFailures(notes, candidates, everyNotesItem("deleted", true), false);
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(RemovalOwnerProcessesTest, OneNamedAsTheBundlesProgramKeepsEveryItemAndSaysWhy) {
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        NotesHome notes(home());
        const std::vector<FileCandidate> candidates = notes.related();
        HoldingChild agent = nonDumpable("ssh-agent");
        HoldingChild possible = nonDumpable(notesExecutable);
        if (agent.refused() || possible.refused() || candidates.size() != 6) {
            return "the fixture could not be made";
        }
        return removalFailures(notes, candidates,
                               everyNotesItem(doubtNaming(possible, notesExecutable), true), true);
    });
    EXPECT_EQ(verdict, "");
}

// A bundle that names no program could run as anything: while any process of the
// user that cannot be read runs, neither the bundle nor its files go, and the doubt
// names that process. The user is one of the test's own, so that no other test
// program's process is it.
TEST_F(RemovalOwnerProcessesTest, ABundleThatNamesNoProgramKeepsEveryItemWhileAnUnreadableProcessRuns) {
    const unsigned user = test::ownUserID(test::OwnUser::other);
    ASSERT_EQ(::chown(home().c_str(), user, user), 0);
    const std::string verdict = test::runAsUser(user, [&]() -> std::string {
        NotesHome notes(home(), false);
        const std::vector<FileCandidate> candidates = notes.related();
        HoldingChild agent = nonDumpable("ssh-agent");
        if (agent.refused() || candidates.size() != 6) {
            return "the fixture could not be made: " + std::to_string(candidates.size()) + " candidates";
        }
        return removalFailures(notes, candidates, everyNotesItem(doubtNaming(agent, "ssh-agent"), true),
                               true);
    });
    EXPECT_EQ(verdict, "");
}

// The application removed by hand after its files were recorded: its leftovers go
// unless a process named as its program may still run it.
TEST_F(RemovalOwnerProcessesTest, LeftoversGoUnlessAProcessNamesTheDepartedProgram) {
    struct LeftoverCase {
        const char* name;
        // Whether the record keeps the program's name.
        bool recorded;
        // The unreadable child's name; "ssh-agent" is no name of the application.
        std::string child;
        bool kept;
    };
    for (const LeftoverCase& c : std::vector<LeftoverCase>{
             {"an unrelated process", true, "ssh-agent", false},
             {"the recorded program", true, notesExecutable, true},
             {"the identifier's last part, without a record", false, "n" + notesTag, true},
             {"the application's name, without a record", false, notesName, true},
         }) {
        std::filesystem::remove_all(home());
        test::makeFolder(home());
        ::chown(home().c_str(), test::nobodyID(), test::nobodyID());
        const std::string verdict = test::runAsNobody([&]() -> std::string {
            NotesHome notes(home());
            static_cast<void>(notes.related());
            if (!c.recorded) {
                FilePolicy policy(notes.configuration(), {});
                ObservedOwners owners = policy.observations();
                owners.at(notesIdentifier).executable.reset();
                policy.saveObservations(owners);
            }
            std::filesystem::remove_all(notes.bundle());
            const std::vector<FileCandidate> candidates = notes.leftovers();
            HoldingChild child = nonDumpable(c.child);
            if (child.refused() || candidates.size() != 5) {
                return "the fixture could not be made: " + std::to_string(candidates.size()) + " leftovers";
            }
            std::string failures;
            // Listed by root, each root's entries in byte order.
            std::vector<std::string> outcomes = notes.removeAll(candidates);
            std::vector<std::string> expected =
                everyNotesItem(c.kept ? doubtNaming(child, c.child) : "deleted", false);
            std::ranges::sort(outcomes);
            std::ranges::sort(expected);
            if (outcomes != expected) {
                for (const std::string& line : outcomes) {
                    failures += line + "; ";
                }
            }
            return failures;
        });
        EXPECT_EQ(verdict, "") << c.name;
    }
}

} // namespace
} // namespace sorvel::removal_owner_processes_test
