/*
 * Turns the text of a unit file into the program names it claims, and the file's own name into
 * further ones. parseUserUnit joins continued lines, keeps the Exec assignments, splits each value
 * with unitCommands and passes the words on to the shared Exec word readers. Names from all lines
 * gather in one local record, while the program list comes from a single command, chosen after the
 * last line is read. unitNames works from the file name alone and shares nothing with the parser.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include <system/applications/TextLines.hpp>
#include <system/applications/UserUnitNames.hpp>

namespace sorvel {

namespace {

// The manager's blanks.
constexpr std::string_view unitBlanks = " \t\n\r";

std::string_view trimmedUnitText(std::string_view text) {
    const std::size_t first = text.find_first_not_of(unitBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(unitBlanks) - first + 1);
}

// Whether the line goes on in the next one: it ends in a backslash that no backslash
// before it takes as its own.
bool continues(std::string_view line) {
    // Backslashes pair up from the left of the run: with two the line ends here, with three the
    // last one is left over and continues it.
    std::size_t backslashes = 0;
    while (backslashes < line.size() && line[line.size() - 1 - backslashes] == '\\') {
        ++backslashes;
    }
    return backslashes % 2 == 1;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// The character a backslash at `index` stands for, `index` left on the last one read:
// the C escapes the manager undoes (\n, \t, \s, \xHH, …), else the next character as
// it stands.
char escaped(std::string_view value, std::size_t& index) {
    // Needs a character after the backslash; both callers check for one before they call.
    const char next = value[++index];
    switch (next) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case 's':
        return ' ';
    case 'x':
        // "\x41" gives 4 * 16 + 1 = 65, the letter A, with `index` left on the 1. Without two hex
        // digits after it the x stands for itself, and the text behind it is read as usual.
        if (index + 2 < value.size() && hexValue(value[index + 1]) >= 0 && hexValue(value[index + 2]) >= 0) {
            const int code = hexValue(value[index + 1]) * 16 + hexValue(value[index + 2]);
            index += 2;
            return static_cast<char>(code);
        }
        return next;
    default:
        return next;
    }
}

// The prefixes of a command's program, which are the format's own.
constexpr std::string_view programPrefixes = "-@:+!|";

} // namespace

// Words are gathered in the last command of the list, the only one that can be empty; a value
// without words gives an empty list.
std::vector<std::vector<std::string>> unitCommands(std::string_view value) {
    std::vector<std::vector<std::string>> commands(1);
    std::size_t index = 0;
    while (index < value.size()) {
        if (unitBlanks.find(value[index]) != std::string_view::npos) {
            ++index;
            continue;
        }
        std::string word;
        // Cleared by a quote or an escape, so that a quoted or escaped semicolon stays an ordinary
        // word and only a bare one parts commands.
        bool plain = true;
        for (; index < value.size() && unitBlanks.find(value[index]) == std::string_view::npos; ++index) {
            const char c = value[index];
            if (c == '\\' && index + 1 < value.size()) {
                plain = false;
                word.push_back(escaped(value, index));
            } else if (c == '\'' || c == '"') {
                // Up to the matching quote, or to the end of an unclosed one.
                plain = false;
                const std::size_t close = std::min(value.find(c, index + 1), value.size());
                for (std::size_t quoted = index + 1; quoted < close; ++quoted) {
                    word.push_back(value[quoted] == '\\' && quoted + 1 < close ? escaped(value, quoted)
                                                                               : value[quoted]);
                }
                // The loop's own step then passes the closing quote, so text right after it joins
                // the same word: a"b c"d becomes ab cd.
                index = close;
                if (index == value.size()) {
                    break;
                }
            } else {
                word.push_back(c);
            }
        }
        if (plain && word == ";") {
            // Leading or repeated separators open no empty command: "a ; ; b" gives two.
            if (!commands.back().empty()) {
                commands.emplace_back();
            }
            continue;
        }
        // Prefixes are stripped from a command's first word only: "-/bin/a -v" gives /bin/a and
        // -v. A word of nothing but prefixes is dropped, and the next word is then taken as the
        // program.
        if (commands.back().empty()) {
            const std::size_t program = word.find_first_not_of(programPrefixes);
            word.erase(0, program == std::string::npos ? word.size() : program);
            if (word.empty()) {
                continue;
            }
        }
        commands.back().push_back(std::move(word));
    }
    if (commands.back().empty()) {
        commands.pop_back();
    }
    return commands;
}

DesktopEntryNames parseUserUnit(std::string_view text) {
    DesktopEntryNames names;
    ExecNames all;
    std::optional<std::vector<std::string>> started;
    std::optional<std::vector<std::string>> firstRun;
    const auto read = [&](std::string_view line) {
        line = trimmedUnitText(line);
        const std::size_t equals = line.find('=');
        if (line.starts_with('[') || equals == std::string_view::npos) {
            return;
        }
        const std::string_view key = trimmedUnitText(line.substr(0, equals));
        if (!key.starts_with("Exec")) {
            return;
        }
        const std::string_view value = trimmedUnitText(line.substr(equals + 1));
        std::vector<std::vector<std::string>> commands = unitCommands(value);
        // An empty "ExecStart=" stops here, so it neither clears earlier names nor counts as the
        // first command.
        if (commands.empty()) {
            return;
        }
        // Both program lists must be taken before the loop below moves the words out of the
        // commands.
        if (!firstRun) {
            firstRun = execWordPrograms(commands.front(), value.size());
        }
        if (!started && key == "ExecStart") {
            started = execWordPrograms(commands.front(), value.size());
        }
        // The commands of one line share its allowance, as the words of one line do.
        std::vector<std::string> words;
        for (std::vector<std::string>& command : commands) {
            words.insert(words.end(), std::make_move_iterator(command.begin()),
                         std::make_move_iterator(command.end()));
        }
        ExecNames lineNames = execWordNames(std::move(words), value.size());
        names.whole = names.whole && lineNames.whole;
        all.names.insert(all.names.end(), std::make_move_iterator(lineNames.names.begin()),
                         std::make_move_iterator(lineNames.names.end()));
        all.fileNames.insert(all.fileNames.end(), std::make_move_iterator(lineNames.fileNames.begin()),
                             std::make_move_iterator(lineNames.fileNames.end()));
    };
    std::string continued;
    bool continuing = false;
    // Ended by "\n", "\r\n", a lone "\r" or a NUL, as the manager reads them.
    TextLines lines(text, std::string_view("\r\n\0", 3));
    while (const std::optional<std::string_view> line = lines.next()) {
        // Comments are dropped before the backslash test, so one ending in a backslash continues
        // nothing, and one between continued lines leaves the join open.
        const std::string_view start = trimmedUnitText(*line);
        if (start.starts_with('#') || start.starts_with(';')) {
            continue;
        }
        if (continues(*line)) {
            continued.append(line->substr(0, line->size() - 1));
            continued.push_back(' ');
            continuing = true;
            continue;
        }
        if (continuing) {
            continued.append(*line);
            read(continued);
            continued.clear();
            continuing = false;
        } else {
            read(*line);
        }
    }
    if (continuing) {
        read(continued);
    }
    // The first ExecStart with a command wins even over an ExecStartPre that stands before it.
    names.programs = started    ? std::move(*started)
                     : firstRun ? std::move(*firstRun)
                                : std::vector<std::string>{};
    // What it runs names it however it is written.
    for (const std::string& program : names.programs) {
        addFileNames(program, all);
    }
    names.names = onceEach(std::move(all.names));
    names.fileNames = onceEach(std::move(all.fileNames));
    return names;
}

std::vector<std::string> unitNames(std::string_view fileName) {
    const std::size_t dot = fileName.rfind('.');
    // The last dot counts, so "a.b.service" gives a.b; ".service" has nothing before its dot and
    // gives no name.
    if (dot == 0 || dot == std::string_view::npos) {
        return {};
    }
    const std::string_view unit = fileName.substr(0, dot);
    std::vector<std::string> names{std::string(unit)};
    // An empty side is skipped: "app@.service" gives app@ and app.
    if (const std::size_t at = unit.find('@'); at != std::string_view::npos) {
        for (const std::string_view side : {unit.substr(0, at), unit.substr(at + 1)}) {
            if (!side.empty()) {
                names.emplace_back(side);
            }
        }
    }
    return names;
}

} // namespace sorvel
