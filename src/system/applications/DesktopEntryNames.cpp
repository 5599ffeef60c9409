#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <core/model/UnicodeText.hpp>
#include <system/applications/DesktopEntryNames.hpp>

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

// The arguments of an Exec line: split at blanks, a double-quoted argument kept whole
// with \", \`, \$ and \\ inside it; none for an unbalanced quote.
std::optional<std::vector<std::string>> execArguments(std::string_view line) {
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
                if (!closed) {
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

// What can name a program: no field code (%F) where the program should be.
bool isProgramWord(std::string_view word) {
    return !word.empty() && !word.starts_with('%');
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

// The lines of a desktop file: ended by "\n", "\r\n" or a lone "\r", as each kind of
// system wrote them.
class DesktopLines {
public:
    explicit DesktopLines(std::string_view text) : m_text(text) {}

    std::optional<std::string_view> next() {
        if (m_text.empty()) {
            return std::nullopt;
        }
        const std::size_t end = m_text.find_first_of("\r\n");
        const std::string_view line = m_text.substr(0, end);
        if (end == std::string_view::npos) {
            m_text = {};
        } else {
            m_text.remove_prefix(end + (m_text.substr(end).starts_with("\r\n") ? 2 : 1));
        }
        return line;
    }

private:
    std::string_view m_text;
};

} // namespace

std::vector<std::string> execPrograms(std::string_view exec) {
    std::optional<std::vector<std::string>> parsed = execArguments(exec);
    if (!parsed) {
        return {};
    }
    // The arguments still to read, the next one last: env's splits put theirs back
    // without moving the rest.
    std::vector<std::string> pending(std::make_move_iterator(parsed->rbegin()),
                                     std::make_move_iterator(parsed->rend()));
    std::size_t allowance = splitAllowance(exec.size());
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

std::optional<DesktopEntryNames> parseDesktopEntry(std::string_view text) {
    // A byte-order mark some editors write before the first line.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    DesktopEntryNames names;
    bool inEntryGroup = false;
    bool sawEntryGroup = false;
    std::optional<std::string> exec;
    DesktopLines lines(text);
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
            inEntryGroup = line == "[" + std::string(desktopEntryGroup) + "]";
            sawEntryGroup = sawEntryGroup || inEntryGroup;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inEntryGroup || equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmedDesktopText(line.substr(0, equals));
        std::optional<std::string>* field = key == "Name"             ? &names.name
                                            : key == "StartupWMClass" ? &names.windowClass
                                            : key == "Exec"           ? &exec
                                                                      : nullptr;
        if (field == nullptr || field->has_value()) {
            continue;
        }
        std::string value = unescapedDesktopValue(trimmedDesktopText(line.substr(equals + 1)));
        if (!value.empty()) {
            *field = std::move(value);
        }
    }
    if (!sawEntryGroup) {
        return std::nullopt;
    }
    if (exec) {
        names.programs = execPrograms(*exec);
    }
    return names;
}

} // namespace sorvel
