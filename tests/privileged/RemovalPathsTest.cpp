/*
 * Checks the fixed paths a removal relies on and the names it gives a restored bundle, by running
 * the RemovalPaths functions over tables of inputs and expected results. The first tests settle
 * which socket path is accepted and where the helper's copy may go. The later ones follow
 * restoredName as its attempt number grows: attempt 0 keeps the bundle's own name, the next
 * attempts add a word and then a number, and the last ones add random digits. The tests share no
 * state, so they can run in any order.
 */
#include <array>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <privileged/RemovalPaths.hpp>

#include <core/applications/HelperRemains.hpp>

namespace sorvel::removal_paths_test {
namespace {

// The check is on the text of the whole path: the fixed prefix, eight letters or digits, then
// "/socket". Seven or nine characters fail, and so does a dot among the eight. The "//" and "/./"
// rows would resolve to the same file as the accepted first row and are still refused, so nothing
// may normalise the path before the check.
TEST(RemovalPathsTest, OnlyASocketInAFolderTheTemplateCanMake) {
    struct PathCase {
        std::string path;
        bool accepted;
    };
    for (const PathCase& c : std::vector<PathCase>{
             {"/tmp/zelto-removal.aB3dE5gH/socket", true},
             {"/tmp/zelto-removal.00000000/socket", true},
             {"/tmp/zelto-removal.x/../../home/u/d/socket", false},
             {"/tmp/zelto-removal.aB3dE5g/socket", false},
             {"/tmp/zelto-removal.aB3dE5gHi/socket", false},
             {"/tmp/zelto-removal.aB3d.5gH/socket", false},
             {"/tmp/zelto-removal.../../x/socket", false},
             {"/tmp/zelto-removal.aB3dE5gH//socket", false},
             {"/tmp/zelto-removal.aB3dE5gH/./socket", false},
             {"/tmp/zelto-removal.aB3dE5gH/socket/", false},
             {"/tmp/zelto-removal.aB3dE5gH/sock", false},
             {"/tmp/zelto-removal.aB3dE5gH/other", false},
             {"/private/tmp/zelto-removal.aB3dE5gH/socket", false},
             {"/var/tmp/zelto-removal.aB3dE5gH/socket", false},
             {std::string("/tmp/zelto-removal.aB3d\0E5g/socket", 35), false},
             {"", false},
         }) {
        EXPECT_EQ(RemovalPaths::isSessionSocketPath(c.path), c.accepted) << c.path;
    }
}

// The helper's copy goes into /tmp, else /var/tmp, and nowhere else.
TEST(RemovalPathsTest, TheHelpersCopyFoldersInTheirOrder) {
    using RemovalPaths::HelperCopyFolder;
    // Array equality compares element by element, so swapping the two folders fails here even
    // though the table below would still pass.
    EXPECT_EQ(RemovalPaths::helperCopyFolders, (std::array{HelperCopyFolder::tmp, HelperCopyFolder::varTmp}));
    const struct {
        HelperCopyFolder folder;
        std::string_view path;
        std::string_view copyTemplate;
    } cases[] = {
        {HelperCopyFolder::tmp, "/tmp", "/tmp/zelto-helper.XXXXXXXX"},
        {HelperCopyFolder::varTmp, "/var/tmp", "/var/tmp/zelto-helper.XXXXXXXX"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RemovalPaths::folderPath(c.folder), c.path);
        EXPECT_EQ(RemovalPaths::helperCopyTemplate(c.folder), c.copyTemplate);
    }
}

// A name of at most 255 bytes that no character is cut in, ending as the bundle did.
TEST(RemovalPathsTest, RestoredNamesFitBesideTheBundle) {
    // 251 bytes and ".app" make exactly 255, so attempt 0 must leave this name uncut.
    const std::string longStem(251, 'x');
    // "я" takes two bytes in UTF-8, so the stem is 125 letters in 250 bytes and a cut at an odd
    // length would fall inside a letter.
    const std::string cyrillicStem = [] {
        std::string stem;
        while (stem.size() < 250) {
            stem += "я";
        }
        return stem;
    }();
    // The added word costs 29 bytes: a space, two brackets and 13 Cyrillic letters of two bytes
    // each. With ".app" that leaves 255 - 4 - 29 = 222 bytes for the stem. Only the stem is
    // shortened; the extension keeps its spelling, as "Evil.APP" shows, and only the last dot
    // starts it, as "my.tool.app" shows.
    const struct {
        std::string bundle;
        int attempt;
        std::string expected;
    } cases[] = {
        {"Evil.app", 0, "Evil.app"},
        {"Evil.app", 1, "Evil (восстановлено).app"},
        {"Evil.app", 2, "Evil (восстановлено 2).app"},
        {"Evil.APP", 1, "Evil (восстановлено).APP"},
        {"my.tool.app", 3, "my.tool (восстановлено 3).app"},
        {longStem + ".app", 0, longStem + ".app"},
        {longStem + ".app", 1, std::string(255 - 4 - 29, 'x') + " (восстановлено).app"},
        {cyrillicStem + ".app", 1, cyrillicStem.substr(0, 222) + " (восстановлено).app"},
        // 219 bytes of room: the last "я" would be cut in half, so it goes whole.
        {cyrillicStem + ".app", 10, cyrillicStem.substr(0, 218) + " (восстановлено 10).app"},
    };
    for (const auto& c : cases) {
        const std::string name = RemovalPaths::restoredName(c.bundle, c.attempt);
        EXPECT_EQ(name, c.expected) << c.bundle << " " << c.attempt;
        EXPECT_LE(name.size(), 255u);
        // A restored bundle must not carry a name that HelperRemains would take for one of its
        // folders.
        EXPECT_FALSE(HelperRemains::isFolderName(name));
    }
    EXPECT_EQ(RemovalPaths::restoredName("Evil.app", 100), "Evil (восстановлено 100).app");
}

// Past the numbered names, twelve random digits each time: nobody can take them in
// advance, and they fit as the numbered ones do.
TEST(RemovalPathsTest, RestoredNamesPastTheNumberedOnesAreRandom) {
    std::string cyrillicStem;
    while (cyrillicStem.size() < 250) {
        cyrillicStem += "я";
    }
    // The random form costs 42 bytes, the 29 of the plain word plus a space and twelve digits,
    // which leaves 255 - 4 - 42 = 209 for the stem. Brackets and the dot are escaped because these
    // are regular expressions.
    const struct {
        std::string bundle;
        std::string pattern;
    } cases[] = {
        {"Evil.app", "Evil \\(восстановлено [0-9A-F]{12}\\)\\.app"},
        {"Evil", "Evil \\(восстановлено [0-9A-F]{12}\\)"},
        {std::string(251, 'x') + ".app",
         std::string(255 - 4 - 42, 'x') + " \\(восстановлено [0-9A-F]{12}\\)\\.app"},
        // 209 bytes of room: the last "я" would be cut in half, so it goes whole.
        {cyrillicStem + ".app", cyrillicStem.substr(0, 208) + " \\(восстановлено [0-9A-F]{12}\\)\\.app"},
    };
    for (const auto& c : cases) {
        std::set<std::string> names;
        for (int attempt = RemovalPaths::restoredNameAttempts + 1;
             attempt <= RemovalPaths::lastRestoredNameAttempt; ++attempt) {
            const std::string name = RemovalPaths::restoredName(c.bundle, attempt);
            EXPECT_TRUE(std::regex_match(name, std::regex(c.pattern))) << name;
            EXPECT_LE(name.size(), 255u);
            EXPECT_FALSE(HelperRemains::isFolderName(name));
            names.insert(name);
        }
        // The set drops repeats, so its size matches only if every attempt gave a different name.
        // Twelve hexadecimal digits allow 2^48 values, which makes a chance repeat negligible.
        EXPECT_EQ(names.size(), static_cast<std::size_t>(RemovalPaths::randomRestoredNameAttempts))
            << c.bundle;
    }
}

} // namespace
} // namespace sorvel::removal_paths_test
