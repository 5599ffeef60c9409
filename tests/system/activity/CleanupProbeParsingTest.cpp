/*
 * Checks how a process listing and argument vectors become a verdict on whether a cache producer
 * is running. The tests climb the same path the data takes: inventory turns listing text into a
 * pid-to-name table, executableBlocks and needsArguments sort a name for one producer, and
 * argumentsBlock judges a vector. CleanupProducerObservation::state then joins these, asking its
 * argument reader about a process only when the name leaves the question open. No process is
 * started here: listings are strings, and argument reads are answered by FakeReader.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/FileReadError.hpp>
#include <system/activity/CleanupProbeParsing.hpp>

namespace sorvel::cleanup_probe_parsing_test {
namespace {

using CleanupProbeParsing::argumentsBlock;
using CleanupProbeParsing::executableBlocks;
using CleanupProbeParsing::inventory;
using CleanupProbeParsing::needsArguments;
using Producer = CleanupCacheProducer;
using Args = std::vector<std::string>;

// The status defaults to 0, the success case, so a test passes another value only where the exit
// status itself is under test.
WorkspaceCommandResult listing(std::string output, std::int32_t status = 0) {
    return {status, std::move(output)};
}

// Pins the kind of failure as well as the throw: only a FileReadError of kind corruptFile gives
// true. Another kind gives false, and an exception of another type escapes and fails the test.
bool inventoryFails(const WorkspaceCommandResult& result, bool executableNames) {
    try {
        inventory(result, executableNames);
    } catch (const platform::FileReadError& error) {
        return error.kind() == platform::FileReadError::Kind::corruptFile;
    }
    return false;
}

TEST(ProcessListing, ParsesPidsAndNames) {
    EXPECT_EQ(inventory(listing("12 node\n"), true), (ProcessTable{{12, "node"}}));
    // The line is well formed, so the refusal comes from the exit status 1 alone: output of a
    // failed command is not used even when it parses.
    EXPECT_TRUE(inventoryFails(listing("12 node\n", 1), true));

    // Blanks before the pid, between pid and name, and at the end of the line are dropped, while
    // those inside the name stay, as in "My Tool". Pid 7 is listed before pid 1, yet the tables
    // compare equal.
    const auto table =
        inventory(listing("   7   /Applications/My Tool.app/Contents/MacOS/My Tool  \n1 launchd\n"), false);
    EXPECT_EQ(table, (ProcessTable{{1, "launchd"}, {7, "/Applications/My Tool.app/Contents/MacOS/My Tool"}}));
    // The stricter mode takes the same path, since it is absolute and ends in a name; blanks
    // inside it do no harm.
    EXPECT_EQ(inventory(listing("   7   /Applications/My Tool.app/Contents/MacOS/My Tool  \n"), true).at(7),
              "/Applications/My Tool.app/Contents/MacOS/My Tool");
    // A bare name may hold blanks and angle brackets, and a plus sign before the pid is read as
    // part of the number, so "+4" becomes 4.
    EXPECT_EQ(inventory(listing("3 sleep <defunct>\n+4 python3.12\n"), true),
              (ProcessTable{{3, "sleep <defunct>"}, {4, "python3.12"}}));
}

// A table with one process left out would look like a machine where that process does not run, and
// an empty table gives an inactive verdict. So a bad line costs the whole listing, even when its
// neighbours are good.
TEST(ProcessListing, RefusesTheWholeListingForOneBadLine) {
    // Some literals are split because a hex escape takes in as many hex digits as follow it:
    // without the break, the letters "de" would be read as part of the escape.
    const struct {
        const char* name;
        // The pid must be a positive number that fits the table's 32-bit signed key. 4294967296 is
        // 2 to the 32nd and would turn into 0 if it were cut to 32 bits, so it has to be refused
        // and not narrowed.
        std::string output;
    } cases[] = {
        {"no final line feed", "12 node"},
        {"empty output", ""},
        {"one line feed alone", "\n"},
        {"a replaced byte", "12 no\xEF\xBF\xBD"
                            "de\n"},
        {"ill-formed UTF-8", "12 no\xFF"
                             "de\n"},
        {"an empty line between two good ones", "1 a\n\n2 b\n"},
        {"pid 0", "0 kernel\n"},
        {"a negative pid", "-3 node\n"},
        {"a pid beyond 32 bits", "4294967296 node\n"},
        {"a pid with letters", "12a node\n"},
        {"a repeated pid", "5 a\n5 b\n"},
        {"a name of blanks only", "5    \n"},
        {"one word", "5\n"},
        {"a word and one blank", "5 \n"},
        {"a control character", "5 no\tde\x01\n"},
        {"a format character", "5 no\xE2\x80\x8B"
                               "de\n"},
        {"a carriage return", "5 node\r\n"},
    };
    // Both modes must refuse each text, which shows that these rules belong to the line format and
    // not to the extra check on executable names.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(inventoryFails(listing(c.output), false));
        EXPECT_TRUE(inventoryFails(listing(c.output), true));
    }
}

// The flag adds a check on the shape of the name. "bin/node" holds a slash without starting with
// one, and "node/" and "/usr/bin/" end in a slash, so they have no last component to compare with
// a tool name.
TEST(ProcessListing, ExecutableNamesMustBeBareNamesOrAbsolutePaths) {
    for (const char* name : {"bin/node", "node/", "/usr/bin/"}) {
        SCOPED_TRACE(name);
        const auto result = listing(std::string("9 ") + name + "\n");
        // Passing in the loose mode proves that the line itself is sound, so the failure below can
        // only come from the name's shape.
        EXPECT_NO_THROW(inventory(result, false));
        EXPECT_TRUE(inventoryFails(result, true));
    }
    EXPECT_EQ(inventory(listing("9 /usr/bin/node\n"), true).at(9), "/usr/bin/node");
}

// A name has three outcomes for a producer: it proves the tool by itself, it is an interpreter or
// launcher whose arguments must decide, or it does not matter. No row sets both flags. The answer
// depends on the producer: "corepack" needs its arguments read for pnpm but is of no interest to
// npm, and "node" means nothing to go.
TEST(ProducerNames, ExecutableNamesAndInterpreters) {
    // The first word counts, so "npm install" matches npm while "npmx" does not. Version suffixes
    // differ by tool: "pip3." still matches with nothing after the dot, but "python3." does not,
    // and a letter in the suffix spoils both "pip3.x" and "python3.1x". Capitals make no
    // difference for "Python3.11" and "PYTHON".
    const struct {
        const char* name;
        Producer producer;
        // True where the name alone is proof enough, so that no arguments have to be read.
        bool blocks;
        // True where the name only says that the tool might be running inside this process.
        bool needsArguments;
    } cases[] = {
        {"npm", Producer::npm, true, false},
        {"npm install", Producer::npm, true, false},
        {"npx create-app", Producer::npm, true, false},
        {"npmx", Producer::npm, false, false},
        {"node", Producer::npm, false, true},
        {"nodejs", Producer::pnpm, false, true},
        {"corepack", Producer::pnpm, false, true},
        {"corepack", Producer::npm, false, false},
        {"pnpm exec", Producer::pnpm, true, false},
        {"pip3.12", Producer::pip, true, false},
        {"pip3.", Producer::pip, true, false},
        {"pip3.\xD9\xA3", Producer::pip, true, false},
        {"pip3.x", Producer::pip, false, false},
        {"Python3.11", Producer::pip, false, true},
        {"python3.", Producer::pip, false, false},
        {"python3.1x", Producer::pip, false, false},
        {"PYTHON", Producer::pip, false, true},
        {"brew", Producer::homebrew, true, false},
        {"sh", Producer::homebrew, false, true},
        {"ruby", Producer::homebrew, false, true},
        {"java", Producer::gradle, false, true},
        {"javac", Producer::gradle, false, false},
        {"GradleDaemon", Producer::gradle, true, false},
        {"gopls", Producer::go, true, false},
        {"clang++", Producer::xcode, true, false},
        {"swift-frontend", Producer::swiftPackageManager, true, false},
        {"simctl", Producer::simulator, true, false},
        {"node", Producer::go, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(executableBlocks(c.name, c.producer), c.blocks);
        EXPECT_EQ(needsArguments(c.name, c.producer), c.needsArguments);
    }
}

// The outcome of one argument walk: blocks, does not, or throws which kind.
struct Walk {
    // Exactly one of the two members is set, both in the constants below and in what walk returns.
    std::optional<bool> blocks;
    std::optional<CleanupArgumentClassificationError::Kind> error;
    // Comparing both members keeps a refusal apart from a plain "no": a walk that throws can never
    // pass for one that returned false.
    bool operator==(const Walk&) const = default;
};
const Walk yes{true, {}};
const Walk no{false, {}};
const Walk unsupported{{}, CleanupArgumentClassificationError::Kind::unsupportedOption};
const Walk missing{{}, CleanupArgumentClassificationError::Kind::missingOperand};

// Folds the returned value and the thrown kind into one comparable result, so that a table row can
// expect either. Exceptions of other types are not caught and fail the test.
Walk walk(const Args& arguments, Producer producer) {
    try {
        return {argumentsBlock(arguments, producer), {}};
    } catch (const CleanupArgumentClassificationError& error) {
        return {{}, error.kind()};
    }
}

// Labels a failing row: {"node", "-e"} becomes "[node, -e]" and an empty vector "[]". The text
// starts with the bracket, so a length above 1 means that an element is already there and a
// separator is due.
std::string describe(const Args& arguments) {
    std::string text = "[";
    for (const auto& element : arguments) {
        text += (text.size() > 1 ? ", " : "") + element;
    }
    return text + "]";
}

// Options and their operands are skipped until a word names the program to run, and that word
// decides. {"node", "server.js", "npm-cli.js"} is a "no" because npm-cli.js is merely an argument
// of server.js. Under --test the words after the first file count too, so {"node", "--test",
// "a.test.js", "npm-cli.js"} is a "yes".
TEST(ArgumentWalk, JudgesInterpreterCommandLines) {
    // Inline code ends the walk with "no", whether it stands apart ("-e", "1"), is glued on
    // ("-ccode") or its letter sits in a group ("-ec"). An unknown option such as --frobnicate is
    // refused, because the walk cannot tell whether the next word is its operand or the script.
    // Java's "@args.txt" is refused as well: the real arguments are in a file the walk does not
    // see.
    const struct {
        // The interpreter has to suit the producer before its script is looked at: python3 with
        // npm-cli.js is a "no" for npm, and node is a "no" for go whatever follows.
        Producer producer;
        // Element 0 is the program, judged by its last path component: "/usr/local/bin/npm" is a
        // "yes" without a look at the rest, and an empty vector is a "no". Corepack needs one more
        // word, whether run directly or as a script under node: with pnpm or pnpx after it the
        // answer is "yes", with --version or npm it is "no".
        Args arguments;
        // A missing operand covers more than the end of the vector: "--test-name-pattern=" has
        // nothing after the equals sign, and in "--test-name-pattern", "-x" the next word looks
        // like an option. For java the operand of -jar is itself judged, so
        // gradle-launcher-8.5.jar is a "yes" and app.jar a "no".
        Walk expected;
    } cases[] = {
        {Producer::npm, {}, no},
        {Producer::npm, {"/usr/local/bin/npm", "install"}, yes},
        {Producer::npm, {"node"}, no},
        {Producer::npm, {"/usr/bin/python3", "npm-cli.js"}, no},
        {Producer::npm,
         {"/usr/local/bin/node", "/usr/local/lib/node_modules/npm/bin/npm-cli.js", "install"},
         yes},
        {Producer::npm, {"node", "--inspect=9229", "-r", "ts-node/register", "npx-cli.js"}, yes},
        {Producer::npm, {"node", "-e", "1"}, no},
        {Producer::npm, {"node", "-e"}, missing},
        {Producer::npm, {"node", "-e1"}, no},
        {Producer::npm, {"node", "--eval=1"}, no},
        {Producer::npm, {"node", "--print", "1"}, no},
        {Producer::npm, {"node", "--frobnicate", "npm-cli.js"}, unsupported},
        {Producer::npm, {"node", "-"}, unsupported},
        {Producer::npm, {"node", "--", "npm-cli.js"}, yes},
        {Producer::npm, {"node", "--"}, no},
        {Producer::npm, {"node", "server.js", "npm-cli.js"}, no},
        {Producer::npm, {"node", "--test", "a.test.js", "npm-cli.js"}, yes},
        {Producer::npm, {"node", "--test", "a.test.js"}, no},
        {Producer::npm, {"node", "--test-name-pattern=", "x"}, missing},
        {Producer::npm, {"node", "--test-name-pattern", "-x"}, missing},
        {Producer::npm, {"node", "--test-name-pattern", "x", "npm-cli.js"}, yes},
        {Producer::npm, {"node", "--test-timeout=5", "--test-only", "npm-cli.js"}, yes},
        {Producer::npm, {"node", "--require"}, missing},
        {Producer::npm, {"node", "--conditions=dev", "npm-cli.js"}, yes},
        {Producer::npm, {"node", "=--no-warnings", "npm-cli.js"}, yes},
        {Producer::pnpm, {"node", "/opt/x/corepack.js", "pnpm", "install"}, yes},
        {Producer::pnpm, {"node", "/opt/x/corepack.cjs", "--version"}, no},
        {Producer::pnpm, {"node", "/opt/pnpm/bin/pnpm.cjs", "install"}, yes},
        {Producer::pnpm, {"corepack", "--version"}, no},
        {Producer::pnpm, {"corepack", "pnpx", "x"}, yes},
        {Producer::pnpm, {"corepack", "npm"}, no},
        {Producer::pnpm, {"corepack"}, no},
        {Producer::pnpm, {"corepack", "-x"}, unsupported},
        {Producer::pip, {"python3", "-m", "pip", "install", "x"}, yes},
        {Producer::pip, {"python3", "-m", "venv", "x"}, no},
        {Producer::pip, {"python3", "-m"}, missing},
        {Producer::pip, {"python3", "-c", "code"}, no},
        {Producer::pip, {"python3", "-ccode"}, no},
        {Producer::pip, {"python3", "-c"}, missing},
        {Producer::pip, {"/usr/bin/python3.11", "-u", "-W", "ignore", "/usr/bin/pip", "list"}, yes},
        {Producer::pip, {"Python3.11", "-X=dev", "pip3"}, yes},
        {Producer::pip, {"python3", "-e", "pip"}, unsupported},
        {Producer::pip, {"python3", "manage.py"}, no},
        {Producer::homebrew, {"/bin/bash", "-e", "/opt/homebrew/Library/Homebrew/brew.sh", "update"}, yes},
        {Producer::homebrew, {"sh", "-c", "a command"}, no},
        {Producer::homebrew, {"sh", "-ec", "brew"}, no},
        {Producer::homebrew, {"sh", "-c"}, missing},
        {Producer::homebrew, {"sh", "-s", "brew"}, no},
        {Producer::homebrew, {"bash", "-o"}, missing},
        {Producer::homebrew, {"bash", "-o", "pipefail", "--norc", "/usr/local/bin/brew"}, yes},
        {Producer::homebrew, {"bash", "-q", "brew"}, unsupported},
        {Producer::homebrew, {"bash", "-"}, unsupported},
        {Producer::homebrew, {"bash", "--", "brew.sh"}, yes},
        {Producer::homebrew, {"bash", "--"}, no},
        {Producer::homebrew, {"bash", "--login"}, no},
        {Producer::homebrew, {"bash"}, no},
        {Producer::homebrew, {"bash", "script.sh", "brew"}, no},
        {Producer::homebrew, {"ruby", "-W0", "/opt/homebrew/Library/Homebrew/brew.rb", "install"}, yes},
        {Producer::homebrew, {"ruby", "-I", "lib", "brew.rb"}, yes},
        {Producer::homebrew, {"ruby", "-e", "puts 1"}, no},
        {Producer::homebrew, {"ruby", "app.rb"}, no},
        {Producer::gradle,
         {"java", "-Xmx2g", "-cp", "a class path", "org.gradle.launcher.daemon.bootstrap.GradleDaemon",
          "8.5"},
         yes},
        {Producer::gradle, {"java", "-jar", "/x/gradle-launcher-8.5.jar"}, yes},
        {Producer::gradle, {"java", "-jar", "app.jar"}, no},
        {Producer::gradle, {"java", "-jar"}, missing},
        {Producer::gradle, {"java", "com.example.Main"}, no},
        {Producer::gradle, {"java", "@args.txt"}, unsupported},
        {Producer::gradle, {"java", "-javaagent:"}, missing},
        {Producer::gradle, {"java", "-javaagent:/a.jar", "-ea", "org.gradle.wrapper.GradleWrapperMain"}, yes},
        {Producer::gradle,
         {"java", "--add-opens", "java.base/java.lang=ALL-UNNAMED", "org.gradle.launcher.GradleMain"},
         yes},
        {Producer::gradle, {"java", "--add-opens", "-x"}, missing},
        {Producer::gradle, {"java", "--add-exports=", "x"}, missing},
        {Producer::gradle,
         {"java", "--add-exports=a=b", "-XX:+UseG1GC", "-Dx=y", "org.gradle.launcher.GradleMain"},
         yes},
        {Producer::gradle, {"java", "-verbose"}, unsupported},
        {Producer::gradle, {"java", "-server"}, no},
        {Producer::go, {"node", "go"}, no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        SCOPED_TRACE(static_cast<int>(c.producer));
        EXPECT_EQ(walk(c.arguments, c.producer), c.expected);
    }
}

// An argument reader over fixed answers that records which pids were asked.
struct FakeReader {
    // Holds functions instead of plain vectors, so that an answer can also be a throw.
    std::map<std::int32_t, std::function<Args()>> answers;
    // Kept in call order, which lets a test check both which processes were left unread and the
    // order of the reads.
    std::vector<std::int32_t> asked;

    // The returned reader points back at this object, so the fake must outlive it; in exchange the
    // test sees the recorded pids afterwards.
    CleanupProducerObservation::ArgumentReader reader() {
        return [this](std::int32_t pid, const std::string&) {
            // Recorded before the answer is given, so a read that throws is counted too. A pid
            // without an answer makes at() throw std::out_of_range instead of yielding an empty
            // vector.
            asked.push_back(pid);
            return answers.at(pid)();
        };
    }
};

// Nothing is thrown until the returned function is called. The explicit return type is needed
// because the body has no return statement and would otherwise be deduced as void, which
// std::function<Args()> does not accept.
std::function<Args()> throwing(CleanupArgumentReadError::Kind kind) {
    return [kind]() -> Args {
        throw CleanupArgumentReadError(kind);
    };
}

// The order of strength is active, then unknown, then inactive: one proven process outweighs a
// failed read of another, and a failed read outweighs a clear "no".
TEST(ProducerVerdict, CombinesNamesAndArgumentReads) {
    const auto unknown = CleanupProbeState::unknown("Проверка процессов сборки недоступна");
    using Kind = CleanupArgumentReadError::Kind;
    {
        // The name "gradle" settles the verdict, so java is not read although it could host
        // Gradle. The fake has no answers, and the empty record confirms that nobody asked.
        FakeReader fake;
        EXPECT_EQ(
            CleanupProducerObservation::state({{5, "gradle"}, {6, "java"}}, Producer::gradle, fake.reader()),
            CleanupProbeState::active());
        EXPECT_TRUE(fake.asked.empty());
    }
    {
        // A process that has exited no longer runs the tool, so this one failure counts as a "no"
        // and not as a doubt.
        FakeReader fake{{{5, throwing(Kind::processExited)}}, {}};
        EXPECT_EQ(CleanupProducerObservation::state({{5, "java"}}, Producer::gradle, fake.reader()),
                  CleanupProbeState::inactive());
    }
    // These failures do not show that the process is gone, so it may still be running the tool and
    // the verdict has to stay open.
    for (const Kind kind : {Kind::identityUnavailable, Kind::executableChanged, Kind::argumentsUnavailable}) {
        SCOPED_TRACE(rawValue(kind));
        FakeReader fake{{{5, throwing(kind)}}, {}};
        EXPECT_EQ(CleanupProducerObservation::state({{5, "java"}}, Producer::gradle, fake.reader()), unknown);
    }
    {
        // A vector that starts with ruby does not fit a process listed as java. The two sources
        // contradict each other, and the result is a doubt instead of inactive.
        FakeReader fake{{{5,
                          [] {
                              return Args{"/usr/bin/ruby", "x"};
                          }}},
                        {}};
        EXPECT_EQ(CleanupProducerObservation::state({{5, "java"}}, Producer::gradle, fake.reader()), unknown);
    }
    {
        // The argument walk alone calls an empty vector a "no". Here it is a doubt, since there is
        // no element 0 to hold against the listed name.
        FakeReader fake{{{5,
                          [] {
                              return Args{};
                          }}},
                        {}};
        EXPECT_EQ(CleanupProducerObservation::state({{5, "java"}}, Producer::gradle, fake.reader()), unknown);
    }
    {
        // The walk refuses the "@args" word by throwing, and state turns that refusal into unknown
        // instead of letting it out.
        FakeReader fake{{{5,
                          [] {
                              return Args{"java", "@args"};
                          }}},
                        {}};
        EXPECT_EQ(CleanupProducerObservation::state({{5, "java"}}, Producer::gradle, fake.reader()), unknown);
    }
    {
        // Pid 5 is read first although 9 is listed first, and its read fails. The reading goes on
        // regardless, and the daemon found in pid 9 makes the verdict active.
        FakeReader fake{{{9,
                          [] {
                              return Args{"java", "org.gradle.launcher.daemon.bootstrap.GradleDaemon"};
                          }},
                         {5, throwing(Kind::identityUnavailable)}},
                        {}};
        EXPECT_EQ(
            CleanupProducerObservation::state({{9, "java"}, {5, "java"}}, Producer::gradle, fake.reader()),
            CleanupProbeState::active());
        EXPECT_EQ(fake.asked, (std::vector<std::int32_t>{5, 9}));
    }
    {
        // Only pid 3 has an answer: bash is not an interpreter for Gradle, so pid 4 is dismissed
        // by its name and must not be read.
        FakeReader fake{{{3,
                          [] {
                              return Args{"/usr/bin/java", "com.example.Main"};
                          }}},
                        {}};
        EXPECT_EQ(
            CleanupProducerObservation::state({{3, "java"}, {4, "bash"}}, Producer::gradle, fake.reader()),
            CleanupProbeState::inactive());
        EXPECT_EQ(fake.asked, (std::vector<std::int32_t>{3}));
    }
    {
        // With no processes at all the verdict is inactive, not unknown, which is why a failed
        // listing must not reach this point as an empty table.
        FakeReader fake;
        EXPECT_EQ(CleanupProducerObservation::state({}, Producer::npm, fake.reader()),
                  CleanupProbeState::inactive());
    }
}

// The texts must match the enumerators letter for letter: a capital first letter is enough to get
// no value back.
TEST(ArgumentErrors, RawValuesAreTheCaseNames) {
    EXPECT_EQ(fromRawValue<CleanupArgumentReadError::Kind>("invocationMismatch"),
              CleanupArgumentReadError::Kind::invocationMismatch);
    EXPECT_EQ(fromRawValue<CleanupArgumentReadError::Kind>("processExited"),
              CleanupArgumentReadError::Kind::processExited);
    EXPECT_EQ(fromRawValue<CleanupArgumentReadError::Kind>("ProcessExited"), std::nullopt);
    EXPECT_EQ(rawValue(CleanupArgumentClassificationError::Kind::missingOperand), "missingOperand");
    EXPECT_EQ(CleanupArgumentClassificationError::missingOperand(),
              CleanupArgumentClassificationError::missingOperand());
    EXPECT_FALSE(CleanupArgumentReadError(CleanupArgumentReadError::Kind::processExited) ==
                 CleanupArgumentReadError(CleanupArgumentReadError::Kind::executableChanged));
}

} // namespace
} // namespace sorvel::cleanup_probe_parsing_test
