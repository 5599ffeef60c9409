// The open-file check as an ordinary user sees it: lsof cannot read root's processes
// (nor the user's own non-dumpable ones), so files are proved by the kernel's write
// lease and folders by who could reach them. Real processes hold the files; the
// checks run in a child that has become nobody.

#include <cerrno>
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
#include <system/ActivityFakes.hpp>
#include <system/HoldingChild.hpp>
#include <system/activity/MacCleanupActivityService.hpp>

namespace sorvel::handle_lease_proof_test {
namespace {

using Observation = CleanupHandleObservation;
using test::HoldingChild;

const std::string unreadRoot = "Не удалось подтвердить процесс перед проверкой дескрипторов";
const std::string incompleteInventory = "Инвентаризация открытых файлов неполная или некорректная";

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
        ASSERT_EQ(::chown(path.c_str(), test::nobodyID, test::nobodyID), 0) << path;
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

TEST_F(OrdinaryUserHandles, OutsideAPrivateFolderOnlyFilesCanBeProved) {
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    const std::string idle = cache("idle");
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        std::string failures;
        failures += expect(observe(idle), Observation::unavailable(unreadRoot),
                           "a folder another user's process could be working in");
        failures += expect(observe(idle + "/data"), Observation::inactive(), "a file the lease proves");
        return failures;
    });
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
    ::chown((folder / "merged").c_str(), test::nobodyID, test::nobodyID);
    ::chmod((folder / "merged").c_str(), 0700);
    ::chown(merged.c_str(), test::nobodyID, test::nobodyID);
    ::chown((merged + "/data").c_str(), test::nobodyID, test::nobodyID);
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
