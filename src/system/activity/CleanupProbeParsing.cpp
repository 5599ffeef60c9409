/*
 * Decides whether a cache producer's build tools are running, starting from the text of a process
 * listing. inventory turns that text into a pid-ordered table through parseLine, and
 * CleanupProducerObservation::state goes over the table, first by name alone, then by reading the
 * arguments of interpreters. argumentsBlock sends each argument vector to the walk that fits its
 * interpreter: corepack, shell, java, or the option walk shared by node, python and ruby. A walk
 * answers true for a tool and false for something else, and throws when the command line cannot be
 * judged, so that doubt is never reported as "not running". Nothing is kept between calls.
 */
#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <span>

#include <core/model/UnicodeScalars.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/FileReadError.hpp>
#include <system/activity/CleanupProbeParsing.hpp>
#include <system/activity/RunningApplications.hpp>

namespace sorvel {

namespace {

using Names = std::initializer_list<std::string_view>;
using ProbeArguments = std::span<const std::string>;
using Classification = CleanupArgumentClassificationError;

// Whole-text, case-sensitive comparison: "npm" in a list does not match "npm-cli.js" or "NPM".
// This overload serves the lists written in braces at the call.
bool isProbeNameOneOf(std::string_view text, Names names) {
    return std::ranges::find(names, text) != names.end();
}
// Serves the constexpr option tables, which valueOptions and flagOptions hand out as spans.
bool isProbeNameOneOf(std::string_view text, std::span<const std::string_view> names) {
    return std::ranges::find(names, text) != names.end();
}

// ---- The listing ----

[[noreturn]] void corruptProbeInput() {
    // Every defect of a listing ends in this one error, so a caller cannot tell a bad line from a
    // failed command. Since the function does not return, parseLine may dereference its optionals
    // right after the checks.
    throw platform::FileReadError::corruptFile();
}

// Base-10 signed 32-bit, as the pid column prints it; an optional sign, digits
// only, nothing else.
std::optional<std::int32_t> parsePid(std::string_view text) {
    // std::from_chars accepts a leading "-" but no "+", so the plus is removed by hand. What
    // follows must then not be a minus, or "+-5" would be read as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    std::int32_t value = 0;
    const auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The comparison of `last` with the end rejects trailing text: "12x" parses as 12 but stops
    // one character early. A value outside 32 bits arrives as an error code and is refused as
    // well.
    if (text.empty() || error != std::errc() || last != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Splits one line at the first whitespace after the pid; the rest of the line, inner spaces
// included, is the name. "  42  npm install" gives 42 and "npm install", which keeps the "npm "
// prefix that executableBlocks looks for. The work is done on scalars, so that whitespace and
// control tests see whole characters and not bytes.
std::pair<std::int32_t, std::string> parseLine(std::string_view line, bool executableNames) {
    const auto scalars = unicode::scalars(line);
    if (!scalars) {
        corruptProbeInput();
    }
    const std::u32string_view text = *scalars;
    const auto fieldStart = std::ranges::find_if_not(text, unicode::isWhitespace) - text.begin();
    const auto fieldEnd =
        std::find_if(text.begin() + fieldStart, text.end(), unicode::isWhitespace) - text.begin();
    // At least one character must follow the separator. "12" has fieldEnd 2, and 3 >= 2 fails; "12
    // " fails as 3 >= 3; "12 a" passes as 3 < 4. A blank line puts both positions at the end and
    // fails here too, so the substr calls below stay in range.
    if (static_cast<std::size_t>(fieldEnd) + 1 >= text.size()) {
        corruptProbeInput();
    }
    const std::u32string_view pidField = text.substr(fieldStart, fieldEnd - fieldStart);
    std::u32string_view name = text.substr(fieldEnd + 1);

    // Zero and negative pids are refused along with unreadable ones, which upholds the table's
    // promise that a pid is at least 1.
    const auto pid = parsePid(unicode::encoded(pidField));
    if (!pid || *pid < 1) {
        corruptProbeInput();
    }
    const auto nameStart = std::ranges::find_if_not(name, unicode::isBlank) - name.begin();
    name.remove_prefix(nameStart);
    while (!name.empty() && unicode::isBlank(name.back())) {
        name.remove_suffix(1);
    }
    // A name made of padding alone is empty after the trimming. Control characters inside a name
    // fail the listing instead of being dropped, since an altered name could miss its match.
    if (name.empty() || std::ranges::any_of(name, unicode::isControl)) {
        corruptProbeInput();
    }
    std::string bytes = unicode::encoded(name);
    if (executableNames) {
        // Accepts "node" and "/usr/bin/node"; refuses "bin/node", a relative path, and
        // "/usr/bin/", which names no executable.
        if (bytes.ends_with('/') || (!bytes.starts_with('/') && bytes.contains('/'))) {
            corruptProbeInput();
        }
    }
    return {*pid, std::move(bytes)};
}

// ---- Names ----

bool numericOnly(std::string_view text) {
    const auto scalars = unicode::scalars(text);
    return scalars && std::ranges::all_of(*scalars, unicode::isNumeric);
}

// Compares in lower case, so "Python" counts as an interpreter too; the other interpreter names
// are matched by exact case in needsArguments.
bool isPythonName(std::string_view name) {
    const std::string lowered = unicode::lowercased(name);
    if (lowered == "python" || lowered == "python3") {
        return true;
    }
    constexpr std::string_view versioned = "python3.";
    // "python3.12" passes because "12" is numeric. The length test keeps out a bare "python3.",
    // since all_of is true for an empty range.
    return lowered.starts_with(versioned) && lowered.size() > versioned.size() &&
           numericOnly(std::string_view(lowered).substr(versioned.size()));
}

// ---- The walks ----

enum class Family { node, python, ruby };

// `rest` starts after the corepack program or script itself. "pnpm install" gives true, "enable"
// false, and help or version requests false because they run no package manager. Another leading
// option throws, as the word that follows it might be its value.
bool corepackBlocks(ProbeArguments rest) {
    if (rest.empty()) {
        return false;
    }
    const std::string& first = rest.front();
    if (isProbeNameOneOf(first, {"--help", "-h", "--version", "-v"})) {
        return false;
    }
    if (first.starts_with('-')) {
        throw Classification::unsupportedOption();
    }
    return isProbeNameOneOf(first, {"pnpm", "pnpx"});
}

// Finds the script a shell was started with and tests its last path component, so "bash -x
// /opt/homebrew/bin/brew update" gives true: "-x" is skipped and the path is the operand. Expects
// the whole vector, element 0 included, and copes with a vector that holds nothing else.
bool shellBlocks(ProbeArguments arguments) {
    if (arguments.size() < 2) {
        return false;
    }
    // The short options that may be clustered, as in "-lx". The letter "o" is left out because it
    // takes an operand: "-o pipefail" is handled as two elements above, while "-eo" throws as
    // unsupported.
    constexpr std::string_view letters = "lisxveufnch";
    bool readsStandardInput = false;
    for (std::size_t index = 1; index < arguments.size(); ++index) {
        const std::string& element = arguments[index];
        std::string_view operand;
        if (element == "--") {
            if (index + 1 >= arguments.size()) {
                return false;
            }
            operand = arguments[index + 1];
        } else if (isProbeNameOneOf(element, {"--noprofile", "--norc", "--login", "--posix"})) {
            // Long options are tested before the branch for a leading "-", whose letter check
            // would refuse them.
            continue;
        } else if (isProbeNameOneOf(element, {"-o", "-O", "+o", "+O"})) {
            if (index + 1 >= arguments.size()) {
                throw Classification::missingOperand();
            }
            ++index;
            continue;
        } else if (element.starts_with('-') || element.starts_with('+')) {
            const std::string_view options = std::string_view(element).substr(1);
            if (options.empty() || options.find_first_not_of(letters) != std::string_view::npos) {
                throw Classification::unsupportedOption();
            }
            // With "c" in the cluster the next element is command text, not a script path, so
            // "bash -lc 'make all'" gives false. The text itself is not examined.
            if (options.contains('c')) {
                if (index + 1 < arguments.size()) {
                    return false;
                }
                throw Classification::missingOperand();
            }
            if (options.contains('s')) {
                readsStandardInput = true;
            }
            continue;
        } else {
            operand = element;
        }
        // After "-s" the shell reads its commands from standard input, and a following word is a
        // positional parameter, so a parameter named "brew" must not count as the script.
        if (readsStandardInput) {
            return false;
        }
        return isProbeNameOneOf(CleanupProbeParsing::lastPathComponent(operand), {"brew", "brew.sh"});
    }
    return false;
}

// Judges the script an interpreter runs, by its last path component; `rest` begins at that script.
bool scriptBlocks(ProbeArguments rest, CleanupCacheProducer producer) {
    if (rest.empty()) {
        return false;
    }
    const std::string_view script = CleanupProbeParsing::lastPathComponent(rest.front());
    if (producer == CleanupCacheProducer::pnpm) {
        // Corepack run through node is followed one step further: for "corepack.js pnpm install"
        // the script is dropped and corepackBlocks sees "pnpm install", which gives true.
        if (isProbeNameOneOf(script, {"corepack.js", "corepack.cjs", "corepack"})) {
            return corepackBlocks(rest.subspan(1));
        }
        return CleanupProbeParsing::executableBlocks(script, producer);
    }
    if (CleanupProbeParsing::executableBlocks(script, producer)) {
        return true;
    }
    return producer == CleanupCacheProducer::homebrew && script == "brew.rb";
}

// Outside test mode the first operand is the script and the others are that script's own
// arguments, so only the first is judged. Under node's "--test" the operands are test files side
// by side, and one match among them is enough.
bool operandBlocks(ProbeArguments rest, CleanupCacheProducer producer, bool testMode) {
    if (testMode) {
        return std::ranges::any_of(rest, [&](const std::string& element) {
            return CleanupProbeParsing::executableBlocks(CleanupProbeParsing::lastPathComponent(element),
                                                         producer);
        });
    }
    return scriptBlocks(rest, producer);
}

using NameList = std::span<const std::string_view>;

// Options whose value is the next element, so the walk advances by two. The tables are separate
// per family because the same spelling can differ: "-I" takes a value in ruby and none in python.
// An option filed in the wrong table would make the walk take a value for the script, or skip the
// script.
constexpr std::array<std::string_view, 8> nodeValueOptions = {
    "--require",    "-r", "--import",      "--loader", "--experimental-loader",
    "--conditions", "-C", "--inspect-port"};
constexpr std::array<std::string_view, 2> pythonValueOptions = {"-W", "-X"};
constexpr std::array<std::string_view, 3> rubyValueOptions = {"-I", "-r", "--require"};

// Options that stand alone and advance the walk by one.
constexpr std::array<std::string_view, 8> nodeFlags = {
    "--no-warnings", "--trace-warnings", "--trace-deprecation",    "--enable-source-maps",
    "--inspect",     "--inspect-brk",    "--experimental-modules", "--experimental-vm-modules"};
constexpr std::array<std::string_view, 12> pythonFlags = {"-b",  "-bb", "-B", "-E", "-I", "-O",
                                                          "-OO", "-s",  "-S", "-u", "-v", "-q"};
constexpr std::array<std::string_view, 4> rubyFlags = {"-w", "-W0", "-W1", "-W2"};

// Kept apart from nodeValueOptions because optionWalk checks their values more strictly: an empty
// value, or one that looks like an option, is refused.
constexpr std::array<std::string_view, 8> nodeTestValueOptions = {
    "--test-concurrency",          "--test-name-pattern", "--test-skip-pattern", "--test-reporter",
    "--test-reporter-destination", "--test-shard",        "--test-timeout",      "--test-isolation"};

// The returned span views a constant with static storage, so it stays valid after the call. A new
// Family needs a case here and in flagOptions, as falling out of the switch is undefined
// behaviour.
NameList valueOptions(Family family) {
    switch (family) {
    case Family::node:
        return nodeValueOptions;
    case Family::python:
        return pythonValueOptions;
    case Family::ruby:
        return rubyValueOptions;
    }
    std::unreachable();
}

NameList flagOptions(Family family) {
    switch (family) {
    case Family::node:
        return nodeFlags;
    case Family::python:
        return pythonFlags;
    case Family::ruby:
        return rubyFlags;
    }
    std::unreachable();
}

// The first non-empty piece of `element` split at "=".
std::string_view optionName(std::string_view element) {
    while (element.starts_with('=')) {
        element.remove_prefix(1);
    }
    return element.substr(0, element.find('='));
}

// Steps over the interpreter's options until something settles the answer: inline code, python's
// "-m", or the first operand. For "node --require ./hook.js /x/npm-cli.js install" the index goes
// from 1 to 3, and operandBlocks gets "/x/npm-cli.js install". The special forms are tested before
// the tables, and the tables before the refusal of unknown options.
bool optionWalk(ProbeArguments arguments, CleanupCacheProducer producer, Family family) {
    bool testMode = false;
    std::size_t index = 1;
    const auto hasNext = [&] {
        return index + 1 < arguments.size();
    };
    while (index < arguments.size()) {
        const std::string_view element = arguments[index];
        if (family == Family::node && element == "--test") {
            testMode = true;
            ++index;
            continue;
        }
        // "-m" ends the python options, and the module name settles the result: "-m pip install"
        // is true, "-m venv" is false.
        if (family == Family::python && element == "-m") {
            if (!hasNext()) {
                throw Classification::missingOperand();
            }
            return arguments[index + 1] == "pip";
        }
        const bool inlineCode = family == Family::python
                                    ? element == "-c"
                                    : isProbeNameOneOf(element, {"-e", "--eval", "--print", "-p"});
        if (inlineCode) {
            if (hasNext()) {
                return false;
            }
            throw Classification::missingOperand();
        }
        // Code joined to its option, such as "-cprint(1)" or "--eval=1", leaves no script to
        // judge. An exact "-c" or "-e" was dealt with above, which is why a length above 2 is
        // required here.
        if (family == Family::python) {
            if (element.starts_with("-c") && element.size() > 2) {
                return false;
            }
        } else {
            if ((element.starts_with("-e") || element.starts_with("-p")) && !element.starts_with("--") &&
                element.size() > 2) {
                return false;
            }
            if (element.starts_with("--eval=") || element.starts_with("--print=")) {
                return false;
            }
        }
        if (element == "--") {
            return operandBlocks(arguments.subspan(index + 1), producer, testMode);
        }
        if (family == Family::node) {
            const auto equals = element.find('=');
            const std::string_view key = element.substr(0, equals);
            // With "=", the value sits in the same element: "--test-shard=1/2" advances by one,
            // and "--test-shard=" lacks its value. Without "=", the key is the whole element and
            // the value is the next one, so the walk advances by two.
            if (isProbeNameOneOf(key, nodeTestValueOptions)) {
                if (equals != std::string_view::npos) {
                    if (equals + 1 == element.size()) {
                        throw Classification::missingOperand();
                    }
                    index += 1;
                } else {
                    if (!hasNext() || arguments[index + 1].empty() || arguments[index + 1].starts_with('-')) {
                        throw Classification::missingOperand();
                    }
                    index += 2;
                }
                continue;
            }
            if (isProbeNameOneOf(element, {"--test-only", "--test-force-exit", "--test-update-snapshots"})) {
                index += 1;
                continue;
            }
        }
        if (isProbeNameOneOf(element, valueOptions(family))) {
            if (!hasNext()) {
                throw Classification::missingOperand();
            }
            index += 2;
            continue;
        }
        if (isProbeNameOneOf(element, flagOptions(family))) {
            index += 1;
            continue;
        }
        // Joined forms of the table options take a single element: "--require=./hook.js" is known
        // by "--require", and "--inspect=9229" by "--inspect". An operand that contains "=", such
        // as "a=b.js", matches neither table and goes on to the operand step.
        if (element.contains('=')) {
            const std::string_view name = optionName(element);
            if (isProbeNameOneOf(name, valueOptions(family)) || isProbeNameOneOf(name, flagOptions(family))) {
                index += 1;
                continue;
            }
        }
        // For an unknown option it is open whether the next element is its value or the script, so
        // the walk throws instead of guessing.
        if (element.starts_with('-')) {
            throw Classification::unsupportedOption();
        }
        return operandBlocks(arguments.subspan(index), producer, testMode);
    }
    return false;
}

// Looks for a Gradle main class or launcher jar behind the JVM options. The first element that is
// no option and no known Gradle class is another program's main class and gives false.
bool javaWalk(ProbeArguments arguments) {
    std::size_t index = 1;
    const auto hasNext = [&] {
        return index + 1 < arguments.size();
    };
    while (index < arguments.size()) {
        const std::string_view element = arguments[index];
        if (isProbeNameOneOf(element, {"--add-opens", "--add-exports"})) {
            if (!hasNext() || arguments[index + 1].empty() || arguments[index + 1].starts_with('-')) {
                throw Classification::missingOperand();
            }
            index += 2;
            continue;
        }
        // Cuts at the first "=", because the value holds another:
        // "--add-opens=java.base/java.lang=ALL-UNNAMED" has the key "--add-opens".
        if (const auto equals = element.find('=');
            equals != std::string_view::npos &&
            isProbeNameOneOf(element.substr(0, equals), {"--add-opens", "--add-exports"})) {
            if (equals + 1 == element.size()) {
                throw Classification::missingOperand();
            }
            index += 1;
            continue;
        }
        constexpr std::string_view agent = "-javaagent:";
        if (element.starts_with(agent)) {
            if (element.size() == agent.size()) {
                throw Classification::missingOperand();
            }
            index += 1;
            continue;
        }
        // An "@" element names a file that holds further arguments, so the real command line
        // cannot be seen from this vector.
        if (element.starts_with('@')) {
            throw Classification::unsupportedOption();
        }
        if (isProbeNameOneOf(element,
                             {"org.gradle.launcher.daemon.bootstrap.GradleDaemon",
                              "org.gradle.launcher.GradleMain", "org.gradle.wrapper.GradleWrapperMain"})) {
            return true;
        }
        // The class path is skipped together with its value, which would otherwise be taken for
        // the main class and end the walk with false.
        if (isProbeNameOneOf(element, {"-cp", "-classpath", "--class-path"})) {
            if (!hasNext()) {
                throw Classification::missingOperand();
            }
            index += 2;
            continue;
        }
        if (element == "-jar") {
            if (!hasNext()) {
                throw Classification::missingOperand();
            }
            // "-jar /x/gradle-launcher-8.5.jar" gives true; the version is left open by testing
            // the prefix alone. What follows the jar belongs to the program and is not read.
            return CleanupProbeParsing::lastPathComponent(arguments[index + 1])
                .starts_with("gradle-launcher-");
        }
        // These options carry their value in the same element, as in "-Xmx64m" or "-Dkey=value".
        if (element.starts_with("-D") || element.starts_with("-X")) {
            index += 1;
            continue;
        }
        if (isProbeNameOneOf(element, {"-server", "-client", "-ea", "-da"})) {
            index += 1;
            continue;
        }
        if (element.starts_with('-')) {
            throw Classification::unsupportedOption();
        }
        return false;
    }
    return false;
}

} // namespace

namespace CleanupProbeParsing {

// The result views the caller's text, so it must not outlive it. A path made of slashes alone
// gives "/", and an empty path stays empty.
std::string_view lastPathComponent(std::string_view path) {
    if (path.empty()) {
        return path;
    }
    const auto end = path.find_last_not_of('/');
    if (end == std::string_view::npos) {
        return "/";
    }
    path = path.substr(0, end + 1);
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

ProcessTable inventory(const WorkspaceCommandResult& result, bool executableNames) {
    const std::string_view output = result.output;
    // The required final line feed also serves the loop below: find then always meets a "\n", so
    // `end` is never npos. The three bytes are U+FFFD, the mark left where undecodable text was
    // replaced; a name containing it can no longer be trusted to match.
    if (result.status != 0 || output.empty() || !output.ends_with('\n') || output.contains("\xEF\xBF\xBD") ||
        !unicode::isValidUTF8(output)) {
        corruptProbeInput();
    }
    ProcessTable table;
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = output.find('\n', start);
        auto [pid, name] = parseLine(output.substr(start, end - start), executableNames);
        // A pid listed twice fails the listing, as emplace would silently keep the first name and
        // lose the second.
        if (!table.emplace(pid, std::move(name)).second) {
            corruptProbeInput();
        }
        start = end + 1;
    }
    return table;
}

// Names are compared by exact case. Some belong to two producers: "xcodebuild", "swiftc" and
// "swift-frontend" count for both swiftPackageManager and xcode. A new producer needs a case here,
// in needsArguments and in argumentsBlock, since each switch ends in std::unreachable.
bool executableBlocks(std::string_view name, CleanupCacheProducer producer) {
    switch (producer) {
    case CleanupCacheProducer::swiftPackageManager:
        return isProbeNameOneOf(name, {"swift", "swift-package", "swift-build", "swift-test", "swiftc",
                                       "swift-frontend", "xcodebuild"});
    case CleanupCacheProducer::npm:
        // The prefix covers a process that shows its command in its name, such as "npm install".
        // The space in it keeps "npm-check" out.
        return isProbeNameOneOf(name, {"npm", "npx", "npm-cli.js", "npx-cli.js"}) ||
               name.starts_with("npm ") || name.starts_with("npx ");
    case CleanupCacheProducer::pnpm:
        return isProbeNameOneOf(name, {"pnpm", "pnpx", "pnpm.cjs", "pnpm.js"}) || name.starts_with("pnpm ") ||
               name.starts_with("pnpx ");
    case CleanupCacheProducer::pip: {
        constexpr std::string_view versioned = "pip3.";
        return isProbeNameOneOf(name, {"pip", "pip3"}) ||
               (name.starts_with(versioned) && numericOnly(name.substr(versioned.size())));
    }
    case CleanupCacheProducer::homebrew:
        return name == "brew";
    case CleanupCacheProducer::gradle:
        return isProbeNameOneOf(name, {"gradle", "gradlew", "GradleDaemon"});
    case CleanupCacheProducer::go:
        return isProbeNameOneOf(name, {"go", "gopls"});
    case CleanupCacheProducer::xcode:
        return isProbeNameOneOf(name, {"Xcode", "xcodebuild", "XCBBuildService", "swiftc", "swift-frontend",
                                       "clang", "clang++", "xctest", "XCTRunner"});
    case CleanupCacheProducer::simulator:
        return isProbeNameOneOf(name, {"Simulator", "SimulatorTrampoline", "simctl"});
    }
    std::unreachable();
}

// A name accepted here must have a walk in argumentsBlock, and state spends an argument read on
// each process that it accepts.
bool needsArguments(std::string_view name, CleanupCacheProducer producer) {
    switch (producer) {
    case CleanupCacheProducer::npm:
        return isProbeNameOneOf(name, {"node", "nodejs"});
    case CleanupCacheProducer::pnpm:
        return isProbeNameOneOf(name, {"node", "nodejs", "corepack"});
    case CleanupCacheProducer::pip:
        return isPythonName(name);
    case CleanupCacheProducer::homebrew:
        return isProbeNameOneOf(name, {"ruby", "bash", "sh"});
    case CleanupCacheProducer::gradle:
        return name == "java";
    case CleanupCacheProducer::swiftPackageManager:
    case CleanupCacheProducer::go:
    case CleanupCacheProducer::xcode:
    case CleanupCacheProducer::simulator:
        return false;
    }
    std::unreachable();
}

bool argumentsBlock(const std::vector<std::string>& arguments, CleanupCacheProducer producer) {
    if (arguments.empty()) {
        return false;
    }
    const std::string_view name = lastPathComponent(arguments.front());
    // A tool started directly is recognised by element 0, before its arguments matter.
    if (executableBlocks(name, producer)) {
        return true;
    }
    if (!needsArguments(name, producer)) {
        return false;
    }
    const ProbeArguments all(arguments);
    // Corepack and the shells have their own grammar and must branch off before optionWalk, which
    // would read their arguments as node or ruby options. Both also handle a vector of one element
    // themselves.
    if (producer == CleanupCacheProducer::pnpm && name == "corepack") {
        return corepackBlocks(all.subspan(1));
    }
    if (producer == CleanupCacheProducer::homebrew && (name == "bash" || name == "sh")) {
        return shellBlocks(all);
    }
    // An interpreter with no arguments runs no script.
    if (arguments.size() == 1) {
        return false;
    }
    switch (producer) {
    case CleanupCacheProducer::gradle:
        return javaWalk(all);
    case CleanupCacheProducer::npm:
    case CleanupCacheProducer::pnpm:
        return optionWalk(all, producer, Family::node);
    case CleanupCacheProducer::pip:
        return optionWalk(all, producer, Family::python);
    case CleanupCacheProducer::homebrew:
        return optionWalk(all, producer, Family::ruby);
    case CleanupCacheProducer::swiftPackageManager:
    case CleanupCacheProducer::go:
    case CleanupCacheProducer::xcode:
    case CleanupCacheProducer::simulator:
        return false;
    }
    std::unreachable();
}

} // namespace CleanupProbeParsing

namespace CleanupProducerObservation {

CleanupProbeState state(const ProcessTable& names, CleanupCacheProducer producer,
                        const ArgumentReader& arguments) {
    // Names alone are tried first over the whole table: a tool found this way settles the verdict
    // without a single argument read.
    for (const auto& [pid, name] : names) {
        if (CleanupProbeParsing::executableBlocks(name, producer)) {
            return CleanupProbeState::active();
        }
    }
    bool incomplete = false;
    // A process whose executable cannot be read (non-dumpable) but whose name is
    // one that needs its arguments: the doubt names it.
    std::optional<UnverifiedProcess> unverifiable;
    for (const auto& [pid, name] : names) {
        if (!CleanupProbeParsing::needsArguments(name, producer)) {
            continue;
        }
        try {
            const std::vector<std::string> vector = arguments(pid, name);
            // The invoked program must bear the listed name; otherwise the vector may belong to
            // another program than the one listed. The error is thrown into the handler just
            // below, where it marks the verdict as incomplete.
            if (vector.empty() || CleanupProbeParsing::lastPathComponent(vector.front()) != name) {
                throw CleanupArgumentReadError(CleanupArgumentReadError::Kind::invocationMismatch);
            }
            if (CleanupProbeParsing::argumentsBlock(vector, producer)) {
                return CleanupProbeState::active();
            }
        } catch (const CleanupArgumentReadError& error) {
            // A process that ended between the listing and the read runs no tool.
            if (error.kind() == CleanupArgumentReadError::Kind::executableUnavailable) {
                // Keeps the first such process, which is the one with the lowest pid as the table
                // is ordered.
                unverifiable = unverifiable ? unverifiable : UnverifiedProcess{pid, name};
            } else if (error.kind() != CleanupArgumentReadError::Kind::processExited) {
                incomplete = true;
            }
        } catch (...) {
            // Whatever kept this process from being judged leaves the verdict open;
            // a later process may still prove the producer active.
            incomplete = true;
        }
    }
    // Reached when no process proved the producer active. A general failure comes before a named
    // process, so the text that names one is used when that was the sole kind of doubt.
    if (incomplete) {
        return CleanupProbeState::unknown("Проверка процессов сборки недоступна");
    }
    if (unverifiable) {
        return CleanupProbeState::unknown(unverifiedProcessText(*unverifiable));
    }
    return CleanupProbeState::inactive();
}

} // namespace CleanupProducerObservation

} // namespace sorvel
