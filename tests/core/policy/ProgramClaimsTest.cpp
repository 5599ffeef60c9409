// How the user is told which other program claims a folder: by its title and where
// the list found it, so that two programs of one title can be told apart.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// A program file's name is made of its parts and of the runs of them from its start,
// as written: AppImages ship as Name-version-arch.AppImage.
TEST(ProgramClaimsTest, AFileNameIsMadeOfItsPartsAndTheirRunsFromItsStart) {
    struct NameCase {
        std::string name;
        std::vector<std::string_view> parts;
    };
    for (const NameCase& c : std::vector<NameCase>{
             {"Signal-7.36.0-x86_64.AppImage",
              {"Signal", "7", "Signal-7", "36", "Signal-7.36", "0", "Signal-7.36.0", "x86",
               "Signal-7.36.0-x86", "64", "Signal-7.36.0-x86_64", "AppImage"}},
             {"signal-desktop", {"signal", "desktop"}},
             {"My Tool	Beta", {"My", "Tool", "My Tool", "Beta"}},
             // Separators side by side, or at an end, make no empty part.
             {"-a--b.", {"a", "-a", "b", "-a--b"}},
             {"signal", {}},
             {"", {}},
             {"---", {}},
         }) {
        EXPECT_EQ(fileNameParts(c.name), c.parts) << c.name;
    }
}

// Every part of a program's file name and every run of them from its start claims,
// compared without case, as its whole names do; what is no such part or run does not.
// The first program in the list's order claims, whether by a name or a part (the
// entry named Signal comes last), unless it runs from the bundle itself.
TEST(ProgramClaimsTest, AProgramsFileNamesClaimByTheirParts) {
    InstalledProgram appImage =
        test::programOnPath("/home/anna/Apps/Signal-7.36.0-x86_64.AppImage", "/home/anna");
    InstalledProgram bundled = test::desktopEntry(
        "messenger", "Secure Messenger", "/home/anna/Applications/Signal.app/Contents/MacOS/signal-beta");
    bundled.fileNames = {"signal-beta"};
    ProgramClaims claims({{bundled, appImage, test::desktopEntry("notes", "Notes", "/usr/bin/notes-app"),
                           test::desktopEntry("org.signal.Signal", "Signal", "signal")},
                          {},
                          true});
    for (const char* name : {"Signal", "signal", "SIGNAL-7", "Signal-7.36", "Signal-7.36.0-x86",
                             "Signal-7.36.0-x86_64", "AppImage", "Signal-7.36.0-x86_64.AppImage"}) {
        const InstalledProgram* other =
            claims.otherClaimant(name, ProgramClaims::By::anyName,
                                 std::vector<URL>{URL::fileURL("/home/anna/Applications/Signal.app", true)});
        ASSERT_NE(other, nullptr) << name;
        EXPECT_EQ(other->source, "~/Apps/Signal-7.36.0-x86_64.AppImage") << name;
    }
    // Without the bundle set aside, the entry before it in the list claims "signal".
    const InstalledProgram* first = claims.otherClaimant("Signal", ProgramClaims::By::anyName, {});
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->source, "messenger.desktop");
    for (const char* name : {"Signal-7.3", "ignal", "7.36", "x86_64", "Signal-", "7.36.0-x86_64", "AppImag",
                             "Notes2", "notes-"}) {
        EXPECT_EQ(claims.otherClaimant(name, ProgramClaims::By::anyName, {}), nullptr) << name;
    }
    EXPECT_NE(claims.otherClaimant("Notes", ProgramClaims::By::anyName, {}), nullptr);
    EXPECT_NE(claims.otherClaimant("app", ProgramClaims::By::anyName, {}), nullptr);
    // A part is no identifier.
    EXPECT_EQ(claims.otherClaimant("Signal", ProgramClaims::By::identifier, {}), nullptr);

    // Moved, the parts still find their program.
    ProgramClaims moved = std::move(claims);
    ProgramClaims assigned;
    assigned = std::move(moved);
    const InstalledProgram* afterMove = assigned.otherClaimant("signal-7.36", ProgramClaims::By::anyName, {});
    ASSERT_NE(afterMove, nullptr);
    EXPECT_EQ(afterMove->title, "Signal-7.36.0-x86_64.AppImage");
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
