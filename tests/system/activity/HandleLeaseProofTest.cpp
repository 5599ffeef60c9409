// The open-file check as an ordinary user sees it: lsof cannot read root's processes
// (nor the user's own non-dumpable ones), so files are proved by the kernel's write
// lease, and what no lease proves by whose processes could be using it. Real
// processes hold the files; the checks run in a child that has become nobody.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <platform/FileLease.hpp>
#include <platform/UniqueFd.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/UnixSocket.hpp>
#include <system/ActivityFakes.hpp>
#include <system/HoldingChild.hpp>
#include <system/activity/CleanupHandleJudgement.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel::handle_lease_proof_test {
namespace {

using Failure = CleanupHandleProbeFailure;
using Observation = CleanupHandleObservation;
using test::HoldingChild;

const std::string unreadRoot = "Не удалось подтвердить процесс перед проверкой дескрипторов";
const std::string incompleteInventory = "Инвентаризация открытых файлов неполная или некорректная";
const std::string threadFolders = "Не удалось исключить рабочие каталоги потоков процесса";
const std::string timedOut = "Проверка открытых файлов превысила время ожидания";
const std::string agentText = "Не удалось проверить процесс agent (777)";

std::string describe(const Observation& observation) {
    switch (observation.kind) {
    case Observation::Kind::active:
        return "active";
    case Observation::Kind::inactive:
        return "inactive";
    case Observation::Kind::unresolvedVnode:
        return "unresolved: " + observation.reason;
    case Observation::Kind::unavailable:
        return "unavailable: " + observation.reason;
    }
    return "?";
}

std::string modeText(unsigned mode) {
    char octal[8];
    std::snprintf(octal, sizeof(octal), "%04o", mode);
    return octal;
}

// "" when the answer is the expected one, else what it was.
std::string expect(const Observation& answer, const Observation& expected, const std::string& what) {
    return answer == expected ? "" : what + ": " + describe(answer) + "; ";
}

Observation observe(const std::string& path, std::vector<RunningApplication> applications = {}) {
    MacCleanupActivityService service(std::make_shared<WorkspaceCommandRunner>(), nullptr,
                                      std::make_shared<test::FixedApplications>(std::move(applications)));
    return service.openHandleObservation(URL::fileURL(path));
}

// A home of nobody's in a fresh folder: closed to group and others unless `open`.
class OrdinaryUserHandles : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "needs root to become another user";
        }
        ::chmod(folder.path().c_str(), 0755);
        home = folder / "home";
        test::makeFolder(home, 0700);
        own(home);
    }

    static void own(const std::string& path) {
        ASSERT_EQ(::chown(path.c_str(), test::nobodyID(), test::nobodyID()), 0) << path;
    }

    // A cache folder with one file, both nobody's.
    std::string cache(const std::string& name) {
        const std::string path = home + "/" + name;
        test::makeFolder(path);
        own(path);
        test::writeFile(path + "/data", "data");
        own(path + "/data");
        return path;
    }

    test::TemporaryFolder folder;
    std::string home;
};

TEST_F(OrdinaryUserHandles, FilesAreProvedByLeasesAndFoldersByWhoCanReachThem) {
    const std::string idle = cache("idle");
    const std::string rootHeld = cache("root-held");
    const std::string mapped = cache("mapped");
    const std::string ownHeld = cache("own-held");
    // Root's processes, which lsof run by nobody cannot read.
    const std::string heldFile = rootHeld + "/data";
    HoldingChild holder([&] { return ::open(heldFile.c_str(), O_RDONLY) >= 0; });
    const std::string mappedFile = mapped + "/data";
    HoldingChild mapper([&] {
        const int fd = ::open(mappedFile.c_str(), O_RDONLY);
        const bool ok = fd >= 0 && ::mmap(nullptr, 4, PROT_READ, MAP_PRIVATE, fd, 0) != MAP_FAILED;
        return ::close(fd) == 0 && ok;
    });
    ASSERT_FALSE(holder.refused());
    ASSERT_FALSE(mapper.refused());

    const std::string verdict = test::runAsNobody([&]() -> std::string {
        std::string failures;
        failures += expect(observe(idle), Observation::inactive(), "a cache no one holds");
        failures += expect(observe(rootHeld), Observation::active(), "a file root's process holds");
        failures += expect(observe(mapped), Observation::active(), "a file root's process maps");
        const std::string ownFile = ownHeld + "/data";
        HoldingChild own([&] { return ::open(ownFile.c_str(), O_RDONLY) >= 0; });
        if (own.refused()) {
            return "nobody's holder could not start";
        }
        failures += expect(observe(ownHeld), Observation::active(), "a file nobody's own process holds");
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

// Root's processes (this test's own) are unread by nobody: whatever the home's mode,
// a folder one of them could be working in is no use of nobody's cache, while a FIFO
// it could reach could be carrying data.
TEST_F(OrdinaryUserHandles, OutsideAPrivateFolderOnlyWhatCarriesDataIsInDoubt) {
    const std::string idle = cache("idle");
    test::makeFolder(idle + "/package");
    own(idle + "/package");
    const std::string piped = cache("piped");
    ASSERT_EQ(::mkfifo((piped + "/pipe").c_str(), 0600), 0) << std::strerror(errno);
    own(piped + "/pipe");
    std::string verdict;
    for (const unsigned mode : {0700U, 0750U, 0755U}) {
        ASSERT_EQ(::chmod(home.c_str(), mode), 0);
        const Observation fifo =
            mode == 0700 ? Observation::inactive() : Observation::unavailable(unreadRoot);
        verdict += test::runAsNobody([&]() -> std::string {
            const std::string in = " in a " + modeText(mode) + " home";
            std::string failures;
            failures += expect(observe(idle), Observation::inactive(), "a folder" + in);
            failures +=
                expect(observe(idle + "/data"), Observation::inactive(), "a file the lease proves" + in);
            failures += expect(observe(piped), fifo, "a folder with a FIFO" + in);
            return failures;
        });
    }
    EXPECT_EQ(verdict, "");
}

// Files on a stacked file system can be reached through another inode, whose openers
// the lease does not count.
TEST_F(OrdinaryUserHandles, AFileSystemWhoseLeasesDoNotCountEveryOpenerLeavesDoubt) {
    for (const char* name : {"lower", "upper", "work", "merged"}) {
        test::makeFolder(folder / name);
    }
    const std::string lowerCache = folder / "lower/cache";
    test::makeFolder(lowerCache);
    test::writeFile(lowerCache + "/data", "data");
    const std::string options =
        "lowerdir=" + folder / "lower" + ",upperdir=" + folder / "upper" + ",workdir=" + folder / "work";
    if (::mount("overlay", (folder / "merged").c_str(), "overlay", 0, options.c_str()) != 0) {
        GTEST_SKIP() << "the sandbox refused an overlay mount: " << std::strerror(errno);
    }
    const std::string merged = folder / "merged/cache";
    ::chown((folder / "merged").c_str(), test::nobodyID(), test::nobodyID());
    ::chmod((folder / "merged").c_str(), 0700);
    ::chown(merged.c_str(), test::nobodyID(), test::nobodyID());
    ::chown((merged + "/data").c_str(), test::nobodyID(), test::nobodyID());
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        // Tests beside this one mount and unmount; an lsof run that meets one reports its
        // listing incomplete, which is doubt too, but not the doubt this test is about.
        Observation answer = observe(merged + "/data");
        for (int attempt = 1; attempt < 5 && answer == Observation::unavailable(incompleteInventory);
             ++attempt) {
            answer = observe(merged + "/data");
        }
        return expect(answer, Observation::unavailable(unreadRoot), "a file on an overlay");
    });
    test::unmount(folder / "merged");
    EXPECT_EQ(verdict, "");
}

// ssh-agent and its kind make themselves non-dumpable: lsof cannot read them even
// for their own user. Such a process is weighed by its names: one that is no
// application found and no producer's tool does not work in the user's caches; one
// that may be an application found leaves doubt that names it. (The application
// list is the test's: a process named like a producer's tool would reach the checks
// of every other test running beside this one.)
TEST_F(OrdinaryUserHandles, AnUnreadableProcessOfTheUserIsWeighedByItsName) {
    const std::string idle = cache("idle");
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        HoldingChild agent(
            [] { return ::prctl(PR_SET_DUMPABLE, 0) == 0 && ::prctl(PR_SET_NAME, "agent") == 0; });
        if (agent.refused()) {
            return "the non-dumpable child could not start";
        }
        std::string failures = expect(observe(idle), Observation::inactive(), "with an unreadable agent");
        const RunningApplication possible{false, "com.example.foo",
                                          URL::fileURL("/Applications/Foo.app", true),
                                          UnverifiedProcess{agent.pid(), "agent"}};
        failures += expect(observe(idle, {possible}),
                           Observation::unavailable("Не удалось проверить процесс agent (" +
                                                    std::to_string(agent.pid()) + ")"),
                           "when it may be an application");
        failures += expect(observe(idle + "/data", {possible}), Observation::inactive(),
                           "its file, which the lease proves");
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

// Whether some folder on the way to `path` is the current user's and closed to group
// and others: then nothing below it is reachable by another user, whatever the
// fixture's own modes.
bool liesInAPrivateFolder(std::string path) {
    while (!path.empty()) {
        struct stat record {};
        if (::stat(path.c_str(), &record) == 0 && record.st_uid == ::getuid() &&
            (record.st_mode & (S_IXGRP | S_IXOTH)) == 0) {
            return true;
        }
        path = path.substr(0, path.rfind('/'));
    }
    return false;
}

struct Gap {
    std::string what;
    CleanupHandleGaps gaps;
    // What a non-dumpable process of the user may be, by its names.
    bool mayUseCaches = true;
};

CleanupUnreadProcess unread(std::int32_t pid, Failure failure, bool isUsers, bool dumpable,
                            std::string name) {
    return {pid, std::move(failure), isUsers, dumpable, {pid, name, "/usr/bin/" + name}};
}

const Failure unreadFailure = Failure::descriptorProof(Failure::DescriptorStage::beforeIdentity);

std::vector<Gap> gaps() {
    return {
        {"a root daemon", {unreadFailure, {unread(1, unreadFailure, false, false, "systemd")}}},
        {"another user's shell", {unreadFailure, {unread(4242, unreadFailure, false, true, "bash")}}},
        {"the user's agent, maybe an application",
         {unreadFailure, {unread(777, unreadFailure, true, false, "agent")}}},
        {"the user's agent, no application",
         {unreadFailure, {unread(777, unreadFailure, true, false, "agent")}},
         false},
        {"a process of the user's caught changing",
         {Failure::descriptorProof(Failure::DescriptorStage::threadWorkingDirectory),
          {unread(888, Failure::descriptorProof(Failure::DescriptorStage::threadWorkingDirectory), true, true,
                  "node")}}},
        {"a listing that timed out", {Failure::timeout(), {}}},
    };
}

// A folder of the user's, a link, or what another user's process may be using: a
// FIFO, a socket, a folder of that user's.
enum class Content { folder, link, othersMayUse };

// What each gap leaves, by the home's mode and what the target is.
std::string expected(const std::string& gap, unsigned mode, Content content) {
    if (gap == "a listing that timed out") {
        return "unavailable: " + timedOut;
    }
    if (content == Content::link) {
        return "inactive";
    }
    if (gap == "a root daemon" || gap == "another user's shell") {
        return content == Content::othersMayUse && mode != 0700 ? "unavailable: " + unreadRoot : "inactive";
    }
    if (gap == "the user's agent, maybe an application") {
        return "unavailable: " + agentText;
    }
    if (gap == "the user's agent, no application") {
        return "inactive";
    }
    return "unavailable: " + threadFolders;
}

// The judgement itself over real folders, with the unread processes it is given: what
// an unread process of another user, of the user, or a failed listing leaves on a
// cache folder (with links in it), a FIFO or a socket inside one, or a folder of
// another user's, below a home closed to others, open to its group or open to all.
TEST(CleanupHandleJudgement, AnotherUsersProcessLeavesNoDoubtOnTheUsersFoldersButOnWhatItMayUse) {
    test::TemporaryFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    if (liesInAPrivateFolder(folder.path())) {
        GTEST_SKIP() << "the temporary folder lies in a folder closed to others: " << folder.path();
    }
    const std::string home = folder / "home";
    test::makeFolder(home);
    // The cache folders of npm and the like: folders, files and links to their tools.
    const std::string cache = home + "/cache";
    test::makeFolder(cache);
    test::makeFolder(cache + "/package");
    test::makeFolder(cache + "/.bin");
    test::makeSymlink("../package", cache + "/.bin/tool");
    test::makeSymlink("/nonexistent/elsewhere", cache + "/.bin/dangling");
    const std::string withFifo = home + "/fifo-cache";
    test::makeFolder(withFifo);
    test::makeFolder(withFifo + "/run");
    ASSERT_EQ(::mkfifo((withFifo + "/run/pipe").c_str(), 0600), 0) << std::strerror(errno);
    const std::string withSocket = home + "/socket-cache";
    test::makeFolder(withSocket);
    ASSERT_EQ(test::bindUnixSocket(withSocket + "/agent.sock").refusal, "");
    struct Target {
        std::string what;
        std::string path;
        Content content;
    };
    std::vector<Target> targets{{"a cache folder", cache, Content::folder},
                                {"a link in it", cache + "/.bin/tool", Content::link},
                                {"a FIFO in a folder", withFifo, Content::othersMayUse},
                                {"the FIFO itself", withFifo + "/run/pipe", Content::othersMayUse},
                                {"a socket in a folder", withSocket, Content::othersMayUse}};
    const std::string withForeign = home + "/shared-cache";
    test::makeFolder(withForeign);
    test::makeFolder(withForeign + "/theirs");
    const std::string refusal =
        test::giveToOwner(withForeign + "/theirs", test::nobodyID(), test::nobodyID());
    if (refusal.empty()) {
        targets.push_back({"another user's folder in a folder", withForeign, Content::othersMayUse});
    }

    std::string failures;
    for (const unsigned mode : {0700U, 0750U, 0755U}) {
        ASSERT_EQ(::chmod(home.c_str(), mode), 0);
        for (const Gap& gap : gaps()) {
            const bool mayUse = gap.mayUseCaches;
            const CleanupMayUseCaches mayUseCaches = [mayUse](const CleanupUnreadProcess&) {
                return mayUse;
            };
            for (const Target& target : targets) {
                const std::string answer = describe(judgeHandleTarget(URL::fileURL(target.path), {}, gap.gaps,
                                                                      mayUseCaches, "unsafe", bootClock()));
                if (answer != expected(gap.what, mode, target.content)) {
                    failures +=
                        gap.what + ", " + target.what + " in a " + modeText(mode) + " home: " + answer + "; ";
                }
            }
        }
    }
    EXPECT_EQ(failures, "");
    SORVEL_SKIP_IF_REFUSED(refusal);
}

// The lease itself, on this machine's file systems.
TEST(FileLease, TellsUnopenedFromOpenFiles) {
    test::TemporaryFolder folder;
    const std::string path = folder / "file";
    test::writeFile(path, "data");
    struct stat record {};
    ASSERT_EQ(::stat(path.c_str(), &record), 0);
    const UniqueFd parent(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(parent.valid());
    if (!platform::leasesCountEveryOpener(parent.get())) {
        GTEST_SKIP() << "the temporary folder is on a file system whose leases this check does not trust";
    }
    const auto probe = [&] {
        return platform::probeWriteLease(parent.get(), "file", record.st_dev, record.st_ino);
    };
    EXPECT_EQ(probe().answer, platform::LeaseAnswer::unopened);
    {
        const UniqueFd reader(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        EXPECT_EQ(probe().answer, platform::LeaseAnswer::open) << "our own other descriptor counts too";
    }
    EXPECT_EQ(probe().answer, platform::LeaseAnswer::unopened) << "the lease was dropped with its descriptor";
    EXPECT_EQ(platform::probeWriteLease(parent.get(), "file", record.st_dev, record.st_ino + 1).answer,
              platform::LeaseAnswer::unproven)
        << "another file under the name";
    EXPECT_EQ(platform::probeWriteLease(parent.get(), "missing", record.st_dev, record.st_ino).answer,
              platform::LeaseAnswer::gone);
}

} // namespace
} // namespace sorvel::handle_lease_proof_test
