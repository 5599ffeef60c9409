/*
 * Checks how the argument vector of another process is read and when a read is refused. The parse
 * tests work on byte strings; the others start real child processes from programs installed under
 * a chosen file name, then ask the reader for a pid together with the name it was listed under.
 * The reader compares that name with the executable and with element 0, and looks at the process
 * again after the read. Hooks placed inside the read let a test end or replace the process at just
 * that moment.
 */
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <platform/FileReadError.hpp>
#include <platform/ProcessEntry.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/ProgramFolder.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/TestProcesses.hpp>
#include <system/activity/CleanupArgumentErrors.hpp>
#include <system/activity/CleanupProcessArguments.hpp>

namespace sorvel::cleanup_process_arguments_test {
namespace {

using Kind = CleanupArgumentReadError::Kind;
using Arguments = std::vector<std::string>;

// Builds the byte layout that parse expects, with a NUL after each argument, the last one
// included. {"node", ""} gives six bytes: four letters, their NUL, and one more NUL for the empty
// argument.
std::string area(const Arguments& arguments) {
    std::string bytes;
    for (const std::string& argument : arguments) {
        bytes += argument;
        bytes.push_back('\0');
    }
    return bytes;
}

// Gives no value when the read succeeds, so a test that expects a kind also fails on an unexpected
// success. Exceptions of other types pass through.
std::optional<Kind> readFailure(CleanupProcessArgumentsReading& reader, pid_t pid, const std::string& name) {
    try {
        reader.arguments(pid, name);
        return std::nullopt;
    } catch (const CleanupArgumentReadError& error) {
        return error.kind();
    }
}

TEST(CleanupProcessArgumentsParse, AcceptsVectorsWithEmptyLaterArguments) {
    const std::string bytes = area({"node", "", "-e", "1"});
    // An empty argument after the first is kept in its place; dropping it would shift the words
    // that follow an option.
    EXPECT_EQ(CleanupProcessArguments::parse(bytes, bytes.size()), (Arguments{"node", "", "-e", "1"}));
    // The length rules, not the buffer size: "node" and its NUL take 5 bytes, and what lies beyond
    // them is ignored.
    EXPECT_EQ(CleanupProcessArguments::parse(bytes, 5), (Arguments{"node"}));
}

TEST(CleanupProcessArgumentsParse, RefusesMalformedAreas) {
    // Each NUL ends one argument. With "a" in front, the first NUL ends "a" and the others end
    // empty arguments, so maximum + 1 NULs make one argument too many, while maximum NULs hit the
    // bound exactly. The "a" is needed because an empty first argument would be refused for its
    // own reason.
    const std::string tooMany = std::string(CleanupProcessArguments::maximumArgumentCount + 1, '\0');
    const std::string tooManyNamed = "a" + tooMany;
    const std::string justEnough = "a" + std::string(CleanupProcessArguments::maximumArgumentCount, '\0');
    // The explicit lengths in the std::string constructors matter, since a plain literal would
    // stop at its first NUL. In the cut case, "node" and its NUL fill five bytes, so a length of 6
    // ends on the dash of "-e".
    const std::vector<std::pair<std::string, std::size_t>> cases{
        {"", 0},                                // nothing
        {std::string("\0", 1), 1},              // empty first argument
        {std::string("\0x\0", 3), 3},           // empty first argument before others
        {"node", 4},                            // no final NUL
        {area({"node", "-e"}), 6},              // cut inside an argument
        {"\xff\xfe" + std::string(1, '\0'), 3}, // not UTF-8
        {tooManyNamed, tooManyNamed.size()},
    };
    for (const auto& [bytes, length] : cases) {
        EXPECT_THROW(CleanupProcessArguments::parse(bytes, length), platform::FileReadError) << length;
    }
    // A length larger than the buffer must be refused before any byte past its end is read.
    const std::string shortBuffer = area({"node"});
    EXPECT_THROW(CleanupProcessArguments::parse(shortBuffer, shortBuffer.size() + 1),
                 platform::FileReadError);
    // The bound is inclusive: exactly the maximum number of arguments still parses.
    EXPECT_EQ(CleanupProcessArguments::parse(justEnough, justEnough.size()).size(),
              CleanupProcessArguments::maximumArgumentCount);
}

class CleanupProcessArgumentsTest : public test::LeakCheckedTest {
protected:
    void SetUp() override { SORVEL_SKIP_IF_REFUSED(folder.refusal()); }

    // Installs a program under the wanted file name, because that name is what the reader holds
    // against the listed one. What the program does is of little matter, so /bin/true serves for
    // java and node alike.
    std::string program(const std::string& name, const std::string& source = "/bin/true") {
        const std::string path = folder / name;
        test::installProgram(path, source);
        return path;
    }

    test::ProgramFolder folder;
    CleanupProcessArguments reader;
};

TEST_F(CleanupProcessArgumentsTest, ReadsTheVectorOfALiveProcess) {
    // The element with blanks must come back as one element, which shows that the vector is read
    // argument by argument and not split from joined text.
    const Arguments vector{
        "java", "-Xmx2g", "-cp", "a class path", "org.gradle.launcher.daemon.bootstrap.GradleDaemon", "8.5"};
    test::TestProcess java(program("java"), vector);
    EXPECT_EQ(reader.arguments(java.pid(), "java"), vector);
}

// The C library's argument limit is a quarter of this process's stack limit; a large
// stack limit must not lift the bound or make every read fail.
TEST_F(CleanupProcessArgumentsTest, AStackLimitAboveTheBoundStillReads) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_STACK, &saved), 0);
    rlimit large = saved;
    large.rlim_cur = 64ULL * 1024 * 1024;
    // A soft limit cannot exceed the hard one, so where the hard limit is lower the case cannot be
    // set up and the test is skipped.
    if (saved.rlim_max != RLIM_INFINITY && saved.rlim_max < large.rlim_cur) {
        GTEST_SKIP() << "the stack limit cannot be raised to 64 MiB here";
    }
    // Only the soft value changes. The hard limit stays as it was, so the old setting can be
    // restored without special rights.
    ASSERT_EQ(::setrlimit(RLIMIT_STACK, &large), 0);
    const auto limit = platform::maximumArgumentBytes();
    const Arguments vector{"java", "-version"};
    test::TestProcess java(program("java"), vector);
    std::vector<std::string> read;
    std::string failure;
    // A failed read is held as text for now, because leaving the test here would keep the raised
    // limit for later tests in the same process. The checks follow once the limit is restored.
    try {
        read = reader.arguments(java.pid(), "java");
    } catch (const std::exception& error) {
        failure = error.what();
    }
    ASSERT_EQ(::setrlimit(RLIMIT_STACK, &saved), 0);
    ASSERT_TRUE(limit);
    // A quarter of 64 MiB is 16 MiB. If that did not exceed the reader's own bound, the read would
    // prove nothing about large limits.
    EXPECT_GT(*limit, CleanupProcessArguments::maximumArgumentBytes) << "the case this test is about";
    EXPECT_EQ(failure, "");
    EXPECT_EQ(read, vector);
}

TEST_F(CleanupProcessArgumentsTest, ListedNameIsCheckedAgainstTheExecutableAndArgumentZero) {
    test::TestProcess java(program("java"), {"java", "-version"});
    // Element 0 and the file both say java, so the listed name node is what does not fit.
    EXPECT_EQ(readFailure(reader, java.pid(), "node"), Kind::inventoryMismatch);

    // Here the file does match the listed name and only element 0 differs, which gives a kind of
    // its own.
    test::TestProcess renamed(program("node"), {"npm", "install"});
    EXPECT_EQ(readFailure(reader, renamed.pid(), "node"), Kind::invocationMismatch);
}

TEST_F(CleanupProcessArgumentsTest, ALinkedInterpreterNameIsTheSameExecutable) {
    const std::string real = program("python3.11");
    test::makeSymlink("python3.11", folder / "python3");
    // The process runs the file python3.11 while it is listed as python3. The names differ, but
    // python3 beside it leads to the same file, so the read is accepted.
    test::TestProcess python(folder / "python3", {"python3", "-m", "pip", "install"});
    EXPECT_EQ(reader.arguments(python.pid(), "python3"), (Arguments{"python3", "-m", "pip", "install"}));

    // Another file of that name beside it is not the same executable.
    const std::string other = folder / "other";
    test::makeFolder(other);
    test::installProgram(other + "/python3.11");
    test::installProgram(other + "/python3");
    // Here python3 is a separate file and not a link. Element 0 agrees with the listed name, so
    // the refusal comes from comparing the files.
    test::TestProcess stranger(other + "/python3.11", {"python3", "-c", "1"});
    EXPECT_EQ(readFailure(reader, stranger.pid(), "python3"), Kind::inventoryMismatch);
}

TEST_F(CleanupProcessArgumentsTest, TheSystemShellIsReadUnderItsListedName) {
    // On many systems /bin/sh is a link to a shell with another file name; the listed name "sh"
    // has to work there too.
    test::TestProcess shell("/bin/sh", {"sh", "-c", "true"});
    EXPECT_EQ(reader.arguments(shell.pid(), "sh"), (Arguments{"sh", "-c", "true"}));
}

// Where the system shell is bash, a shell listed as "sh" runs the file at /bin/bash:
// that file is accepted under the name, a copy of it elsewhere is not.
TEST_F(CleanupProcessArgumentsTest, BashIsReadUnderTheListedNameSh) {
    // Comparing a path with itself is a test for existence: sameExecutable gives false for a
    // missing file, as the last test in this file shows.
    if (!CleanupProcessArguments::sameExecutable("/bin/bash", "/bin/bash")) {
        GTEST_SKIP() << "there is no /bin/bash here";
    }
    test::TestProcess bash("/bin/bash", {"sh", "-c", "true"});
    EXPECT_EQ(reader.arguments(bash.pid(), "sh"), (Arguments{"sh", "-c", "true"}));
    // The copy has the same bytes and the same file name as the accepted shell. Its place differs,
    // and that is enough for a refusal.
    test::TestProcess copy(program("bash", "/bin/bash"), {"sh", "-c", "true"});
    EXPECT_EQ(readFailure(reader, copy.pid(), "sh"), Kind::inventoryMismatch);
}

TEST_F(CleanupProcessArgumentsTest, AProcessThatIsGoneBeforeTheReadHasExited) {
    pid_t gone = 0;
    {
        // The inner scope ends the child when it closes, so the pid kept outside belongs to a
        // process that is gone.
        test::TestProcess java(program("java"), {"java"});
        gone = java.pid();
    }
    EXPECT_EQ(readFailure(reader, gone, "java"), Kind::processExited);
    // Zero and negative numbers name no single process, so they are refused as malformed and not
    // reported as an exited process.
    EXPECT_EQ(readFailure(reader, 0, "java"), Kind::malformedArguments);
    EXPECT_EQ(readFailure(reader, -5, "java"), Kind::malformedArguments);
}

TEST_F(CleanupProcessArgumentsTest, AProcessThatExitsBetweenTheReadsIsNotCredited) {
    test::TestProcess java(program("java"), {"java", "org.gradle.launcher.daemon.bootstrap.GradleDaemon"});
    // The hook runs in the middle of the read. The vector would prove a Gradle daemon, yet it is
    // thrown away because the process can no longer be identified afterwards. The kind also
    // differs from processExited, which is for a process gone before the read.
    CleanupProcessArguments racing([&](pid_t) { java.end(); });
    EXPECT_EQ(readFailure(racing, java.pid(), "java"), Kind::identityUnavailable);
}

// A shell that execs another program once it reads a line; its own exec is over
// when its argument area reads its vector (the executable switches before that).
class ExecingShell {
public:
    // With "sh -c", the first word after the script becomes $0, so the script execs the program at
    // next and passes it 100. For a copy of sleep that means 100 seconds, long enough to be looked
    // at. The process must really run, hence the running mode.
    ExecingShell(const std::string& shell, const std::string& next)
        : m_shell(shell), m_vector{"sh", "-c", "read line; exec \"$0\" 100", next},
          m_process(shell, m_vector, test::TestProcess::Mode::running) {}

    bool started() const { return m_process.waitForArguments(m_vector); }
    // Lets it exec and waits until it no longer runs the shell.
    bool exec() const {
        // The line feed completes the script's "read line", which is what holds the shell back
        // until now.
        m_process.send("\n");
        return m_process.waitForExecutable(m_shell, true);
    }
    pid_t pid() const { return m_process.pid(); }

private:
    std::string m_shell;
    std::vector<std::string> m_vector;
    // Must stay below m_vector: members are initialized in the order of their declaration, and the
    // process is started with that vector.
    test::TestProcess m_process;
};

TEST_F(CleanupProcessArgumentsTest, AProcessThatExecsBetweenTheReadsIsNotCredited) {
    const ExecingShell process(program("sh", "/bin/sh"), program("node", "/bin/sleep"));
    ASSERT_TRUE(process.started());
    // A failed ASSERT_TRUE inside the hook leaves only the hook, so the read would still go on and
    // be judged by the check below.
    CleanupProcessArguments racing([&](pid_t) { ASSERT_TRUE(process.exec()); });
    EXPECT_EQ(readFailure(racing, process.pid(), "sh"), Kind::executableChanged);
}

// A read that meets an exec gets a broken area: here its end moved under the read,
// which then ends inside an argument. The process is looked at again, and the read
// says that it ran into an exec rather than a malformed area.
TEST_F(CleanupProcessArgumentsTest, AReadThatMeetsAnExecSaysSo) {
    const ExecingShell process(program("sh", "/bin/sh"), program("node", "/bin/sleep"));
    ASSERT_TRUE(process.started());
    bool exec = false;
    CleanupProcessArguments::Seams seams;
    seams.readArea = [&](const platform::ProcessEntry& entry, std::span<char> buffer) {
        // The area is read before the exec, so the buffer holds the shell's own vector. Returning
        // one byte less then drops the final NUL, which parse refuses.
        const std::size_t length = entry.readArguments(buffer);
        exec = process.exec();
        return length - 1;
    };
    CleanupProcessArguments racing(std::move(seams));
    EXPECT_EQ(readFailure(racing, process.pid(), "sh"), Kind::executableChanged);
    // Shows that the hook ran and the exec took place, so the kind above was not reached by some
    // other way.
    EXPECT_TRUE(exec);

    // Without a change of the process the broken area is said as such.
    test::makeFolder(folder / "quiet");
    const ExecingShell quiet(program("quiet/sh", "/bin/sh"), program("quiet/node", "/bin/sleep"));
    ASSERT_TRUE(quiet.started());
    CleanupProcessArguments::Seams broken;
    broken.readArea = [](const platform::ProcessEntry& entry, std::span<char> buffer) {
        return entry.readArguments(buffer) - 1;
    };
    CleanupProcessArguments reading(std::move(broken));
    EXPECT_EQ(readFailure(reading, quiet.pid(), "sh"), Kind::malformedArguments);
}

TEST(CleanupProcessArgumentsSameExecutable, ComparesRegularFilesThroughLinks) {
    test::TemporaryFolder folder;
    // Both files hold the same content, so a comparison by content would wrongly match a and b.
    test::writeFile(folder / "a", "x");
    test::writeFile(folder / "b", "x");
    test::makeSymlink(folder / "a", folder / "link");
    EXPECT_TRUE(CleanupProcessArguments::sameExecutable(folder / "a", folder / "link"));
    EXPECT_FALSE(CleanupProcessArguments::sameExecutable(folder / "a", folder / "b"));
    EXPECT_FALSE(CleanupProcessArguments::sameExecutable(folder / "a", folder / "missing"));
    // A folder is the same object as itself but not a regular file, so the answer is still false.
    EXPECT_FALSE(CleanupProcessArguments::sameExecutable(folder.path(), folder.path()));
}

} // namespace
} // namespace sorvel::cleanup_process_arguments_test
