// What a desktop entry names: its Name, its window class and the program its Exec
// line runs, as distributions, Flatpak and Snap write them.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <system/applications/DesktopEntryNames.hpp>

namespace sorvel::desktop_entry_names_test {
namespace {

TEST(DesktopEntryNamesTest, TheProgramOfAnExecLine) {
    struct ExecCase {
        const char* exec;
        std::optional<std::string> program;
    };
    for (const ExecCase& c : std::vector<ExecCase>{
             {"/usr/bin/code %F", "/usr/bin/code"},
             {"code --unity-launch %F", "code"},
             {R"("/opt/My Editor/editor" --new-window %U)", "/opt/My Editor/editor"},
             {R"("/opt/say \"hi\"/run")", R"(/opt/say "hi"/run)"},
             {R"(/opt/two\ words/run)", "/opt/two words/run"},
             {"env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/slack_slack.desktop "
              "/snap/bin/slack %U",
              "/snap/bin/slack"},
             {"/usr/bin/env -u GTK_IM_MODULE LANG=C signal-desktop", "signal-desktop"},
             {"env -i -- tool", "tool"},
             {R"(env -S "A=1 /usr/bin/tool -x")", "/usr/bin/tool"},
             {"env A=1 env B=2 tool", "tool"},
             {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=signal-desktop --file-forwarding "
              "org.signal.Signal @@u %U @@",
              "org.signal.Signal"},
             {"flatpak run org.gnome.TextEditor", "org.gnome.TextEditor"},
             {"flatpak info org.gnome.TextEditor", "flatpak"},
             {"%F", std::nullopt},
             {"env A=1", std::nullopt},
             {"flatpak run --branch=stable", std::nullopt},
             {R"("/usr/bin/unbalanced)", std::nullopt},
             {"", std::nullopt},
             {"   ", std::nullopt},
         }) {
        EXPECT_EQ(execProgram(c.exec), c.program) << c.exec;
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
    EXPECT_EQ(names->program, "/opt/Signal/signal-desktop");

    // An action's keys before the entry's group are not the entry's.
    const std::optional<DesktopEntryNames> late = parseDesktopEntry(
        "[Desktop Action x]\nName=Action\nExec=/usr/bin/x\n[Desktop Entry]\nExec=/usr/bin/y\n");
    ASSERT_TRUE(late);
    EXPECT_EQ(late->name, std::nullopt);
    EXPECT_EQ(late->windowClass, std::nullopt);
    EXPECT_EQ(late->program, "/usr/bin/y");
}

TEST(DesktopEntryNamesTest, WhatIsNoDesktopEntryIsNone) {
    for (const std::string& text : std::vector<std::string>{
             "",
             "data",
             "Name=Loose\nExec=/usr/bin/loose\n",
             "[Desktop Action x]\nName=Action\n",
             "[Desktop Entry]\nName=Caf\xE9\n",
         }) {
        EXPECT_EQ(parseDesktopEntry(text).has_value(), false) << text;
    }
}

} // namespace
} // namespace sorvel::desktop_entry_names_test
