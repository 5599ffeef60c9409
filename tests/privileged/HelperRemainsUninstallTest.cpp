// The next uninstall after the root helper was stopped past its move: the scan lists
// the private folder it left, and the removal takes it through the helper again, which
// validates it by its own proofs and deletes it.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <privileged/DescriptorRemoval.hpp>
#include <privileged/RemovalHelper.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <core/applications/HelperRemains.hpp>
#include <core/applications/RemovalEngineFixture.hpp>
#include <core/model/UUID.hpp>
#include <platform/SystemCall.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/TestUser.hpp>

#include "FakeApplication.hpp"
#include "StoppedDeletion.hpp"

namespace sorvel::helper_remains_uninstall_test {
namespace {

using Stage = RemovalCheckpoint::Stage;
using test::entryExists;

constexpr const char* identifier = test::victimIdentifier;

// The helper's session in this process: the request goes through its JSON form, as
// over the socket, and the helper's own removal validates and deletes it.
class HelperInThisProcess final : public PrivilegedRemovalPreparing {
public:
    explicit HelperInThisProcess(RemovalScope scope) : m_scope(std::move(scope)) {}

    std::unique_ptr<PrivilegedRemovalSession> prepareRemoval(const PrivilegedRemovalRequest& request,
                                                             std::stop_token) override {
        ++prepared;
        return std::make_unique<Session>(
            parsePrivilegedRemovalRequest(serializePrivilegedRemovalRequest(request)), m_scope);
    }

    int prepared = 0;

private:
    class Session final : public PrivilegedRemovalSession {
    public:
        Session(PrivilegedRemovalRequest request, RemovalScope scope)
            : m_removal(std::move(request), std::move(scope), true) {}
        void removeItem() override { m_removal.remove(); }
        void cancel() noexcept override {}

    private:
        DescriptorRemoval m_removal;
    };

    RemovalScope m_scope;
};

// The built helper program run with the session's arguments; its exit status.
int runBuiltHelper(const std::vector<std::string>& arguments) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(SORVEL_REMOVAL_HELPER)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(SORVEL_REMOVAL_HELPER, argv.data());
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The uninstall of the remains' candidates as the application runs it: the user may
// not delete root's folder, and the refusal sends it to the helper. The result, and
// how many sessions the helper was asked for.
RemovalResult uninstallThroughTheHelper(test::RemovalFixture& fixture, const RemovalScope& scope,
                                        const std::vector<FileCandidate>& candidates,
                                        const std::string& remains, int& prepared) {
    fixture.remover->script = [remains](const URL& url) -> bool {
        if (url.path() == remains) {
            throw platform::SystemCallError("unlinkat", EACCES, remains);
        }
        return false;
    };
    const auto helper = std::make_shared<HelperInThisProcess>(scope);
    RemovalEngine engine(fixture.configuration(), fixture.activity, fixture.registration, fixture.remover,
                         helper, 501, nullptr);
    const RemovalPlan plan = engine.prepare(candidates, test::idsOf(candidates));
    RemovalResult result = engine.remove(plan.id);
    prepared = helper->prepared;
    return result;
}

class HelperRemainsUninstallTest : public test::LeakCheckedTest {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "the helper runs as root";
        }
    }
};

TEST_F(HelperRemainsUninstallTest, TheNextUninstallFinishesADeletionStoppedAfterItsMove) {
    const struct {
        const char* name;
        Stage stage;
        std::string relative;
    } cases[] = {
        {"right after the move", Stage::afterMove, ""},
        {"half way", Stage::beforeFinalCheck, "Contents/Resources/a.txt"},
        {"before the information file", Stage::beforeUnlink, "Contents/Info.plist"},
        {"after the information file", Stage::beforeFinalCheck, "Contents"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RemovalFixture fixture;
        const std::string root = fixture.systemRoot();
        const std::string bundle = root + "/Victim.app";
        test::makeVictimBundle(bundle);
        test::makeApp(root + "/Other.app", "org.example.other", "Other");
        const RemovalScope scope = test::scopeInside(root);
        ASSERT_EQ(test::stopDeletion(test::removalRequest(bundle, identifier, 501), scope,
                                     test::atCheckpoint(c.stage, c.relative)),
                  "");
        const std::vector<std::string> left = test::privateFoldersIn(root);
        ASSERT_EQ(left.size(), 1u);
        const std::string remains = left.front();

        const auto scanner = fixture.scanner();
        const ApplicationInventory inventory = scanner->scanApplications();
        EXPECT_EQ(test::namesOf(inventory), std::vector<std::string>{"Other"});
        EXPECT_TRUE(inventory.isComplete);
        const LeftoversReport report = scanner->scanLeftovers(inventory, *fixture.registration);
        ASSERT_EQ(report.groups.size(), 1u);
        const std::vector<FileCandidate>& candidates = report.groups.front().candidates;
        ASSERT_EQ(candidates.size(), 1u);
        // Read as root, the helper's record names the bundle.
        EXPECT_EQ(candidates.front().name, "Остаток прерванного удаления: Victim.app");
        EXPECT_EQ(candidates.front().id, remains);

        int prepared = 0;
        const RemovalResult result = uninstallThroughTheHelper(fixture, scope, candidates, remains, prepared);
        // Recorded as the bundle that went, with what was left of it.
        EXPECT_EQ(test::outcomesOf(result), std::vector<std::string>{"Victim.app | deleted"});
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items.front().originalURL.path(), bundle);
        EXPECT_EQ(result.items.front().size, candidates.front().size);
        EXPECT_TRUE(candidates.front().size.has_value());
        EXPECT_EQ(prepared, 1);
        EXPECT_FALSE(entryExists(remains));
        EXPECT_FALSE(entryExists(bundle));
        EXPECT_TRUE(entryExists(root + "/Other.app/Contents/Info.plist"));
        EXPECT_TRUE(
            scanner->scanLeftovers(scanner->scanApplications(), *fixture.registration).groups.empty());
    }
}

// A folder an older version left (its "item" without the helper's record) is listed
// as any remains, and its removal says that it stays and why, deleting nothing.
TEST_F(HelperRemainsUninstallTest, RemainsWithoutTheHelpersRecordStayAndTheRemovalSaysWhy) {
    test::RemovalFixture fixture;
    const std::string root = fixture.systemRoot();
    const std::string bundle = root + "/Victim.app";
    test::makeVictimBundle(bundle);
    const RemovalScope scope = test::scopeInside(root);
    ASSERT_EQ(test::stopDeletion(test::removalRequest(bundle, identifier, 501), scope,
                                 test::atCheckpoint(Stage::afterMove)),
              "");
    const std::vector<std::string> left = test::privateFoldersIn(root);
    ASSERT_EQ(left.size(), 1u);
    const std::string remains = left.front();
    ASSERT_EQ(::unlink((remains + "/record").c_str()), 0);

    const auto scanner = fixture.scanner();
    const LeftoversReport report = scanner->scanLeftovers(scanner->scanApplications(), *fixture.registration);
    ASSERT_EQ(report.groups.size(), 1u);
    const std::vector<FileCandidate>& candidates = report.groups.front().candidates;
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates.front().name, "Остаток прерванного удаления: приложение");
    int prepared = 0;
    EXPECT_EQ(test::outcomesOf(uninstallThroughTheHelper(fixture, scope, candidates, remains, prepared)),
              std::vector<std::string>{std::filesystem::path(remains).filename().string() + " | skipped: " +
                                       std::string(DescriptorRemoval::unrecordedRemains) + remains});
    EXPECT_EQ(test::treeBelow(remains + "/item"),
              (std::vector<std::string>{"Contents", "Contents/Info.plist", "Contents/MacOS",
                                        "Contents/MacOS/victim", "Contents/Resources",
                                        "Contents/Resources/a.txt", "Contents/Resources/b.txt"}));
}

// The whole session with the helper, for a test user whose home holds the remains in
// its Applications folder: the application's own check as that user (which cannot
// look inside) passes, and the helper as root validates, answers "ready" and deletes.
TEST_F(HelperRemainsUninstallTest, ASessionOfTheUserFinishesTheRemainsInItsApplications) {
    test::TemporaryFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::TestUser user;
    user.home = folder / "home";
    user.scratch = folder.path();
    test::makeFolder(user.home);
    test::makeFolder(user.home + "/Applications");
    SORVEL_SKIP_IF_REFUSED(test::testUserRefusal(user));
    const std::string root = user.home + "/Applications";
    const std::string bundle = root + "/Victim.app";
    for (const bool program : {false, true}) {
        SCOPED_TRACE(program ? "the built program" : "the session in this process");
        test::makeVictimBundle(bundle);
        ASSERT_EQ(test::stopDeletion(test::removalRequest(bundle, identifier, test::TestUser::id()),
                                     test::scopeInside(root), test::atCheckpoint(Stage::afterMove)),
                  "");
        const std::vector<std::string> left = test::privateFoldersIn(root);
        ASSERT_EQ(left.size(), 1u);
        const PrivilegedRemovalRequest request = test::removalRequest(left.front(), "", test::TestUser::id());
        const std::string nonce = UUID::random().string();

        const std::string verdict = test::runWithTestUser(user, [&] {
            std::string mismatch;
            // What the application checks before it asks for the administrator's rights.
            if (::setresgid(test::TestUser::id(), test::TestUser::id(), 0) != 0 ||
                ::setresuid(test::TestUser::id(), test::TestUser::id(), 0) != 0) {
                return std::string("could not become the test user");
            }
            const std::string asUser = test::failureOf([&] {
                DescriptorRemoval(request, RemovalScope::production(test::TestUser::id(), ::getpid()), false);
            });
            if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0) {
                return std::string("could not become root again");
            }
            if (asUser != "no error") {
                mismatch += "as the user: " + asUser + "; ";
            }
            test::FakeApplication app(test::TestUser::id(), [&](int fd) {
                test::sendMessage(fd, RemovalMessage{RemovalOpcode::prepare, nonce, request, std::nullopt});
                std::string transcript = test::receiveText(fd, nonce);
                if (transcript == "ready") {
                    test::sendMessage(
                        fd, RemovalMessage{RemovalOpcode::commit, nonce, std::nullopt, std::nullopt});
                    transcript += " | " + test::receiveText(fd, nonce);
                    if (transcript.ends_with("started")) {
                        transcript += " | " + test::receiveAnswer(fd, nonce);
                    }
                }
                return transcript;
            });
            const std::vector<std::string> arguments{"--socket", app.socketPath(), "--nonce",
                                                     nonce,      "--caller-pid",   std::to_string(app.pid())};
            const int status = program ? runBuiltHelper(arguments)
                                       : RemovalHelper::run(arguments, RemovalHelper::Options{1});
            const std::string transcript = app.finish();
            if (transcript != "ready | started | complete" || status != 0) {
                mismatch += transcript + " (" + std::to_string(status) + ")";
            }
            return mismatch;
        });
        EXPECT_EQ(verdict, "");
        EXPECT_EQ(test::treeBelow(root), std::vector<std::string>{});
    }
}

} // namespace
} // namespace sorvel::helper_remains_uninstall_test
