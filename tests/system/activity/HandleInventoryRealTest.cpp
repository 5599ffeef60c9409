#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/FileReadError.hpp>
#include <platform/UniqueFd.hpp>
#include <platform/UnixSocketDiagnostics.hpp>
#include <support/OwnUsers.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/HoldingChild.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel::handle_inventory_real_test {
namespace {

using Observation = CleanupHandleObservation;
using Failure = CleanupHandleProbeFailure;
using Stage = CleanupHandleProbeFailure::DescriptorStage;
using test::HoldingChild;

Observation observe(WorkspaceCommandRunning& runner, const std::string& path) {
    MacCleanupActivityService service(std::shared_ptr<WorkspaceCommandRunning>(&runner, [](auto*) {}));
    return service.openHandleObservation(URL::fileURL(path));
}

class RealHandleTest : public ::testing::Test {
protected:
    test::TemporaryFolder folder;

    std::string made(const std::string& name) {
        const std::string path = folder / name;
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::write(fd, "data", 4), 4);
        ::close(fd);
        return path;
    }
};

TEST_F(RealHandleTest, HeldThingsAreActiveAndReleasedThingsInactive) {
    const std::string file = made("held file");
    const std::string deleted = made("deleted");
    const std::string mapped = made("mapped");
    const std::string tabbed = made("tab\there");
    const std::string latin = made("lat\xe9");
    const std::string cwd = folder / "cwd";
    // The socket is bound by its whole path: its own folder leaves room for it in a
    // socket's address.
    const test::TemporaryFolder sockets(test::TemporaryFolder::Length::forSocketPaths);
    const std::string socket = sockets / "sock";
    test::makeFolder(cwd);
    struct Row {
        const char* name;
        std::string target;
        std::function<bool()> setup;
    };
    const std::vector<Row> rows{
        {"open file", file,
         [&] {
             return ::open(file.c_str(), O_RDONLY) >= 0;
         }},
        {"deleted file", deleted,
         [&] {
             return ::open(deleted.c_str(), O_RDONLY) >= 0 && ::unlink(deleted.c_str()) == 0;
         }},
        {"working folder", cwd,
         [&] {
             return ::chdir(cwd.c_str()) == 0;
         }},
        {"mapping only", mapped,
         [&] {
             const int fd = ::open(mapped.c_str(), O_RDONLY);
             const bool ok = fd >= 0 && ::mmap(nullptr, 4, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
             return ::close(fd) == 0 && ok;
         }},
        {"bound socket", socket,
         [&] {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             socket.copy(address.sun_path, sizeof address.sun_path - 1);
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
         }},
        {"name with a tab", tabbed,
         [&] {
             return ::open(tabbed.c_str(), O_RDONLY) >= 0;
         }},
        {"Latin-1 name", latin,
         [&] {
             return ::open(latin.c_str(), O_RDONLY) >= 0;
         }},
    };
    for (const Row& row : rows) {
        if (row.target == socket && socket.size() >= sizeof(sockaddr_un::sun_path) &&
            test::recordSkip("no temporary folder leaves room for a socket's path: " + socket)) {
            continue;
        }
        HoldingChild child(row.setup);
        ASSERT_FALSE(child.refused()) << row.name;
        test::HandleFilteringRunner runner({child.pid()});
        // A deleted file is asked for by the folder that held it.
        const std::string target = row.target == deleted ? folder.path() : row.target;
        EXPECT_EQ(observe(runner, target), Observation::active()) << row.name;
        child.end();
        if (row.target != deleted) {
            EXPECT_EQ(observe(runner, target), Observation::inactive()) << row.name << " released";
        }
    }
}

// The lister cuts a descriptor number of 10,000 or more to "*" and its last three
// digits; the file held there is still named, and so still in use.
TEST_F(RealHandleTest, AFileHeldAtADescriptorOfTenThousandOrMoreIsInUse) {
    constexpr int high = 12'345;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max <= static_cast<rlim_t>(high)) {
        GTEST_SKIP() << "the descriptor limit " << limit.rlim_max << " allows no descriptor numbered "
                     << high;
    }
    const std::string file = made("held high");
    HoldingChild child([&] {
        rlimit raised = limit;
        raised.rlim_cur = std::max<rlim_t>(limit.rlim_cur, high + 1);
        const int fd = ::open(file.c_str(), O_RDONLY);
        return ::setrlimit(RLIMIT_NOFILE, &raised) == 0 && fd >= 0 && ::dup2(fd, high) == high &&
               ::close(fd) == 0;
    });
    ASSERT_FALSE(child.refused());
    test::HandleFilteringRunner runner({child.pid()});
    EXPECT_EQ(observe(runner, file), Observation::active());
    child.end();
    EXPECT_EQ(observe(runner, file), Observation::inactive()) << "released";
}

// The lister names a socket by its path only up to the first blank, and the kernel
// tells where the socket it listed lies: a program listening on a socket in a folder
// whose name holds a space still holds that folder and the socket, and lets them go
// when it ends.
TEST_F(RealHandleTest, ASocketListenedOnBelowAFolderWithASpaceIsHeld) {
    const test::TemporaryFolder sockets(test::TemporaryFolder::Length::forSocketPaths);
    const std::string item = sockets / "Some App";
    const std::string socket = item + "/ipc.sock";
    if (socket.size() >= sizeof(sockaddr_un::sun_path)) {
        GTEST_SKIP() << "no temporary folder leaves room for a socket's path: " << socket;
    }
    test::makeFolder(item);
    HoldingChild child([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        socket.copy(address.sun_path, sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        return fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
               ::listen(fd, 1) == 0;
    });
    ASSERT_FALSE(child.refused());
    test::HandleFilteringRunner runner({child.pid()});
    EXPECT_EQ(observe(runner, item), Observation::active());
    EXPECT_EQ(observe(runner, socket), Observation::active()) << "the socket itself";
    child.end();
    EXPECT_EQ(observe(runner, item), Observation::inactive()) << "released";
}

// The name the lister gave each socket of the listing, by the socket's inode.
std::map<std::uint64_t, std::string> listedSocketNames(const std::string& output) {
    std::map<std::uint64_t, std::string> names;
    std::uint64_t inode = 0;
    bool socket = false;
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = std::min(output.find('\0', start), output.size());
        std::string_view field = std::string_view(output).substr(start, end - start);
        start = end + 1;
        if (field.starts_with('\n')) {
            field.remove_prefix(1);
        }
        if (field.starts_with('f')) {
            socket = false;
            inode = 0;
        } else if (field == "tunix") {
            socket = true;
        } else if (field.starts_with('i')) {
            inode = std::strtoull(std::string(field.substr(1)).c_str(), nullptr, 10);
        } else if (field.starts_with('n') && socket) {
            names[inode] = field.substr(1);
        }
    }
    return names;
}

// Another user forges the name the lister gives a socket: a socket whose path holds a
// newline writes a line of its own into the kernel's text table of sockets, there
// naming a socket of the victim (by its inode) by any path of the victim's. Bound
// ~200 times, such lines come before the victim's own in the table, and the lister
// takes them. Forged so, the victim's sockets name a folder of the victim's and a
// stale socket file in another: neither is held. A real socket of the victim's in a
// third, whose name the forger tries to change too, still holds it.
TEST_F(RealHandleTest, AnotherUsersForgedSocketNamesHoldNothingOfTheUsers) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "only root runs a process as another user";
    }
    if (test::recordSkip(test::otherUsersFolderRefusal())) {
        return;
    }
    try {
        (void)platform::boundUnixSockets({});
    } catch (const std::exception& error) {
        GTEST_SKIP() << "the kernel gives no socket diagnostics here: " << error.what();
    }
    // A user of this test program's own: a second suite's forger is never this one.
    const unsigned forger = test::ownUserID(test::OwnUser::other);
    const test::TemporaryFolder victim(test::TemporaryFolder::Length::forSocketPaths);
    // The lister cuts a table line's path at a blank, a forged one as any.
    if (victim.path().find_first_of(" \t") != std::string::npos) {
        GTEST_SKIP() << "no temporary folder without a blank to forge a whole path of: " << victim.path();
    }
    const std::string item = victim / "item";
    const std::string stale = victim / "stale";
    const std::string held = victim / "held";
    for (const std::string& folderPath : {item, stale, held}) {
        test::makeFolder(folderPath);
    }
    test::writeFile(item + "/data", "data");
    const auto boundAt = [](const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        UniqueFd bound(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        EXPECT_EQ(::bind(bound.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
            << path;
        return bound;
    };
    const auto inodeOf = [](const UniqueFd& socket) {
        struct stat status {};
        EXPECT_EQ(::fstat(socket.get(), &status), 0);
        return static_cast<std::uint64_t>(status.st_ino);
    };
    // A socket file that no socket holds any more.
    boundAt(stale + "/s").reset();
    // The victim's sockets: unbound ones, whose names the forger writes, and one bound
    // in `held`.
    std::vector<UniqueFd> victimSockets;
    for (int index = 0; index < 32; ++index) {
        victimSockets.emplace_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    UniqueFd listening = boundAt(held + "/s");
    ASSERT_EQ(::listen(listening.get(), 1), 0);
    // Every forged line, made before the forger is forked: a name relative to the
    // forger's own folder, "f<n>", a newline and a table line naming a victim's socket
    // by a path, whose folders the forger has made there.
    const test::TemporaryFolder forgerFolder;
    ASSERT_EQ(test::giveToOwner(forgerFolder.path(), forger, forger), "");
    std::vector<sockaddr_un> forgeries;
    std::map<std::uint64_t, std::string> forged;
    for (int index = 0; index < 200; ++index) {
        const bool renamesHeld = index % 4 == 3;
        const std::uint64_t target = renamesHeld ? inodeOf(listening) : inodeOf(victimSockets[index % 32]);
        const std::string path = renamesHeld ? "/nowhere/else" : index % 2 == 0 ? item : stale + "/s";
        forged[target] = path;
        const std::string name = "f" + std::to_string(index) +
                                 "\n0000000000000000: 00000002 00000000 00010000 0001 01 " +
                                 std::to_string(target) + " " + path;
        if (name.size() >= sizeof(sockaddr_un::sun_path)) {
            GTEST_SKIP() << "no temporary folder leaves room for a forged line in a socket's path: " << name;
        }
        // Every folder of the forged path is the forger's, whatever the run's umask.
        const std::string relative = name.substr(0, name.rfind('/'));
        std::filesystem::create_directories(forgerFolder.path() + "/" + relative);
        for (std::size_t slash = relative.find('/');; slash = relative.find('/', slash + 1)) {
            const std::string level = forgerFolder.path() + "/" + relative.substr(0, slash);
            ASSERT_EQ(test::giveToOwner(level, forger, forger), "");
            if (slash == std::string::npos) {
                break;
            }
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name.copy(address.sun_path, name.size());
        forgeries.push_back(address);
    }
    // The victim's process holds them alone.
    HoldingChild holder([] { return true; });
    ASSERT_FALSE(holder.refused());
    victimSockets.clear();
    listening.reset();
    const std::string forgerPath = forgerFolder.path();
    HoldingChild forging([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(forger) != 0 || ::setuid(forger) != 0 ||
            ::chdir(forgerPath.c_str()) != 0) {
            return false;
        }
        for (const sockaddr_un& address : forgeries) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                return false;
            }
        }
        return true;
    });
    ASSERT_FALSE(forging.refused());
    test::HandleFilteringRunner runner({holder.pid()});

    // The lister takes the forged lines for some of the victim's sockets.
    const WorkspaceCommandResult listed =
        runner.run(URL::fileURL("/usr/bin/lsof"),
                   {"+w", "-n", "-P", "-F0pfntDi", "-p", std::to_string(holder.pid())}, 8, 16'777'216, {});
    std::set<std::string> forgedNames;
    for (const auto& [inode, name] : listedSocketNames(listed.output)) {
        if (forged.contains(inode) && name == forged[inode] + " type=STREAM") {
            forgedNames.insert(forged[inode]);
        }
    }
    ASSERT_TRUE(forgedNames.contains(item)) << "the lister did not take the forged line naming " << item;
    ASSERT_TRUE(forgedNames.contains(stale + "/s"))
        << "the lister did not take the forged line naming " << stale << "/s";
    EXPECT_EQ(observe(runner, item), Observation::inactive()) << "a folder named by a forged line";
    EXPECT_EQ(observe(runner, stale), Observation::inactive()) << "a stale socket named by a forged line";
    EXPECT_EQ(observe(runner, held), Observation::active())
        << "a real socket " << (forgedNames.contains("/nowhere/else") ? "renamed by a forged line" : "");
}

// Over every process of the machine a held file never reads as idle. Whether one
// listing completes depends on what else runs (hundreds of test processes coming and
// going can time it out), so the listing is asked again until one proves the use.
TEST_F(RealHandleTest, TheWholeMachineStillProvesUse) {
    const std::string file = made("held");
    HoldingChild child([&] { return ::open(file.c_str(), O_RDONLY) >= 0; });
    ASSERT_FALSE(child.refused());
    WorkspaceCommandRunner runner;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    Observation answer = observe(runner, file);
    while (answer != Observation::active() && std::chrono::steady_clock::now() < deadline) {
        EXPECT_NE(answer.kind, Observation::Kind::inactive);
        answer = observe(runner, file);
    }
    EXPECT_EQ(answer, Observation::active());
}

// A churn of short-lived processes in a process group of its own: loops of
// `sh -c 'exec sleep 0.0$RANDOM'`, and one of xz compressing with four threads that
// end with it. Killed with its group on destruction.
class ProcessChurn {
public:
    ProcessChurn() {
        m_leader = ::fork();
        if (m_leader == 0) {
            // System calls only: the parent has threads.
            ::setpgid(0, 0);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const char* const script =
                "for i in 1 2 3 4 5 6; do (while :; do sh -c \"exec sleep 0.0$RANDOM\"; done) & done; "
                "while :; do head -c 1000000 /dev/urandom | xz -T4 -0 >/dev/null; sleep 0.05; done";
            char* const arguments[] = {const_cast<char*>("bash"), const_cast<char*>("-c"),
                                       const_cast<char*>(script), nullptr};
            ::execv("/bin/bash", arguments);
            ::_exit(127);
        }
        if (m_leader > 0) {
            ::setpgid(m_leader, m_leader);
        }
    }
    ProcessChurn(const ProcessChurn&) = delete;
    ProcessChurn& operator=(const ProcessChurn&) = delete;
    ~ProcessChurn() {
        if (m_leader > 0) {
            ::kill(-m_leader, SIGKILL);
            int status = 0;
            while (::waitpid(m_leader, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    pid_t group() const { return m_leader; }

private:
    pid_t m_leader = -1;
};

// The service's own listing of the machine (every process but this program's own),
// narrowed by the lister to the churn's group and a holder: the processes that come
// and go are listed as they come and go, and the rest of the machine (processes no
// proof can clear) cannot change a verdict. A listing of named processes passes.
class ChurnListingRunner final : public WorkspaceCommandRunning {
public:
    ChurnListingRunner(pid_t group, pid_t holder) : m_group(group), m_holder(holder) {}

    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        std::vector<std::string> selected = arguments;
        const auto selection = std::ranges::find(selected, "-p");
        const bool machine = !selected.empty() && selected.front() == "+w" &&
                             (selection == selected.end() ||
                              (selection + 1 != selected.end() && (selection + 1)->starts_with('^')));
        if (machine) {
            selected.erase(selection, selection == selected.end() ? selection : selection + 2);
            selected.insert(selected.end(), {"-p", std::to_string(m_holder), "-g", std::to_string(m_group)});
            ++machineListings;
        }
        return m_runner.run(executable, selected, timeout, outputLimit, std::move(stop));
    }

    // The listings of the machine it narrowed.
    int machineListings = 0;

private:
    WorkspaceCommandRunner m_runner;
    pid_t m_group;
    pid_t m_holder;
};

// Processes that end while the lister reads them leave records it could not finish;
// none of them may refuse the inventory, nor hide a file another process holds.
TEST_F(RealHandleTest, AChurnOfShortLivedProcessesLeavesTheInventoryWhole) {
    const std::string idle = folder / "idle";
    test::makeFolder(idle);
    for (int item = 0; item < 20; ++item) {
        const std::string cache = idle + "/com.example.idle" + std::to_string(item);
        test::makeFolder(cache);
        for (const char* name : {"a.bin", "b.bin", "index"}) {
            test::writeFile(cache + "/" + name, "cache data");
        }
    }
    const std::string held = made("held");
    HoldingChild holder([&] { return ::open(held.c_str(), O_RDONLY) >= 0; });
    ASSERT_FALSE(holder.refused());
    const ProcessChurn churn;
    ASSERT_GT(churn.group(), 0);
    ChurnListingRunner runner(churn.group(), holder.pid());
    MacCleanupActivityService service(std::shared_ptr<WorkspaceCommandRunning>(&runner, [](auto*) {}));

    // Bound by rounds; the time only guards the test program's own limit, and ends the
    // test as a failure that says so.
    constexpr int rounds = 50;
    constexpr std::chrono::seconds guard{270};
    const auto deadline = std::chrono::steady_clock::now() + guard;
    int done = 0;
    int idleRounds = 0;
    int heldRounds = 0;
    std::map<std::string, int> otherAnswers;
    for (; done < rounds && std::chrono::steady_clock::now() < deadline; ++done) {
        // One listing a round answers both, as it answers every item of a scan.
        const std::shared_ptr<CleanupActivityChecking> round = service.manualActivitySnapshot({});
        const Observation idleAnswer = round->openHandleObservation(URL::fileURL(idle));
        if (idleAnswer == Observation::inactive()) {
            ++idleRounds;
        } else {
            ++otherAnswers["idle tree: " + idleAnswer.reason];
        }
        const Observation heldAnswer = round->openHandleObservation(URL::fileURL(held));
        if (heldAnswer == Observation::active()) {
            ++heldRounds;
        } else {
            ++otherAnswers["held file: " + heldAnswer.reason];
        }
    }
    std::string answers;
    for (const auto& [answer, count] : otherAnswers) {
        answers += "\n  " + std::to_string(count) + " × " + answer;
    }
    EXPECT_GE(runner.machineListings, rounds) << "every round lists the churn";
    ASSERT_EQ(done, rounds) << "the time guard of " << guard.count() << " s ended the rounds after " << done
                            << answers;
    // One round in fifty may still meet what the listing cannot settle.
    EXPECT_GE(idleRounds, rounds - 1) << answers;
    EXPECT_EQ(heldRounds, rounds) << answers;
}

// A process in another mount namespace names its files in that namespace's spelling;
// their device and inode still tell which file it holds.
TEST_F(RealHandleTest, AChildInAnotherMountNamespaceIsJudgedByWhatItHolds) {
    const std::string file = made("held");
    const std::string idle = made("idle");
    const std::string alias = folder / "alias";
    test::makeFolder(alias);
    const std::string through = alias + "/held";
    HoldingChild child([&] {
        return ::unshare(CLONE_NEWNS) == 0 &&
               ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount(folder.path().c_str(), alias.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
               ::open(through.c_str(), O_RDONLY) >= 0;
    });
    if (child.refused()) {
        GTEST_SKIP() << "the sandbox refused a mount namespace with a bind mount";
    }
    test::HandleFilteringRunner runner({child.pid()});
    EXPECT_EQ(observe(runner, file), Observation::active());
    EXPECT_EQ(observe(runner, idle), Observation::inactive());
}

// The same file held through a bind mount of its folder: the listing names the
// alias, the target is the original.
TEST_F(RealHandleTest, AFileHeldThroughABindMountIsHeld) {
    const std::string file = made("held");
    const std::string alias = folder / "alias";
    test::makeFolder(alias);
    SORVEL_SKIP_IF_REFUSED(test::bindMount(folder.path(), alias));
    const std::string through = alias + "/held";
    HoldingChild child([&] { return ::open(through.c_str(), O_RDONLY) >= 0; });
    ASSERT_FALSE(child.refused());
    test::HandleFilteringRunner runner({child.pid()});
    const Observation answer = observe(runner, file);
    child.end();
    test::unmount(alias);
    EXPECT_EQ(answer, Observation::active());
}

TEST_F(RealHandleTest, AnOrdinaryUserCannotProveOtherUsersIdle) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "needs root to become another user";
    }
    const std::string idle = folder / "idle";
    test::makeFolder(idle);
    ::chmod(folder.path().c_str(), 0755);
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        WorkspaceCommandRunner runner;
        const Observation answer = observe(runner, idle);
        const Observation expected =
            Observation::unavailable(std::string(Failure::descriptorProof(Stage::beforeIdentity).reason()));
        return answer == expected ? "" : "answered " + answer.reason;
    });
    EXPECT_EQ(verdict, "");
}

TEST(NativeDescriptorProofs, RealChildren) {
    CleanupEmptyDescriptorProof empty;
    CleanupUnresolvedVnodeProof vnode;
    HoldingChild child([] { return true; });
    ASSERT_FALSE(child.refused());
    const auto pid = static_cast<std::int32_t>(child.pid());
    const auto failureOf = [](const std::function<void()>& proof) -> std::optional<Failure> {
        try {
            proof();
        } catch (const Failure& failure) {
            return failure;
        }
        return std::nullopt;
    };
    // A living process holds its pipes and its program's mappings.
    EXPECT_EQ(failureOf([&] { empty.emptyIdentity(pid); }),
              Failure::descriptorProof(Stage::descriptorListNonempty));
    EXPECT_EQ(failureOf([&] { empty.emptyIdentity(0); }), Failure::descriptorProof(Stage::beforeIdentity));
    // The kernel names every descriptor it shows: the unresolved proof never holds.
    int pipeEnd = -1;
    for (const auto& entry : CleanupNativeVnodeSystem().descriptorInventory(pid).entries) {
        if (entry.type == CleanupNativeDescriptorEntry::vnodeType) {
            pipeEnd = entry.descriptor;
        }
    }
    ASSERT_GE(pipeEnd, 0);
    EXPECT_EQ(failureOf([&] { vnode.unresolvedIdentity(pid, {pipeEnd}); }),
              Failure::descriptorProof(Stage::descriptorListError));
    EXPECT_EQ(failureOf([&] { vnode.unresolvedIdentity(pid, {}); }), Failure::malformedInventory());

    // An exec between the readings changes the identity.
    const CleanupHandleProcessIdentity before = CleanupNativeDescriptorSystem().identity(pid);
    child.exec();
    const CleanupHandleProcessIdentity after = CleanupNativeDescriptorSystem().identity(pid);
    EXPECT_EQ(after.startedSeconds, before.startedSeconds);
    EXPECT_NE(after.executable, before.executable);

    // An exited process proves nothing.
    child.end();
    EXPECT_EQ(failureOf([&] { empty.emptyIdentity(pid); }), Failure::descriptorProof(Stage::beforeIdentity));
    EXPECT_THROW(vnode.unresolvedIdentity(pid, {3}), platform::FileReadError);
}

// The real tables with the one answer the kernel never gives here (a descriptor
// without a path) made up, so that the proof's later readings are what decides.
class PretendingUnresolved final : public CleanupUnresolvedVnodeSystemReading {
public:
    std::function<void()> afterQueries;

    CleanupHandleProcessIdentity identity(std::int32_t pid) override { return m_real.identity(pid); }
    CleanupCallStatus listingStatus(std::int32_t, CleanupDescriptorListing) override { return {0, 0}; }
    CleanupNativeDescriptorInventory descriptorInventory(std::int32_t pid) override {
        return m_real.descriptorInventory(pid);
    }
    CleanupCallStatus descriptorInfoStatus(std::int32_t, std::int32_t,
                                           CleanupDescriptorQuery query) override {
        if (query == CleanupDescriptorQuery::vnodePathInfo && afterQueries) {
            afterQueries();
        }
        return {0, ENOENT};
    }

private:
    CleanupNativeVnodeSystem m_real;
};

TEST(NativeDescriptorProofs, ADescriptorOpenedMidwayFailsTheVnodeProof) {
    HoldingChild child([] { return true; });
    ASSERT_FALSE(child.refused());
    const auto pid = static_cast<std::int32_t>(child.pid());
    auto system = std::make_shared<PretendingUnresolved>();
    CleanupUnresolvedVnodeProof proof(system);
    int pipeEnd = -1;
    for (const auto& entry : CleanupNativeVnodeSystem().descriptorInventory(pid).entries) {
        if (entry.type == CleanupNativeDescriptorEntry::vnodeType) {
            pipeEnd = entry.descriptor;
        }
    }
    ASSERT_GE(pipeEnd, 0);
    EXPECT_EQ(proof.unresolvedIdentity(pid, {pipeEnd}).pid, static_cast<std::uint32_t>(pid))
        << "unchanged table";
    system->afterQueries = [&] {
        child.openOneMore();
    };
    try {
        proof.unresolvedIdentity(pid, {pipeEnd});
        ADD_FAILURE() << "the proof held over a changed table";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::descriptorProof(Stage::descriptorListError));
    }
}

} // namespace
} // namespace sorvel::handle_inventory_real_test
