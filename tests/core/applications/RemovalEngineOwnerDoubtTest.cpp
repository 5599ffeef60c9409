// The running check of related files and leftovers: which names of the owner's
// program the engine hands to the activity service, and the bundle that stays while
// its selected related files stay because the owner runs or may run.

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/applications/RemovalEngineFixture.hpp>
#include <core/stores/OwnershipStore.hpp>
#include <support/DescriptorLeakCheck.hpp>

namespace sorvel::removal_engine_owner_doubt_test {
namespace {

using test::entryExists;
using test::folderURL;
using test::idsOf;
using test::outcomesOf;

constexpr const char* keptOwnerID = "org.example.tool";
const std::string agentDoubt = "Не удалось проверить процесс agent (7)";

// Answers by probed path: a doubt, running, or idle; records the names each probe
// was given ("-" for none).
class ProbeActivity final : public ApplicationActivityChecking {
public:
    enum class Answer { idle, running, doubt };

    bool isApplicationRunning(const std::string& identifier, const URL& location) override {
        return answer(identifier, location, "-");
    }
    bool isOwnerRunning(const std::string& identifier, const URL& location,
                        const std::vector<std::string>& executables) override {
        std::string given;
        for (const std::string& name : executables) {
            given += (given.empty() ? "" : ",") + name;
        }
        return answer(identifier, location, given);
    }

    std::map<std::string, Answer> answers;
    std::map<std::string, std::string> names;

private:
    bool answer(const std::string&, const URL& location, const std::string& given) {
        names.insert_or_assign(location.path(), given);
        const auto found = answers.find(location.path());
        const Answer outcome = found == answers.end() ? Answer::idle : found->second;
        if (outcome == Answer::doubt) {
            throw CoreError::unsafe(agentDoubt);
        }
        return outcome == Answer::running;
    }
};

class RemovalEngineOwnerDoubtTest : public test::LeakCheckedTest {
protected:
    RemovalEngineOwnerDoubtTest() {
        test::makeFolders(fixture.systemRoot());
        test::makeBundle(bundle, test::xmlPlist({{"CFBundleIdentifier", keptOwnerID},
                                                 {"CFBundleName", "Tool"},
                                                 {"CFBundleExecutable", "tool"}}));
        caches = fixture.libraryEntry("Caches", keptOwnerID, true);
        preferences = fixture.libraryEntry("Preferences", std::string(keptOwnerID) + ".plist", false);
        candidates = fixture.relatedOf(bundle);
    }

    RemovalResult removeAll(const std::function<void()>& afterPreparing = {}) {
        RemovalEngine engine(fixture.configuration(), activity, fixture.registration, fixture.remover,
                             fixture.privileged, 501, nullptr);
        const RemovalPlan plan = engine.prepare(candidates, idsOf(candidates));
        if (afterPreparing) {
            afterPreparing();
        }
        return engine.remove(plan.id);
    }

    test::RemovalFixture fixture;
    std::string bundle = fixture.systemRoot() + "/Tool.app";
    std::string caches;
    std::string preferences;
    std::vector<FileCandidate> candidates;
    std::shared_ptr<ProbeActivity> activity = std::make_shared<ProbeActivity>();
};

TEST_F(RemovalEngineOwnerDoubtTest, ARelatedFileKeptForTheOwnerKeepsItsBundle) {
    struct KeptCase {
        const char* name;
        ProbeActivity::Answer cacheAnswer;
        std::function<void()> afterPreparing;
        std::vector<std::string> expected;
        bool bundleStays;
    };
    const std::string changed = "Файл изменился или защищён: ";
    for (const KeptCase& c : std::vector<KeptCase>{
             {"a process that may be the owner",
              ProbeActivity::Answer::doubt,
              {},
              {"org.example.tool | skipped: " + agentDoubt, "org.example.tool.plist | deleted",
               "Tool.app | skipped: " + agentDoubt},
              true},
             {"the owner running from inside the file's folder",
              ProbeActivity::Answer::running,
              {},
              {"org.example.tool | skipped: Приложение запущено", "org.example.tool.plist | deleted",
               "Tool.app | skipped: Приложение запущено"},
              true},
             // Kept for another reason: the bundle goes, as the file would have.
             {"a file changed since it was confirmed",
              ProbeActivity::Answer::idle,
              [this] {
                  // Moved aside, not deleted: the new folder cannot reuse its inode.
                  std::filesystem::rename(caches, caches + ".old");
                  test::makeFolder(caches);
              },
              {"org.example.tool | skipped: " + changed + "{caches}", "org.example.tool.plist | deleted",
               "Tool.app | deleted"},
              false},
         }) {
        if (!entryExists(bundle)) {
            test::makeBundle(bundle, test::xmlPlist({{"CFBundleIdentifier", keptOwnerID},
                                                     {"CFBundleName", "Tool"},
                                                     {"CFBundleExecutable", "tool"}}));
        }
        if (!entryExists(preferences)) {
            test::writeFile(preferences, "abc");
        }
        candidates = fixture.relatedOf(bundle);
        activity->answers = {{caches, c.cacheAnswer}};
        std::vector<std::string> expected = c.expected;
        for (std::string& line : expected) {
            if (const auto at = line.find("{caches}"); at != std::string::npos) {
                line.replace(at, 8, caches);
            }
        }
        EXPECT_EQ(outcomesOf(removeAll([&] {
                      if (c.afterPreparing) {
                          c.afterPreparing();
                      }
                  })),
                  expected)
            << c.name;
        EXPECT_EQ(entryExists(bundle), c.bundleStays) << c.name;
    }
}

TEST_F(RemovalEngineOwnerDoubtTest, TheProbesOfFilesCarryTheNamesOfTheOwnersProgram) {
    static_cast<void>(removeAll());
    // The bundle's own list names its program; the files go by the installed bundle's.
    EXPECT_EQ(activity->names.at(caches), "tool");
    EXPECT_EQ(activity->names.at(preferences), "tool");
    EXPECT_EQ(activity->names.at(bundle), "-");
}

TEST_F(RemovalEngineOwnerDoubtTest, TheProbesOfLeftoversCarryTheRecordedOrTheLikelyNames) {
    struct LeftoverCase {
        const char* name;
        std::optional<std::string> recorded;
        std::string expected;
    };
    for (const LeftoverCase& c : std::vector<LeftoverCase>{
             {"the recorded program", "tool-bin", "tool-bin"},
             {"without a record of it", std::nullopt, "tool,Tool"},
         }) {
        if (!entryExists(caches)) {
            caches = fixture.libraryEntry("Caches", keptOwnerID, true);
        }
        const auto scanner = fixture.scanner();
        static_cast<void>(scanner->scanRelatedFiles(scanner->inspectApplication(folderURL(bundle))));
        FilePolicy policy(fixture.configuration(), {});
        ObservedOwners owners = policy.observations();
        owners.at(keptOwnerID).executable = c.recorded;
        policy.saveObservations(owners);
        std::filesystem::remove_all(bundle);

        const LeftoversReport report =
            scanner->scanLeftovers(scanner->scanApplications(), *fixture.registration);
        ASSERT_EQ(report.groups.size(), 1u) << c.name;
        candidates = report.groups.front().candidates;
        activity->names.clear();
        EXPECT_EQ(outcomesOf(removeAll()), (std::vector<std::string>{"org.example.tool | deleted",
                                                                     "org.example.tool.plist | deleted"}))
            << c.name;
        EXPECT_EQ(activity->names.at(caches), c.expected) << c.name;
        EXPECT_EQ(activity->names.at(bundle), c.expected) << c.name;

        test::makeBundle(bundle, test::xmlPlist({{"CFBundleIdentifier", keptOwnerID},
                                                 {"CFBundleName", "Tool"},
                                                 {"CFBundleExecutable", "tool"}}));
        test::writeFile(preferences, "abc");
    }
}

} // namespace
} // namespace sorvel::removal_engine_owner_doubt_test
