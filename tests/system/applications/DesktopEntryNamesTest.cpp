// What a desktop entry names: its title, the program its Exec line runs, and every
// word that could name that program or its folders, as distributions, Flatpak, Snap
// and the wrappers of Exec lines write them.

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <support/ThreadTime.hpp>
#include <system/applications/DesktopEntryNames.hpp>

namespace sorvel::desktop_entry_names_test {
namespace {

TEST(DesktopEntryNamesTest, TheProgramOfAnExecLine) {
    struct ExecCase {
        const char* exec;
        std::vector<std::string> programs;
    };
    for (const ExecCase& c : std::vector<ExecCase>{
             {"/usr/bin/code %F", {"/usr/bin/code"}},
             {"code --unity-launch %F", {"code"}},
             {R"("/opt/My Editor/editor" --new-window %U)", {"/opt/My Editor/editor"}},
             {R"("/opt/say \"hi\"/run")", {R"(/opt/say "hi"/run)"}},
             {R"(/opt/two\ words/run)", {"/opt/two words/run"}},
             {"env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/slack_slack.desktop "
              "/snap/bin/slack %U",
              {"/snap/bin/slack"}},
             {"/usr/bin/env -u GTK_IM_MODULE LANG=C signal-desktop", {"signal-desktop"}},
             {"env -i -- tool", {"tool"}},
             {R"(env -S "A=1 /usr/bin/tool -x")", {"/usr/bin/tool"}},
             {R"(env --split-string="A=1 /usr/bin/tool -x")", {"/usr/bin/tool"}},
             {"env A=1 env B=2 tool", {"tool"}},
             {"%F", {}},
             {"env A=1", {}},
             {R"("/usr/bin/unbalanced)", {}},
             {"", {}},
             {"   ", {}},
         }) {
        EXPECT_EQ(execPrograms(c.exec), c.programs) << c.exec;
    }
}

// `flatpak run`'s options take their values joined by "=" or as the next word; the
// application is the first word past them. Flatpak itself takes the first word that
// does not start with "-" for the application, so a value standing as its own word
// is what it reads (it then refuses the line): that word is named second.
TEST(DesktopEntryNamesTest, TheApplicationOfFlatpakRun) {
    struct ExecCase {
        const char* exec;
        std::vector<std::string> programs;
    };
    for (const ExecCase& c : std::vector<ExecCase>{
             {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=signal-desktop --file-forwarding "
              "org.signal.Signal @@u %U @@",
              {"org.signal.Signal"}},
             {"flatpak run org.gnome.TextEditor", {"org.gnome.TextEditor"}},
             {"flatpak info org.gnome.TextEditor", {"flatpak"}},
             {"flatpak run --command chat org.x.Y", {"org.x.Y", "chat"}},
             {"flatpak run --branch stable --arch x86_64 org.x.Y %U", {"org.x.Y", "stable"}},
             {"flatpak run --cwd /tmp --runtime org.gnome.Platform --runtime-version 46 org.x.Y",
              {"org.x.Y", "/tmp"}},
             {"flatpak run --commit 0abc --runtime-commit 1def --parent-pid 42 --instance-id-fd 3 org.x.Y",
              {"org.x.Y", "0abc"}},
             {"flatpak run --app-path /opt/app --usr-path /opt/usr --installation extra org.x.Y",
              {"org.x.Y", "/opt/app"}},
             {"flatpak run --filesystem home --env FOO=bar --talk-name org.freedesktop.Flatpak org.x.Y",
              {"org.x.Y", "home"}},
             // A value that looks like an option is still the option's value.
             {"flatpak run --command --help org.x.Y", {"org.x.Y"}},
             // Options that take no value, short ones among them.
             {"flatpak run -d -p --sandbox --no-session-bus --file-forwarding org.x.Y @@ %F @@", {"org.x.Y"}},
             {"flatpak run --command=chat --branch stable org.x.Y", {"org.x.Y", "stable"}},
             {"env FLATPAK_ENV=1 flatpak run --command chat org.x.Y", {"org.x.Y", "chat"}},
             // No application past the value: what flatpak reads is all there is.
             {"flatpak run --command chat", {"chat"}},
             {"flatpak run --branch=stable", {}},
             {"flatpak run --command %U", {}},
         }) {
        EXPECT_EQ(execPrograms(c.exec), c.programs) << c.exec;
    }
}

std::set<std::string> namesOf(std::string_view exec) {
    const ExecNames names = execNames(exec);
    EXPECT_TRUE(names.whole) << exec;
    return {names.names.begin(), names.names.end()};
}

// Whatever wraps the program, every word that is no option, no field code and no
// assignment names by its file name, with and without its extension: a shell's
// command line, env's split texts and a long option's value too.
TEST(DesktopEntryNamesTest, EveryWordOfAnExecLineNames) {
    struct ExecCase {
        const char* exec;
        std::set<std::string> names;
    };
    for (const ExecCase& c : std::vector<ExecCase>{
             {"/usr/bin/code --unity-launch %F", {"code"}},
             {R"("/opt/My Editor/editor" --new-window %U)", {"editor"}},
             {R"(sh -c "signal")", {"sh", "signal"}},
             {"/usr/bin/snap run signal %U", {"snap", "run", "signal"}},
             {"nice -n 10 signal-desktop", {"nice", "10", "signal-desktop"}},
             {"firejail --profile=signal /opt/Signal/signal-desktop",
              {"firejail", "signal", "signal-desktop"}},
             {"systemd-run --user --scope --unit=app-signal signal", {"systemd-run", "app-signal", "signal"}},
             {"gamemoderun prime-run signal", {"gamemoderun", "prime-run", "signal"}},
             {"flatpak run --command=signal-desktop org.signal.Signal",
              {"flatpak", "run", "signal-desktop", "org.signal.Signal", "org.signal"}},
             {R"(env -S "GDK_BACKEND=x11 signal-desktop --no-sandbox")", {"env", "signal-desktop"}},
             {"env -uLANG --split-string=signal-desktop", {"env", "signal-desktop"}},
             {R"(env --split-string="GDK_BACKEND=x11 signal-desktop --no-sandbox")",
              {"env", "GDK_BACKEND=x11 signal-desktop --no-sandbox", "signal-desktop"}},
             {"/usr/bin/python3 /opt/tool/tool.py --config=/etc/tool/tool.conf",
              {"python3", "tool.py", "tool", "tool.conf"}},
             // Wine's entry (its backslashes quoted as the format quotes them): a Windows
             // path parts at its backslashes too.
             {R"(env WINEPREFIX="/home/u/.wine" wine C:\\windows\\command\\start.exe /Unix )"
              "/home/u/.wine/dosdevices/c:/users/Public/Desktop/Signal.lnk",
              {"env", "wine", R"(C:\windows\command\start.exe)", R"(C:\windows\command\start)", "start.exe",
               "start", "Unix", "Signal.lnk", "Signal"}},
             // A shell's command line, with its separators, quotes and substitutions;
             // the command line itself names by its file name as any word does.
             {R"(bash -lc "cd ~/Signal && exec ./signal-desktop --no-sandbox")",
              {"bash", "signal-desktop --no-sandbox", "cd", "Signal", "exec", "signal-desktop"}},
             {R"(sh -c "signal-desktop; \$(command -v signal) || \`which element\`")",
              {"sh", "signal-desktop; $(command -v signal) || `which element`", "signal-desktop", "command",
               "signal", "which", "element"}},
             {R"x(sh -c "test -x \"\$(which signal)\" & (cd /tmp; 'my tool' <in >out|tee log)")x",
              {"sh", "tmp; 'my tool' <in >out|tee log)", "test", "which", "signal", "cd", "tmp", "my tool",
               "in", "out", "tee", "log"}},
             {R"(sh -c "bash -c 'exec signal'")",
              {"sh", "bash -c 'exec signal", "bash", "exec signal", "exec", "signal"}},
             {R"(/bin/sh -ec "A=1 exec signal \"\$@\"" sh %U)", {"sh", "exec", "signal", "$@"}},
             // An unbalanced quote runs to the end of the line.
             {R"(sh -c "signal --start-in-tray)", {"sh", "signal --start-in-tray", "signal"}},
             {"%U", {}},
             {"A=1 B=2", {}},
             {"", {}},
         }) {
        EXPECT_EQ(namesOf(c.exec), c.names) << c.exec;
    }
}

// The desktops' launchers hand an Exec line to a shell, or split it as one would: the
// words of that reading name too, and a quote the format's reading leaves at a word's
// end is no part of a name.
TEST(DesktopEntryNamesTest, AnExecLineIsReadAsAShellReadsItToo) {
    struct ExecCase {
        const char* exec;
        std::set<std::string> names;
    };
    for (const ExecCase& c : std::vector<ExecCase>{
             {"sh -c 'exec code' %F", {"sh", "exec code", "exec", "code"}},
             {"env -S 'GDK_BACKEND=x11 code'", {"env", "code"}},
             {"'/opt/Signal/signal-desktop' --no-sandbox %U", {"signal-desktop"}},
             {"bash -c 'cd ~/Apps && ./Signal-7.36.0.AppImage --no-sandbox'",
              {"bash", "Signal-7.36.0.AppImage --no-sandbox", "Signal-7.36.0", "cd", "Apps",
               "Signal-7.36.0.AppImage", "&&"}},
             {R"(/opt/Signal\ Beta/signal\ desktop --x)", {"signal desktop"}},
             {"signal; code", {"signal;", "signal", "code"}},
             {"code'", {"code"}},
             {R"("'signal'" %U)", {"signal"}},
         }) {
        EXPECT_EQ(namesOf(c.exec), c.names) << c.exec;
    }
}

TEST(DesktopEntryNamesTest, AShellLineIsSplitAsTheShellSplitsIt) {
    struct LineCase {
        const char* line;
        std::vector<std::string> words;
    };
    for (const LineCase& c : std::vector<LineCase>{
             {"a b\tc\nd", {"a", "b", "c", "d"}},
             {"a;b&&c||d|e&f", {"a", "b", "c", "d", "e", "f"}},
             {"(a) <b >c", {"a", "b", "c"}},
             {R"('a b'"c d"e\ f)", {"a bc de f"}},
             {R"("a \"b\" \$c \d")", {R"(a "b" $c \d)"}},
             {R"('a\b')", {R"(a\b)"}},
             {"a\\\nb", {"ab"}},
             {"x$(a b)y", {"x", "a", "b", "y"}},
             {R"("x $(a "b c") y")", {"x ", "a", "b c", " y"}},
             {"x`a b`y", {"x", "a", "b", "y"}},
             {R"("`a`")", {"a"}},
             {"$((1+2)) ${HOME}/bin", {"1+2", "${HOME}/bin"}},
             {"'unclosed quote", {"unclosed quote"}},
             {R"x("unclosed $(quote))x", {"unclosed ", "quote"}},
             {"", {}},
         }) {
        EXPECT_EQ(shellWords(c.line), c.words) << c.line;
    }
}

// The title and the program are the entry group's first; every line of a key that
// names claims, each Name of every locale, the actions' Exec lines too.
TEST(DesktopEntryNamesTest, TheEntryGroupsFirstKeysGiveTheTitleAndEveryNamingLineClaims) {
    const std::optional<DesktopEntryNames> names =
        parseDesktopEntry("# a comment\r\n"
                          "[Desktop Entry]\r\n"
                          "Type=Application\r\n"
                          "Name[ru]=Сигнал\r\n"
                          "Name = Signal\r\n"
                          "Name=Second\r\n"
                          "StartupWMClass=signal\\sdesktop\r\n"
                          "Exec=env A=1 /opt/Signal/signal-desktop\\s--no-sandbox %U\r\n"
                          "\r\n"
                          "[Desktop Action new-window]\r\n"
                          "Name=New Window\r\n"
                          "Exec=/usr/bin/other\r\n");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->name, "Signal");
    EXPECT_EQ(names->programs, std::vector<std::string>{"/opt/Signal/signal-desktop"});
    EXPECT_EQ(names->names, (std::vector<std::string>{"Сигнал", "Signal", "Second", "signal desktop", "env",
                                                      "signal-desktop", "other"}));
    EXPECT_TRUE(names->whole);

    // An action's keys before the entry's group give neither its title nor its program;
    // the action's Exec still claims.
    const std::optional<DesktopEntryNames> late = parseDesktopEntry(
        "[Desktop Action x]\nName=Action\nExec=/usr/bin/x\n[Desktop Entry]\nExec=/usr/bin/y\n");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->name, std::nullopt);
    EXPECT_EQ(late->programs, std::vector<std::string>{"/usr/bin/y"});
    EXPECT_EQ(late->names, (std::vector<std::string>{"x", "y"}));
}

// Every key that may name the program claims: Name in every locale, StartupWMClass,
// TryExec, Icon (by its file name, with and without its extension, never by a folder
// of its path) and Exec. With no plain Name the title is the Russian one, else the
// first of any locale. Other keys and groups claim nothing.
TEST(DesktopEntryNamesTest, EveryKeyThatMayNameTheProgramClaims) {
    struct EntryCase {
        const char* name;
        std::string text;
        std::optional<std::string> title;
        std::vector<std::string> names;
    };
    for (const EntryCase& c : std::vector<EntryCase>{
             {"a Russian Name alone",
              "[Desktop Entry]\nName[ru]=Signal\nExec=/opt/signal-messenger/run\n",
              "Signal",
              {"Signal", "run"}},
             {"a Russian Name after others",
              "[Desktop Entry]\nName[de]=Signal-Bote\nName[ru_RU]=Сигнал\n",
              "Сигнал",
              {"Signal-Bote", "Сигнал"}},
             {"Names of other locales alone",
              "[Desktop Entry]\nName[de]=Bote\nName[fr]=Messager\n",
              "Bote",
              {"Bote", "Messager"}},
             {"a plain Name after localised ones",
              "[Desktop Entry]\nName[ru]=Сигнал\nName=Signal\n",
              "Signal",
              {"Сигнал", "Signal"}},
             {"TryExec and Icon as paths",
              "[Desktop Entry]\nName=Tool\nTryExec=/opt/Signal Foundation/signal-desktop\n"
              "Icon=/usr/share/icons/Signal/org.signal.Signal.png\n",
              "Tool",
              {"Tool", "signal-desktop", "org.signal.Signal.png", "org.signal.Signal"}},
             {"an Icon that is a folder", "[Desktop Entry]\nIcon=/opt/Signal/\n", std::nullopt, {"Signal"}},
             {"an Icon by its name",
              "[Desktop Entry]\nIcon=signal-desktop\nStartupWMClass=Signal\n",
              std::nullopt,
              {"signal-desktop", "Signal"}},
             {"keys that name nothing",
              "[Desktop Entry]\nGenericName=Messenger\nComment=Signal\nKeywords=signal;\nName[ru]=\n"
              "[X-Signal]\nName=Other\nExec=other\n",
              std::nullopt,
              {}},
         }) {
        const std::optional<DesktopEntryNames> names = parseDesktopEntry(c.text);
        ASSERT_TRUE(names) << c.name;
        EXPECT_EQ(names->name, c.title) << c.name;
        EXPECT_EQ(names->names, c.names) << c.name;
    }
}

// The file names among the names, which claim by their parts too: those of TryExec,
// Icon and Exec's words, never a Name or a window class.
TEST(DesktopEntryNamesTest, TheFileNamesAreThoseOfTheProgramsAndTheIcon) {
    const std::optional<DesktopEntryNames> names =
        parseDesktopEntry("[Desktop Entry]\nName=Secure Messenger\nStartupWMClass=Messenger-Window\n"
                          "TryExec=/opt/tool/run.sh\nIcon=/opt/Signal/\n"
                          "Exec=/home/u/Apps/Signal-7.36.0-x86_64.AppImage --no-sandbox --class=Signal %U\n");
    ASSERT_TRUE(names);
    EXPECT_EQ(names->names,
              (std::vector<std::string>{"Secure Messenger", "Messenger-Window", "run.sh", "run", "Signal",
                                        "Signal-7.36.0-x86_64.AppImage", "Signal-7.36.0-x86_64"}));
    EXPECT_EQ(names->fileNames,
              (std::vector<std::string>{"run.sh", "Signal", "Signal-7.36.0-x86_64.AppImage"}));
    EXPECT_EQ(names->programs, std::vector<std::string>{"/home/u/Apps/Signal-7.36.0-x86_64.AppImage"});
}

TEST(DesktopEntryNamesTest, WhatIsNoDesktopEntryIsNone) {
    for (const std::string& text : std::vector<std::string>{
             "",
             "data",
             "Name=Loose\nExec=/usr/bin/loose\n",
             "[Desktop Action x]\nName=Action\n",
             // The group's line itself in another encoding.
             "[Desktop Entr\xE9]\nName=Loose\n",
         }) {
        EXPECT_EQ(parseDesktopEntry(text).has_value(), false) << text;
    }
}

// As the desktops read an old or odd file: a line in another encoding is left out on
// its own, a byte-order mark is no part of the first line, and a line may end in a
// lone carriage return.
TEST(DesktopEntryNamesTest, AnImperfectFileKeepsItsOtherLines) {
    struct TextCase {
        const char* name;
        std::string text;
        std::optional<std::string> entryName;
        std::vector<std::string> names;
        std::vector<std::string> programs;
    };
    for (const TextCase& c : std::vector<TextCase>{
             {"a translated line in Latin-1",
              "[Desktop Entry]\nName=Signal\nComment[fr]=Messagerie s\xE9\x63uris\xE9\x65\n"
              "StartupWMClass=signal\nExec=signal-desktop %U\n",
              "Signal",
              {"Signal", "signal", "signal-desktop"},
              {"signal-desktop"}},
             {"the Name in Latin-1",
              "[Desktop Entry]\nName=Caf\xE9\nExec=/usr/bin/cafe\n",
              std::nullopt,
              {"cafe"},
              {"/usr/bin/cafe"}},
             {"a Name in Latin-1 before one in UTF-8",
              "[Desktop Entry]\nName=Caf\xE9\nName=Café\n",
              "Café",
              {"Café"},
              {}},
             {"a cut character at the end",
              "[Desktop Entry]\nName=Element\nComment=\xD0",
              "Element",
              {"Element"},
              {}},
             {"a byte-order mark", "\xEF\xBB\xBF[Desktop Entry]\nName=Element\n", "Element", {"Element"}, {}},
             {"lines ended by carriage returns alone",
              "[Desktop Entry]\rName=Signal\rExec=/opt/Signal/signal-desktop\r",
              "Signal",
              {"Signal", "signal-desktop"},
              {"/opt/Signal/signal-desktop"}},
             {"every kind of line end",
              "[Desktop Entry]\r\nName=A\rStartupWMClass=B\nExec=c\r\n",
              "A",
              {"A", "B", "c"},
              {"c"}},
             {"an empty line of carriage returns", "[Desktop Entry]\r\r\rName=A", "A", {"A"}, {}},
         }) {
        const std::optional<DesktopEntryNames> names = parseDesktopEntry(c.text);
        ASSERT_TRUE(names) << c.name;
        EXPECT_EQ(names->name, c.entryName) << c.name;
        EXPECT_EQ(names->names, c.names) << c.name;
        EXPECT_EQ(names->programs, c.programs) << c.name;
    }
}

// An Exec line of 256 KiB whose env splits its own splits: read in time in
// proportion to its length, never in its square. The bound counts this thread's own
// work, which a busy machine does not spend; the reading's time itself is measured by
// bench/InstalledProgramsBenchmark.
TEST(DesktopEntryNamesTest, EnvSplitsTakeTimeInProportionToTheLine) {
    std::string repeated = "env";
    while (repeated.size() < 256 * 1024) {
        repeated += " -S";
    }
    repeated += " /usr/bin/tool";
    // Each split's text holds the next split: the text shrinks by two bytes a time.
    std::string nested = "env -S";
    while (nested.size() < 256 * 1024) {
        nested += "-S";
    }
    nested += "/usr/bin/tool";
    const auto started = test::threadTime();
    const std::vector<std::string> tool{"/usr/bin/tool"};
    EXPECT_EQ(execPrograms(repeated), tool);
    EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\nExec=" + repeated + "\n")->programs, tool);
    // Read whole, it would read its line over 65,000 times: it names no program.
    EXPECT_EQ(execPrograms(nested), std::vector<std::string>{});
    EXPECT_EQ(execPrograms("env -S-S-S/usr/bin/tool"), tool);
    // Its names too: read whole, the repeated splits name the tool; the nested ones are
    // not read whole, and the entry says so.
    const ExecNames repeatedNames = execNames(repeated);
    EXPECT_TRUE(repeatedNames.whole);
    EXPECT_EQ(std::set<std::string>(repeatedNames.names.begin(), repeatedNames.names.end()),
              (std::set<std::string>{"env", "tool"}));
    EXPECT_FALSE(execNames(nested).whole);
    EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nName=Nested\nExec=" + nested + "\n")->whole);
    EXPECT_EQ(namesOf("env -S-S-S/usr/bin/tool"), (std::set<std::string>{"env", "tool"}));
    // Short, it reads the same: its splits would read it in the square of its length.
    std::string shortNested = "env -S";
    for (int split = 0; split < 30; ++split) {
        shortNested += "-S";
    }
    EXPECT_FALSE(execNames(shortNested + "/usr/bin/tool").whole);
    // Linear, the nine take a fraction of a second even unoptimised; in the square of
    // the length, the first alone took half a minute optimised.
    EXPECT_LT(test::threadTime() - started, std::chrono::seconds(10));
}

} // namespace
} // namespace sorvel::desktop_entry_names_test
