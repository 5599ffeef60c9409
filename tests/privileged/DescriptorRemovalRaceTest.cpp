// A user who owns the applications folder races the helper the whole time it works: a
// process of his exchanges his bundle's name with a bundle of root's, over and over,
// and makes a folder at his bundle's name whenever it is missing. Whatever the moment
// the exchange lands, root's bundle is never deleted and never left where only root
// can reach it. And a helper killed at any moment of its deletion, whose bundle then
// gets a tree of root's moved in through a descriptor the user kept inside it, is
// finished without that tree losing a byte. The exchange races again with every
// numbered name beside the bundle taken by the user beforehand. SORVEL_RACE_ROUNDS
// sets how many removals each test races (30 by default, for each variant).

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <privileged/DescriptorRemoval.hpp>
#include <privileged/RemovalPaths.hpp>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <core/RemovalTestSupport.hpp>
#include <platform/UniqueFd.hpp>
#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/OwnUsers.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/TemporaryFolder.hpp>

#include "StoppedDeletion.hpp"

namespace sorvel::descriptor_removal_race_test {
namespace {

// A user of this program's own: no other test runs a process as it.
const unsigned user = test::ownUserID(test::OwnUser::other);
constexpr const char* evilIdentifier = "org.example.evil";
const std::string precious = "root's and precious";

int rounds() {
    const char* set = std::getenv("SORVEL_RACE_ROUNDS");
    const int value = set != nullptr ? std::atoi(set) : 0;
    return value > 0 ? value : 30;
}

// The user's loop, as the user, in a child of its own until it is killed. It works
// through a descriptor of the applications folder, so that the folders above it need
// not be open to the user, wherever the test's temporary folder lies.
pid_t startExchanging(int applications) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) {
            ::_exit(1);
        }
        for (;;) {
            ::renameat2(applications, "Evil.app", applications, "Root.app", RENAME_EXCHANGE);
            ::mkdirat(applications, "Evil.app", 0755);
        }
    }
    return child;
}

void stop(pid_t child) {
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

// Every copy of root's precious file below `folder`.
std::vector<std::string> preciousCopies(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& relative : test::treeBelow(folder)) {
        if (relative.ends_with("/precious") && test::readFile(folder + "/" + relative) == precious) {
            found.push_back(relative);
        }
    }
    return found;
}

class DescriptorRemovalRaceTest : public test::LeakCheckedTest {};

// The user takes every numbered name the remains could go back under in advance: a
// folder, a link or a named pipe of his each.
void takeNumberedNames(const std::string& root) {
    for (int attempt = 1; attempt <= RemovalPaths::restoredNameAttempts; ++attempt) {
        const std::string path = root + "/" + RemovalPaths::restoredName("Evil.app", attempt);
        const int made = attempt % 3 == 0   ? ::mkdir(path.c_str(), 0755)
                         : attempt % 3 == 1 ? ::symlink("Root.app", path.c_str())
                                            : ::mkfifo(path.c_str(), 0644);
        EXPECT_EQ(made, 0) << path;
        EXPECT_EQ(::lchown(path.c_str(), user, user), 0) << path;
    }
}

TEST_F(DescriptorRemovalRaceTest, AnExchangeAtAnyMomentNeverDeletesAnotherBundle) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "the helper is root";
    }
    for (const bool namesTaken : {false, true}) {
        int deleted = 0;
        int refused = 0;
        int restored = 0;
        for (int round = 0; round < rounds(); ++round) {
            SCOPED_TRACE(::testing::Message()
                         << "round " << round << (namesTaken ? ", every numbered name taken" : ""));
            const test::TemporaryFolder folder;
            const std::string root = folder / "Applications";
            test::makeFolder(root, 0755);
            ASSERT_EQ(::chown(root.c_str(), user, user), 0);
            const std::string evil = root + "/Evil.app";
            const std::string other = root + "/Root.app";
            test::makeBundle(evil, evilIdentifier, "Evil");
            test::makeFolder(evil + "/Contents/Resources");
            test::writeFile(evil + "/Contents/Resources/mine", "the user's");
            ASSERT_EQ(test::giveToOwner(evil, user, user), "");
            test::makeBundle(other, "org.example.root", "Root");
            test::makeFolder(other + "/Contents/Resources");
            test::writeFile(other + "/Contents/Resources/precious", precious);
            if (namesTaken) {
                takeNumberedNames(root);
            }
            const PrivilegedRemovalRequest request = test::removalRequest(evil, evilIdentifier, user);

            const UniqueFd applications(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            ASSERT_GE(applications.get(), 0);
            const pid_t racer = startExchanging(applications.get());
            ASSERT_GT(racer, 0);
            const std::string result = test::failureOf([&] {
                DescriptorRemoval removal(request, test::scopeInside(root), true);
                removal.remove();
            });
            stop(racer);
            if (result == "no error") {
                ++deleted;
            } else if (result.starts_with(DescriptorRemoval::renamedBack)) {
                ++restored;
            } else {
                ++refused;
            }
            EXPECT_EQ(preciousCopies(root).size(), 1u) << result;
            EXPECT_TRUE(test::privateFoldersIn(root).empty()) << result;
        }
        std::cout << "raced " << rounds() << " removals"
                  << (namesTaken ? " with every numbered name taken" : "") << ": " << deleted
                  << " deleted the user's bundle, " << restored << " put back another under a restored name, "
                  << refused << " refused\n";
    }
}

TEST_F(DescriptorRemovalRaceTest, AKillAtAnyMomentThenAPlantedTreeLosesNothing) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "the helper is root";
    }
    std::mt19937 random(20261218);
    int planted = 0;
    for (int round = 0; round < rounds(); ++round) {
        const int stopAt = std::uniform_int_distribution<int>(1, 24)(random);
        SCOPED_TRACE(::testing::Message() << "round " << round << ", stopped at checkpoint " << stopAt);
        const test::TemporaryFolder folder;
        const std::string root = folder / "Applications";
        test::makeFolder(root, 0755);
        ASSERT_EQ(::chown(root.c_str(), user, user), 0);
        const std::string bundle = root + "/Evil.app";
        test::makeVictimBundle(bundle);
        test::makeSymlink("MacOS/victim", bundle + "/Contents/current");
        for (const std::string& relative : test::treeBelow(bundle)) {
            ASSERT_EQ(::lchown((bundle + "/" + relative).c_str(), user, user), 0);
        }
        ASSERT_EQ(::lchown(bundle.c_str(), user, user), 0);
        const UniqueFd contents(::open((bundle + "/Contents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(contents.get(), 0);
        int reached = 0;
        const std::string stopped = test::stopDeletion(
            test::removalRequest(bundle, test::victimIdentifier, user), test::scopeInside(root),
            [&](const RemovalCheckpoint&) { return ++reached == stopAt; });
        const std::vector<std::string> left = test::privateFoldersIn(root);
        if (!stopped.empty() || left.empty()) {
            // Ran to its end, or stopped before the move: nothing to plant into.
            EXPECT_TRUE(left.empty()) << stopped;
            continue;
        }
        ASSERT_EQ(left.size(), 1u);
        // A folder of the user's holding a tree of root's that he cannot delete; he takes
        // the bundle's name (killed before the move, the bundle still has it) and moves
        // his folder in through the descriptor.
        const UniqueFd applications(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_GE(applications.get(), 0);
        const std::string tree = root + "/Tree";
        test::makeFolder(tree, 0755);
        ASSERT_EQ(::chown(tree.c_str(), user, user), 0);
        test::makeFolder(tree + "/deep", 0755);
        test::writeFile(tree + "/deep/precious", precious);
        // The move fails where the deletion already took Contents.
        EXPECT_EQ(test::runAsUser(user,
                                  [&]() -> std::string {
                                      if (::mkdirat(applications.get(), "Evil.app", 0755) != 0 &&
                                          errno != EEXIST) {
                                          return "could not take the bundle's name";
                                      }
                                      static_cast<void>(
                                          ::renameat(applications.get(), "Tree", contents.get(), "Planted"));
                                      return "";
                                  }),
                  "");
        const bool moved = !test::entryExists(tree);
        planted += moved ? 1 : 0;
        const std::string result = test::failureOf([&] {
            DescriptorRemoval removal(test::removalRequest(left.front(), "", user), test::scopeInside(root),
                                      true);
            removal.remove();
        });
        EXPECT_EQ(preciousCopies(folder.path()).size(), 1u) << result;
        if (moved) {
            EXPECT_EQ(preciousCopies(root).size(), 1u) << "it went back out with the bundle: " << result;
        }
        EXPECT_TRUE(test::privateFoldersIn(root).empty()) << result;
    }
    std::cout << "planted into " << planted << " of " << rounds() << " stopped deletions\n";
}

} // namespace
} // namespace sorvel::descriptor_removal_race_test
