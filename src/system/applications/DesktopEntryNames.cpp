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
            text.push_back(value[index]);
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
                argument.push_back(c);
            }
        }
        arguments.push_back(std::move(argument));
    }
    return arguments;
}

std::string_view fileNameOf(std::string_view path) {
    return path.substr(path.rfind('/') + 1);
}

// Past env's options and assignments, at its program; `-S "a b"` splits its text in.
std::size_t pastEnvironment(std::vector<std::string>& arguments, std::size_t index) {
    while (index < arguments.size()) {
        const std::string argument = arguments[index];
        if (argument == "--") {
            return index + 1;
        }
        if (argument == "-S" || argument == "--split-string" || argument.starts_with("--split-string=") ||
            (argument.starts_with("-S") && argument.size() > 2)) {
            std::string text;
            std::size_t next = index + 1;
            if (argument == "-S" || argument == "--split-string") {
                if (next == arguments.size()) {
                    return next;
                }
                text = arguments[next++];
            } else {
                text = argument.substr(argument.starts_with("-S") ? 2 : argument.find('=') + 1);
            }
            std::vector<std::string> split = execArguments(text).value_or(std::vector<std::string>{});
            arguments.erase(arguments.begin() + static_cast<std::ptrdiff_t>(index),
                            arguments.begin() + static_cast<std::ptrdiff_t>(next));
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(index), split.begin(),
                             split.end());
            continue;
        }
        if (argument == "-u" || argument == "--unset" || argument == "-C" || argument == "--chdir") {
            index += 2;
        } else if (argument.starts_with('-') || argument.find('=') != std::string::npos) {
            ++index;
        } else {
            return index;
        }
    }
    return index;
}

} // namespace

std::optional<std::string> execProgram(std::string_view exec) {
    std::optional<std::vector<std::string>> parsed = execArguments(exec);
    if (!parsed) {
        return std::nullopt;
    }
    std::vector<std::string>& arguments = *parsed;
    std::size_t index = 0;
    while (index < arguments.size()) {
        const std::string_view program = fileNameOf(arguments[index]);
        if (program == "env") {
            index = pastEnvironment(arguments, index + 1);
            continue;
        }
        if (program == "flatpak" && index + 1 < arguments.size() && arguments[index + 1] == "run") {
            index += 2;
            while (index < arguments.size() && arguments[index].starts_with('-')) {
                ++index;
            }
            break;
        }
        break;
    }
    if (index >= arguments.size() || arguments[index].empty() || arguments[index].starts_with('%')) {
        return std::nullopt;
    }
    return arguments[index];
}

std::optional<DesktopEntryNames> parseDesktopEntry(std::string_view text) {
    if (!unicode::isValidUTF8(text)) {
        return std::nullopt;
    }
    DesktopEntryNames names;
    bool inEntryGroup = false;
    bool sawEntryGroup = false;
    std::optional<std::string> exec;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        line = trimmedDesktopText(line);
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
        names.program = execProgram(*exec);
    }
    return names;
}

} // namespace sorvel
