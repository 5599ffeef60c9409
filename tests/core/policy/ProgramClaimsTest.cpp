// How the user is told which other program claims a folder: by its title and where
// the list found it, so that two programs of one title can be told apart.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/policy/InstalledProgramFakes.hpp>
#include <core/policy/ProgramClaims.hpp>

namespace sorvel::program_claims_test {
namespace {

TEST(ProgramClaimsTest, TheReasonNamesTheProgramAndWhereItWasFound) {
    struct ReasonCase {
        const char* name;
        InstalledProgram program;
        std::string reason;
    };
    const std::string prefix = "Может принадлежать другой программе: ";
    for (const ReasonCase& c : std::vector<ReasonCase>{
             {"a desktop entry with a Name",
              test::desktopEntry("signal-desktop", "Signal", "/opt/Signal/signal"),
              prefix + "Signal (signal-desktop.desktop)"},
             {"a second entry of that Name", test::desktopEntry("org.signal.Signal", "Signal", "signal"),
              prefix + "Signal (org.signal.Signal.desktop)"},
             {"a desktop entry without a Name", test::desktopEntry("org.example.Tool", std::nullopt, "tool"),
              prefix + "org.example.Tool.desktop"},
             {"a Flatpak application", test::flatpakApplication("org.signal.Signal"),
              prefix + "org.signal.Signal (Flatpak)"},
             {"a program on PATH in the home",
              test::programOnPath("/home/anna/.local/bin/slack", "/home/anna"),
              prefix + "slack (~/.local/bin/slack)"},
             {"a program on PATH of the system", test::programOnPath("/usr/bin/code", "/home/anna"),
              prefix + "code (/usr/bin/code)"},
             {"a program whose source is not known",
              {"Tool", {"tool"}, {}, std::nullopt, ""},
              prefix + "Tool"},
         }) {
        EXPECT_EQ(anotherProgramReason(c.program), c.reason) << c.name;
    }
}

// An entry that could not be read whole claims by its file id as any entry does; for
// the other names its id could give, the list cannot tell, and says which entry it
// could not read. A list read in part cannot tell for any name.
TEST(ProgramClaimsTest, AnEntryNotReadWholeLeavesTheListIncompleteForTheNamesItsIDCouldGive) {
    const std::string unread =
        "Список установленных программ неполный: signal-desktop.desktop не прочитан целиком";
    const ProgramClaims claims({{test::desktopEntry("code", "Visual Studio Code", "/usr/bin/code"),
                                 test::unreadDesktopEntry("signal-desktop", {"signal", "desktop"}),
                                 test::unreadDesktopEntry("org.signal.Signal", {"Signal"})},
                                {},
                                true});
    EXPECT_EQ(claims.incompleteFor("Signal"), unread);
    EXPECT_EQ(claims.incompleteFor("SIGNAL"), unread);
    EXPECT_EQ(claims.incompleteFor("Desktop"), unread);
    EXPECT_EQ(claims.incompleteFor("Code"), std::nullopt);
    EXPECT_EQ(claims.incompleteFor("Notes2"), std::nullopt);
    EXPECT_EQ(claims.incompleteFor("caf\xE9"), std::nullopt);
    EXPECT_EQ(claims.otherClaimant("Signal", ProgramClaims::By::anyName, {}), nullptr);
    const InstalledProgram* byID = claims.otherClaimant("Signal-Desktop", ProgramClaims::By::anyName, {});
    ASSERT_NE(byID, nullptr);
    EXPECT_EQ(byID->source, "signal-desktop.desktop");

    // An entry cut by the read bound may name anything past the cut: every name is in
    // doubt, named by the entry of the name's own file id where one was not read either.
    InstalledProgram cut = test::unreadDesktopEntry("messenger", {});
    cut.readInPart = true;
    const ProgramClaims withCut({{test::desktopEntry("code", "Visual Studio Code", "/usr/bin/code"),
                                  test::unreadDesktopEntry("org.signal.Signal", {"Signal"}), cut},
                                 {},
                                 true});
    EXPECT_EQ(withCut.incompleteFor("Signal"),
              unread.substr(0, unread.find(':') + 2) + "org.signal.Signal.desktop не прочитан целиком");
    for (const char* name : {"Notes2", "Code", "Messenger"}) {
        EXPECT_EQ(withCut.incompleteFor(name),
                  "Список установленных программ неполный: messenger.desktop не прочитан целиком")
            << name;
    }
    const InstalledProgram* code = withCut.otherClaimant("Code", ProgramClaims::By::anyName, {});
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->source, "code.desktop");

    const ProgramClaims partial(
        {{test::unreadDesktopEntry("signal-desktop", {"signal", "desktop"})}, {}, false});
    EXPECT_EQ(partial.incompleteFor("Signal"), "Список установленных программ неполный");
    EXPECT_EQ(partial.incompleteFor("Notes2"), "Список установленных программ неполный");
}

TEST(ProgramClaimsTest, AProgramsPathShowsTheHomeAsTilde) {
    struct PathCase {
        std::string path;
        std::string home;
        std::string shown;
    };
    for (const PathCase& c : std::vector<PathCase>{
             {"/home/anna/.local/bin/slack", "/home/anna", "~/.local/bin/slack"},
             {"/home/anna/bin/tool", "/home/anna/", "~/bin/tool"},
             {"/home/anna", "/home/anna", "~"},
             // Another home that begins with the same letters is not below this one.
             {"/home/annabel/bin/tool", "/home/anna", "/home/annabel/bin/tool"},
             {"/usr/bin/code", "/home/anna", "/usr/bin/code"},
             {"/usr/bin/code", "/", "/usr/bin/code"},
             {"/usr/bin/code", "", "/usr/bin/code"},
             {"/home/anna/bin/caf\xE9", "/home/anna", "~/bin/caf\xEF\xBF\xBD"},
         }) {
        EXPECT_EQ(programSource(c.path, c.home), c.shown) << c.path << " in " << c.home;
    }
    EXPECT_EQ(desktopEntrySource("kde4-foo"), "kde4-foo.desktop");
}

} // namespace
} // namespace sorvel::program_claims_test
