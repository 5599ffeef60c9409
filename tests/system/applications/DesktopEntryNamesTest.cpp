// What a desktop entry names: its Name, its window class and the program its Exec
// line runs, as distributions, Flatpak and Snap write them.

#include <chrono>
#include <optional>
#include <string>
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

TEST(DesktopEntryNamesTest, OnlyTheEntryGroupsFirstKeysCount) {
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
    EXPECT_EQ(names->windowClass, "signal desktop");
    EXPECT_EQ(names->programs, std::vector<std::string>{"/opt/Signal/signal-desktop"});

    // An action's keys before the entry's group are not the entry's.
    const std::optional<DesktopEntryNames> late = parseDesktopEntry(
        "[Desktop Action x]\nName=Action\nExec=/usr/bin/x\n[Desktop Entry]\nExec=/usr/bin/y\n");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->name, std::nullopt);
    EXPECT_EQ(late->windowClass, std::nullopt);
    EXPECT_EQ(late->programs, std::vector<std::string>{"/usr/bin/y"});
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
        std::optional<std::string> windowClass;
        std::vector<std::string> programs;
    };
    for (const TextCase& c : std::vector<TextCase>{
             {"a translated line in Latin-1",
              "[Desktop Entry]\nName=Signal\nComment[fr]=Messagerie s\xE9\x63uris\xE9\x65\n"
              "StartupWMClass=signal\nExec=signal-desktop %U\n",
              "Signal",
              "signal",
              {"signal-desktop"}},
             {"the Name in Latin-1",
              "[Desktop Entry]\nName=Caf\xE9\nExec=/usr/bin/cafe\n",
              std::nullopt,
              std::nullopt,
              {"/usr/bin/cafe"}},
             {"a Name in Latin-1 before one in UTF-8",
              "[Desktop Entry]\nName=Caf\xE9\nName=Café\n",
              "Café",
              std::nullopt,
              {}},
             {"a cut character at the end",
              "[Desktop Entry]\nName=Element\nComment=\xD0",
              "Element",
              std::nullopt,
              {}},
             {"a byte-order mark",
              "\xEF\xBB\xBF[Desktop Entry]\nName=Element\n",
              "Element",
              std::nullopt,
              {}},
             {"lines ended by carriage returns alone",
              "[Desktop Entry]\rName=Signal\rExec=/opt/Signal/signal-desktop\r",
              "Signal",
              std::nullopt,
              {"/opt/Signal/signal-desktop"}},
             {"every kind of line end",
              "[Desktop Entry]\r\nName=A\rStartupWMClass=B\nExec=c\r\n",
              "A",
              "B",
              {"c"}},
             {"an empty line of carriage returns", "[Desktop Entry]\r\r\rName=A", "A", std::nullopt, {}},
         }) {
        const std::optional<DesktopEntryNames> names = parseDesktopEntry(c.text);
        ASSERT_TRUE(names) << c.name;
        EXPECT_EQ(names->name, c.entryName) << c.name;
        EXPECT_EQ(names->windowClass, c.windowClass) << c.name;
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
    // Linear, the four take a fraction of a second even unoptimised; in the square of
    // the length, the first alone took half a minute optimised.
    EXPECT_LT(test::threadTime() - started, std::chrono::seconds(10));
}

} // namespace
} // namespace sorvel::desktop_entry_names_test
