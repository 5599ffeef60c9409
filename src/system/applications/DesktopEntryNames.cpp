#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <core/model/UnicodeText.hpp>
#include <system/applications/DesktopEntryNames.hpp>
#include <system/applications/TextLines.hpp>

namespace sorvel {

namespace {

constexpr std::string_view desktopEntryGroup = "Desktop Entry";

std::string_view trimmedDesktopText(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The escapes of the format's string values; any other backslash stays for the
// Exec line's own quoting.
std::string unescapedDesktopValue(std::string_view value) {
    std::string text;
    text.reserve(value.size());
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] != '\\' || index + 1 == value.size()) {
            // Up to the next backslash at once.
            const std::size_t runEnd = std::min(value.find('\\', index + 1), value.size());
            text.append(value.substr(index, runEnd - index));
            index = runEnd - 1;
            continue;
        }
        switch (const char next = value[++index]) {
        case 's':
            text.push_back(' ');
            break;
        case 'n':
            text.push_back('\n');
            break;
        case 't':
            text.push_back('\t');
            break;
        case 'r':
            text.push_back('\r');
            break;
        case '\\':
            text.push_back('\\');
            break;
        default:
            text.push_back('\\');
            text.push_back(next);
            break;
        }
    }
    return text;
}

// What an Exec line's quote that is never closed does.
enum class UnclosedQuote { refuses, runsToTheEnd };

// The arguments of an Exec line: split at blanks, a double-quoted argument kept whole
// with \", \`, \$ and \\ inside it; none for an unbalanced quote that refuses.
std::optional<std::vector<std::string>> execArguments(std::string_view line,
                                                      UnclosedQuote unclosed = UnclosedQuote::refuses) {
    std::vector<std::string> arguments;
    std::size_t index = 0;
    while (index < line.size()) {
        if (line[index] == ' ' || line[index] == '\t' || line[index] == '\n') {
            ++index;
            continue;
        }
        std::string argument;
        while (index < line.size() && line[index] != ' ' && line[index] != '\t' && line[index] != '\n') {
            const char c = line[index++];
            if (c == '\\' && index < line.size()) {
                argument.push_back(line[index++]);
            } else if (c == '"') {
                bool closed = false;
                while (index < line.size()) {
                    const char quoted = line[index++];
                    if (quoted == '"') {
                        closed = true;
                        break;
                    }
                    if (quoted == '\\' && index < line.size() &&
                        std::string_view("\"`$\\").find(line[index]) != std::string_view::npos) {
                        argument.push_back(line[index++]);
                    } else {
                        argument.push_back(quoted);
                    }
                }
                if (!closed && unclosed == UnclosedQuote::refuses) {
                    return std::nullopt;
                }
            } else {
                // The plain run up to the next blank, quote or backslash, at once.
                const std::size_t runEnd = std::min(line.find_first_of(" \t\n\\\"", index), line.size());
                argument.push_back(c);
                argument.append(line.substr(index, runEnd - index));
                index = runEnd;
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string_view fileNameOf(std::string_view path) {
    return path.substr(path.rfind('/') + 1);
}

// The characters a split of env's -S text may read, over all of them: a text split
// again inside another (-S-S-S…) reads its characters once more each time, so an
// Exec line built so would take time in the square of its length.
std::size_t splitAllowance(std::size_t execSize) {
    return 4 * execSize + 64;
}

// Takes env's options and assignments off `pending` (the next argument last), up to
// its program; `-S "a b"` puts its text's arguments back in their place. False when
// the splits read more than their allowance.
bool pastEnvironment(std::vector<std::string>& pending, std::size_t& allowance) {
    while (!pending.empty()) {
        std::string argument = std::move(pending.back());
        pending.pop_back();
        if (argument == "--") {
            return true;
        }
        if (argument == "-S" || argument == "--split-string" || argument.starts_with("--split-string=") ||
            (argument.starts_with("-S") && argument.size() > 2)) {
            std::string text;
            if (argument == "-S" || argument == "--split-string") {
                if (pending.empty()) {
                    return true;
                }
                text = std::move(pending.back());
                pending.pop_back();
            } else {
                text = argument.substr(argument.starts_with("-S") ? 2 : argument.find('=') + 1);
            }
            if (text.size() > allowance) {
                return false;
            }
            allowance -= text.size();
            if (text.find_first_of(" \t\n\\\"") == std::string::npos) {
                // One word splits into itself.
                if (!text.empty()) {
                    pending.push_back(std::move(text));
                }
                continue;
            }
            std::vector<std::string> split = execArguments(text).value_or(std::vector<std::string>{});
            pending.insert(pending.end(), std::make_move_iterator(split.rbegin()),
                           std::make_move_iterator(split.rend()));
            continue;
        }
        if (argument == "-u" || argument == "--unset" || argument == "-C" || argument == "--chdir") {
            if (!pending.empty()) {
                pending.pop_back();
            }
        } else if (!argument.starts_with('-') && argument.find('=') == std::string::npos) {
            pending.push_back(std::move(argument));
            return true;
        }
    }
    return true;
}

// A field code (%F) or a unit's specifier (%h) alone: one that begins a path
// ("%h/bin/signal") leaves the path's file name to name.
bool isFieldCode(std::string_view word) {
    return word.starts_with('%') && word.size() <= 2;
}

// What can name a program: no field code (%F) where the program should be.
bool isProgramWord(std::string_view word) {
    return !word.empty() && !isFieldCode(word);
}

// The long options of `flatpak run` that take a value, each between blanks: its own,
// those of the sandbox it sets up and the installation's. None of its short options
// takes one.
constexpr std::string_view flatpakValueOptions =
    " --arch --command --cwd --branch --runtime --runtime-version --commit --runtime-commit --parent-pid"
    " --instance-id-fd --app-path --usr-path --installation --share --unshare --socket --nosocket"
    " --socket-if --device --nodevice --device-if --allow --disallow --filesystem --nofilesystem --env"
    " --env-fd --unset-env --own-name --talk-name --no-talk-name --system-own-name --system-talk-name"
    " --system-no-talk-name --a11y-own-name --add-policy --remove-policy --usb --nousb --usb-list"
    " --usb-list-file --persist ";

bool takesFlatpakValue(std::string_view option) {
    return option.starts_with("--") && option.find_first_of(" =") == std::string_view::npos &&
           flatpakValueOptions.find(" " + std::string(option) + " ") != std::string_view::npos;
}

// The application of `flatpak run`'s arguments (`pending`, the next one last): the first
// word past the options and their values, a value joined by "=" or standing as the next
// word. Flatpak takes the first word that does not start with "-" for the application
// whatever it follows, so it reads "--command chat org.x.Y" as the application "chat"
// (and then refuses the line, "--command" wanting its value): that word comes too.
std::vector<std::string> flatpakApplications(const std::vector<std::string>& pending) {
    std::optional<std::string> flatpaksWord;
    std::optional<std::string> named;
    bool valueNext = false;
    for (auto word = pending.rbegin(); word != pending.rend() && !named; ++word) {
        if (!flatpaksWord && !word->starts_with('-')) {
            flatpaksWord = *word;
        }
        if (valueNext) {
            valueNext = false;
        } else if (word->starts_with('-')) {
            valueNext = takesFlatpakValue(*word);
        } else {
            named = *word;
        }
    }
    std::vector<std::string> applications;
    if (named && isProgramWord(*named)) {
        applications.push_back(*named);
    }
    if (flatpaksWord && flatpaksWord != named && isProgramWord(*flatpaksWord)) {
        applications.push_back(*flatpaksWord);
    }
    return applications;
}

// Whether the word sets a variable for the program (NAME=value), as env and the
// shell read it.
bool isAssignment(std::string_view word) {
    const std::size_t equals = word.find('=');
    if (equals == 0 || equals == std::string_view::npos) {
        return false;
    }
    const auto isNameCharacter = [](char c) {
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    return !(word[0] >= '0' && word[0] <= '9') &&
           std::ranges::all_of(word.substr(0, equals), isNameCharacter);
}

// A cluster of short options that holds "c" ("-c", "-lc", "-ce"): a shell takes its
// first word that is no option for a command line.
bool isCommandOption(std::string_view word) {
    return word.size() > 1 && word.starts_with('-') && word[1] != '-' &&
           word.find('c') != std::string_view::npos && std::ranges::all_of(word.substr(1), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
           });
}

// A quote left at a word's end by a reading that did not take it for one (the
// format's reading of "sh -c 'exec code'" leaves 'exec and code'): never part of a name.
std::string_view withoutQuotes(std::string_view word) {
    const std::size_t first = word.find_first_not_of("'\"");
    if (first == std::string_view::npos) {
        return {};
    }
    return word.substr(first, word.find_last_not_of("'\"") - first + 1);
}

} // namespace

void addFileNames(std::string_view word, ExecNames& names) {
    word = withoutQuotes(word);
    while (word.size() > 1 && word.ends_with('/')) {
        word.remove_suffix(1);
    }
    const std::string_view file = fileNameOf(word);
    const std::size_t backslash = file.rfind('\\');
    for (std::string_view name :
         {file, backslash == std::string_view::npos ? std::string_view() : file.substr(backslash + 1)}) {
        name = withoutQuotes(name);
        if (name.empty() || name == "/") {
            continue;
        }
        names.names.emplace_back(name);
        names.fileNames.emplace_back(name);
        if (const std::size_t dot = name.rfind('.'); dot != 0 && dot != std::string_view::npos) {
            names.names.emplace_back(name.substr(0, dot));
        }
    }
}

namespace {

// The characters a shell command line needs more than one look for; a text without
// them is one word.
constexpr std::string_view shellSpecials = " \t\n;&|<>()'\"\\`$";

// The names of the words on `pending` (the next one last), each word read as
// execNames says; the splits a shell's -c and env's -S ask for put their words back
// in their place, charged to `allowance`. False when that ran out.
bool addExecNames(std::vector<std::string>& pending, std::size_t& allowance, ExecNames& names) {
    // The next word that is no option is a command line (after -c), or a line of words
    // (after env's -S or --split-string).
    bool commandNext = false;
    bool splitNext = false;
    const auto split = [&](std::string_view text) {
        if (text.size() > allowance) {
            return false;
        }
        allowance -= text.size();
        if (text.find_first_of(shellSpecials) == std::string_view::npos) {
            if (!text.empty()) {
                pending.emplace_back(text);
            }
            return true;
        }
        std::vector<std::string> words = shellWords(text);
        pending.insert(pending.end(), std::make_move_iterator(words.rbegin()),
                       std::make_move_iterator(words.rend()));
        return true;
    };
    while (!pending.empty()) {
        const std::string word = std::move(pending.back());
        pending.pop_back();
        if (std::exchange(splitNext, false)) {
            if (!split(word)) {
                return false;
            }
            continue;
        }
        if (word.starts_with("--")) {
            // A long option's value may name the program it runs (--command=chat), its
            // window class (--class=Signal) or its folder (--user-data-dir=…).
            const std::size_t equals = word.find('=');
            if (equals != std::string::npos) {
                addFileNames(std::string_view(word).substr(equals + 1), names);
            }
            if (word == "--split-string") {
                splitNext = true;
            } else if (word.starts_with("--split-string=") && !split(word.substr(equals + 1))) {
                return false;
            }
            continue;
        }
        if (word.starts_with('-')) {
            if (word == "-S") {
                splitNext = true;
            } else if (word.starts_with("-S")) {
                if (!split(word.substr(2))) {
                    return false;
                }
            } else if (isCommandOption(word)) {
                commandNext = true;
            }
            continue;
        }
        if (isFieldCode(word)) {
            continue;
        }
        if (!isAssignment(word)) {
            addFileNames(word, names);
        }
        // A command line is read whatever its first word is ("A=1 exec signal").
        if (std::exchange(commandNext, false) && !split(word)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::string> execWordPrograms(std::vector<std::string> words, std::size_t textSize) {
    // The arguments still to read, the next one last: env's splits put theirs back
    // without moving the rest.
    std::vector<std::string> pending(std::make_move_iterator(words.rbegin()),
                                     std::make_move_iterator(words.rend()));
    std::size_t allowance = splitAllowance(textSize);
    while (!pending.empty()) {
        std::string argument = std::move(pending.back());
        pending.pop_back();
        const std::string_view program = fileNameOf(argument);
        if (program == "env") {
            if (!pastEnvironment(pending, allowance)) {
                return {};
            }
            continue;
        }
        if (program == "flatpak" && !pending.empty() && pending.back() == "run") {
            pending.pop_back();
            return flatpakApplications(pending);
        }
        if (!isProgramWord(argument)) {
            return {};
        }
        return {std::move(argument)};
    }
    return {};
}

std::vector<std::string> execPrograms(std::string_view exec) {
    std::optional<std::vector<std::string>> parsed = execArguments(exec);
    if (!parsed) {
        return {};
    }
    return execWordPrograms(std::move(*parsed), exec.size());
}

namespace {

// The characters a shell reads otherwise than the format's quoting does: a line
// without them splits the same either way.
constexpr std::string_view shellOnlySpecials = ";&|<>()'\\`$";

// Reads `words` (in their order) into `names`, charged to `allowance`.
bool addWordNames(std::vector<std::string> words, std::size_t& allowance, ExecNames& names) {
    std::vector<std::string> pending(std::make_move_iterator(words.rbegin()),
                                     std::make_move_iterator(words.rend()));
    return addExecNames(pending, allowance, names);
}

} // namespace

ExecNames execWordNames(std::vector<std::string> words, std::size_t textSize) {
    std::size_t allowance = splitAllowance(textSize);
    ExecNames names;
    names.whole = addWordNames(std::move(words), allowance, names);
    return names;
}

ExecNames execNames(std::string_view exec) {
    std::size_t allowance = splitAllowance(exec.size());
    ExecNames names;
    names.whole =
        addWordNames(execArguments(exec, UnclosedQuote::runsToTheEnd).value_or(std::vector<std::string>{}),
                     allowance, names);
    // The desktops' launchers hand such a line to a shell, or split it as one would: its
    // words claim as well, within the same allowance.
    if (names.whole && exec.find_first_of(shellOnlySpecials) != std::string_view::npos) {
        names.whole = exec.size() <= allowance;
        if (names.whole) {
            allowance -= exec.size();
            names.whole = addWordNames(shellWords(exec), allowance, names);
        }
    }
    return names;
}

std::vector<std::string> onceEach(std::vector<std::string> names) {
    std::vector<std::string> once;
    // Reserved whole: the views of the set stay on the names kept.
    once.reserve(names.size());
    std::unordered_set<std::string_view> seen;
    for (std::string& name : names) {
        if (!seen.contains(name)) {
            seen.insert(once.emplace_back(std::move(name)));
        }
    }
    return once;
}

std::vector<std::string> shellWords(std::string_view line) {
    // Where the character stands: a substitution is read as a line of its own, and
    // ends the double-quoted text it stands in for a while.
    enum class Context { unquoted, doubleQuoted, substitution, backquoted };
    std::vector<Context> contexts{Context::unquoted};
    std::vector<std::string> words;
    std::string word;
    const auto endWord = [&] {
        if (!word.empty()) {
            words.push_back(std::move(word));
            word.clear();
        }
    };
    for (std::size_t index = 0; index < line.size(); ++index) {
        const char c = line[index];
        const bool hasNext = index + 1 < line.size();
        const char next = hasNext ? line[index + 1] : ' ';
        const Context context = contexts.back();
        if (context == Context::doubleQuoted) {
            if (c == '"') {
                contexts.pop_back();
            } else if (c == '\\' && hasNext &&
                       std::string_view("$`\"\\\n").find(next) != std::string_view::npos) {
                if (next != '\n') {
                    word.push_back(next);
                }
                ++index;
            } else if (c == '$' && next == '(') {
                endWord();
                contexts.push_back(Context::substitution);
                ++index;
            } else if (c == '`') {
                endWord();
                contexts.push_back(Context::backquoted);
            } else {
                word.push_back(c);
            }
            continue;
        }
        switch (c) {
        case ' ':
        case '\t':
        case '\n':
        case ';':
        case '&':
        case '|':
        case '<':
        case '>':
            endWord();
            break;
        case '(':
            endWord();
            contexts.push_back(Context::substitution);
            break;
        case ')':
            endWord();
            if (context == Context::substitution) {
                contexts.pop_back();
            }
            break;
        case '`':
            endWord();
            if (context == Context::backquoted) {
                contexts.pop_back();
            } else {
                contexts.push_back(Context::backquoted);
            }
            break;
        case '$':
            if (next == '(') {
                endWord();
                contexts.push_back(Context::substitution);
                ++index;
            } else {
                word.push_back(c);
            }
            break;
        case '\\':
            // A backslash before a line's end joins the lines.
            if (hasNext && next != '\n') {
                word.push_back(next);
            }
            index += hasNext ? 1 : 0;
            break;
        case '\'': {
            const std::size_t close = std::min(line.find('\'', index + 1), line.size());
            word.append(line.substr(index + 1, close - index - 1));
            index = close;
            break;
        }
        case '"':
            contexts.push_back(Context::doubleQuoted);
            break;
        default:
            word.push_back(c);
            break;
        }
    }
    endWord();
    return words;
}

namespace {

// The keys that give the title and the names, as their lines are read.
class DesktopEntryReading {
public:
    void group(std::string_view line) {
        const std::string_view name = line.substr(1, line.size() - (line.ends_with(']') ? 2 : 1));
        m_inEntryGroup = line.ends_with(']') && name == desktopEntryGroup;
        m_inActionGroup = line.ends_with(']') && name.starts_with("Desktop Action ");
        m_sawEntryGroup = m_sawEntryGroup || m_inEntryGroup;
    }

    void key(std::string_view key, std::string_view rawValue) {
        if (!m_inEntryGroup && !(m_inActionGroup && key == "Exec")) {
            return;
        }
        const bool isName = key == "Name" || (key.starts_with("Name[") && key.ends_with(']'));
        if (!isName && key != "StartupWMClass" && key != "TryExec" && key != "Icon" && key != "Exec") {
            return;
        }
        std::string value = unescapedDesktopValue(rawValue);
        if (value.empty()) {
            return;
        }
        ExecNames names;
        if (isName || key == "StartupWMClass") {
            names.names.push_back(value);
        } else if (key == "Exec") {
            names = execNames(value);
            m_names.whole = m_names.whole && names.whole;
        } else {
            addFileNames(value, names);
        }
        add(std::move(names));
        if (!m_inEntryGroup) {
            return;
        }
        if (key == "Exec" && !m_exec) {
            m_exec = std::move(value);
        } else if (isName) {
            title(key, std::move(value));
        }
    }

    std::optional<DesktopEntryNames> take() && {
        if (!m_sawEntryGroup) {
            return std::nullopt;
        }
        m_names.name = m_plainName     ? std::move(m_plainName)
                       : m_russianName ? std::move(m_russianName)
                                       : std::move(m_anyName);
        if (m_exec) {
            m_names.programs = execPrograms(*m_exec);
            // What it runs names it however it is written (an Exec line of "-x" alone).
            ExecNames names;
            for (const std::string& program : m_names.programs) {
                addFileNames(program, names);
            }
            add(std::move(names));
        }
        return std::move(m_names);
    }

private:
    void add(ExecNames names) {
        for (std::string& name : names.names) {
            if (m_seen.insert(name).second) {
                m_names.names.push_back(std::move(name));
            }
        }
        for (std::string& name : names.fileNames) {
            if (m_seenFiles.insert(name).second) {
                m_names.fileNames.push_back(std::move(name));
            }
        }
    }

    void title(std::string_view key, std::string value) {
        if (key == "Name") {
            if (!m_plainName) {
                m_plainName = std::move(value);
            }
            return;
        }
        const std::string_view locale = key.substr(5, key.size() - 6);
        const bool russian =
            locale.starts_with("ru") &&
            (locale.size() == 2 || std::string_view("_@.").find(locale[2]) != std::string_view::npos);
        if (russian && !m_russianName) {
            m_russianName = value;
        }
        if (!m_anyName) {
            m_anyName = std::move(value);
        }
    }

    bool m_inEntryGroup = false;
    bool m_inActionGroup = false;
    bool m_sawEntryGroup = false;
    std::optional<std::string> m_plainName;
    std::optional<std::string> m_russianName;
    std::optional<std::string> m_anyName;
    std::optional<std::string> m_exec;
    std::unordered_set<std::string> m_seen;
    std::unordered_set<std::string> m_seenFiles;
    DesktopEntryNames m_names;
};

} // namespace

std::optional<DesktopEntryNames> parseDesktopEntry(std::string_view text) {
    // A byte-order mark some editors write before the first line.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    DesktopEntryReading reading;
    // Ended by "\n", "\r\n" or a lone "\r", as each kind of system wrote them.
    TextLines lines(text, "\r\n");
    while (const std::optional<std::string_view> read = lines.next()) {
        // A line in another encoding (an old translation in Latin-1) says nothing,
        // and takes nothing from the lines around it.
        if (!unicode::isValidUTF8(*read)) {
            continue;
        }
        const std::string_view line = trimmedDesktopText(*read);
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        if (line.starts_with('[')) {
            reading.group(line);
            continue;
        }
        if (const std::size_t equals = line.find('='); equals != std::string_view::npos) {
            reading.key(trimmedDesktopText(line.substr(0, equals)),
                        trimmedDesktopText(line.substr(equals + 1)));
        }
    }
    return std::move(reading).take();
}

} // namespace sorvel
