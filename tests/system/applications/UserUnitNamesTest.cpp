// What a user unit of the service manager names: its name, and the words of its Exec
// lines read as the manager reads its file (comments, continued lines, quotes, the
// prefixes of a command's program and the specifiers).

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <system/applications/UserUnitNames.hpp>

namespace sorvel::user_unit_names_test {
namespace {

TEST(UserUnitNamesTest, TheCommandsOfAnExecValue) {
    struct ValueCase {
        const char* value;
        std::vector<std::vector<std::string>> commands;
    };
    for (const ValueCase& c : std::vector<ValueCase>{
             {"/opt/Signal/signal-desktop --start-in-tray",
              {{"/opt/Signal/signal-desktop", "--start-in-tray"}}},
             // The format's prefixes are no part of the program's name.
             {"-/opt/Signal/signal-desktop", {{"/opt/Signal/signal-desktop"}}},
             {"@/usr/bin/signal-desktop signal --x", {{"/usr/bin/signal-desktop", "signal", "--x"}}},
             {"!!/usr/bin/tool", {{"/usr/bin/tool"}}},
             {"+:-/usr/bin/tool", {{"/usr/bin/tool"}}},
             {"|signal-desktop", {{"signal-desktop"}}},
             // A lone ";" parts commands, each with its prefixes; an escaped one is a word.
             {"/bin/mkdir -p %h/.cache ; -/opt/Signal/signal --x",
              {{"/bin/mkdir", "-p", "%h/.cache"}, {"/opt/Signal/signal", "--x"}}},
             {R"(/bin/echo \; ";" x;y)", {{"/bin/echo", ";", ";", "x;y"}}},
             // Quotes of either kind, escapes as C writes them, specifiers kept.
             {R"('/opt/My Apps/run' "a b" c'd e'f)", {{"/opt/My Apps/run", "a b", "cd ef"}}},
             {R"(/usr/bin/env \x41=1 sig\nnal a\ b)", {{"/usr/bin/env", "A=1", "sig\nnal", "a b"}}},
             {"%h/Apps/Signal-7.36.0-x86_64.AppImage %U", {{"%h/Apps/Signal-7.36.0-x86_64.AppImage", "%U"}}},
             {"'unclosed quote", {{"unclosed quote"}}},
             {"- ; ;", {}},
             {"", {}},
         }) {
        EXPECT_EQ(unitCommands(c.value), c.commands) << c.value;
    }
}

TEST(UserUnitNamesTest, TheNamesOfAUnitFile) {
    struct NameCase {
        const char* file;
        std::vector<std::string> names;
    };
    for (const NameCase& c : std::vector<NameCase>{
             {"signal.service", {"signal"}},
             {"org.signal.Signal.service", {"org.signal.Signal"}},
             {"app-signal@autostart.service", {"app-signal@autostart", "app-signal", "autostart"}},
             {"signal@.service", {"signal@", "signal"}},
             {"signal.service.conf", {"signal.service"}},
             {"README", {}},
             {".service", {}},
         }) {
        EXPECT_EQ(unitNames(c.file), c.names) << c.file;
    }
}

// Every Exec line of every section names, read as the manager reads the file: a
// comment is none even among continued lines, a continued line goes on, and no other
// key names anything.
TEST(UserUnitNamesTest, EveryExecLineNamesAsTheManagerReadsIt) {
    const DesktopEntryNames names = parseUserUnit("# ExecStart=/usr/bin/commented\n"
                                                  "; ExecStart=/usr/bin/semicolon\n"
                                                  "[Unit]\n"
                                                  "Description=Signal Messenger\n"
                                                  "Documentation=https://signal.org/Signal\n"
                                                  "\n"
                                                  "[Service]\n"
                                                  "ExecStartPre=/bin/mkdir -p %h/.config/Signal\n"
                                                  "ExecStart = -%h/Apps/Signal-7.36.0-x86_64.AppImage \\\n"
                                                  "  # a note inside the command\n"
                                                  "  --start-in-tray \\\n"
                                                  "  --class=Messenger\r\n"
                                                  "ExecStop=/bin/sh -c 'pkill -f signal-desktop'\r"
                                                  "ExecReload=\\\\\n"
                                                  "Environment=NAME=notes2\n"
                                                  "[Install]\n"
                                                  "WantedBy=default.target\n");
    EXPECT_EQ(std::set<std::string>(names.names.begin(), names.names.end()),
              (std::set<std::string>{"mkdir", "Signal", "Signal-7.36.0-x86_64.AppImage",
                                     "Signal-7.36.0-x86_64", "Messenger", "sh", "pkill -f signal-desktop",
                                     "pkill", "signal-desktop", "\\"}));
    EXPECT_EQ(std::set<std::string>(names.fileNames.begin(), names.fileNames.end()),
              (std::set<std::string>{"mkdir", "Signal", "Signal-7.36.0-x86_64.AppImage", "Messenger", "sh",
                                     "pkill -f signal-desktop", "pkill", "signal-desktop", "\\"}));
    EXPECT_EQ(names.programs, std::vector<std::string>{"%h/Apps/Signal-7.36.0-x86_64.AppImage"});
    EXPECT_EQ(names.name, std::nullopt);
    EXPECT_TRUE(names.whole);

    // Without an ExecStart, the first Exec line's program; without any, none.
    EXPECT_EQ(
        parseUserUnit("[Service]\nExecStartPre=env A=1 /usr/bin/prepare\nExecStop=/usr/bin/stop\n").programs,
        std::vector<std::string>{"/usr/bin/prepare"});
    EXPECT_EQ(parseUserUnit("[Unit]\nDescription=Nothing to run\n").programs, std::vector<std::string>{});
    // A last line continued past the end is read.
    EXPECT_EQ(parseUserUnit("[Service]\nExecStart=/usr/bin/last \\").programs,
              std::vector<std::string>{"/usr/bin/last"});
}

// A line whose splits would read it over and over is not read whole, as an entry's.
TEST(UserUnitNamesTest, SplitsOfSplitsAreNotReadWhole) {
    std::string nested = "ExecStart=/usr/bin/env -S";
    for (int split = 0; split < 30; ++split) {
        nested += "-S";
    }
    EXPECT_FALSE(parseUserUnit(nested + "/usr/bin/tool\n").whole);
    EXPECT_TRUE(parseUserUnit("ExecStart=/usr/bin/env -S-S-S/usr/bin/tool\n").whole);
}

} // namespace
} // namespace sorvel::user_unit_names_test
