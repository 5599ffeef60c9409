/*
 * Checks how the folder chooser turns typed text into one absolute path, and the wording of its
 * count and error lines. The resolver receives the home folder and the current folder as
 * arguments, so the expected paths are fixed strings that do not depend on the account running the
 * tests. Blank input must give no path.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <app/presentation/cleanup/PathChooserPresentation.hpp>

namespace sorvel {
namespace {

TEST(PathChooserPresentation, ATypedPathNamesOneAbsoluteFolder) {
    struct Case {
        const char* typed;
        std::optional<std::string> path;
    };
    // Relative text starts at /home/me/work, three levels deep, so five ".." parts stop at the
    // root.
    const Case cases[] = {
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"~", "/home/me"},
        {"~/", "/home/me"},
        {"~/Загрузки/", "/home/me/Загрузки"},
        {"~other", "/home/me/work/~other"},
        {"docs", "/home/me/work/docs"},
        {"./docs/../src", "/home/me/work/src"},
        {"..", "/home/me"},
        {"../../../../..", "/"},
        {"/", "/"},
        {"//var///log/", "/var/log"},
        {"/var/./log/..", "/var"},
        {"  /tmp  ", "/tmp"},
        {"a b", "/home/me/work/a b"},
    };
    for (const Case& entry : cases) {
        EXPECT_EQ(PathChooserPresentation::enteredPath(entry.typed, "/home/me", "/home/me/work"), entry.path)
            << '"' << entry.typed << '"';
    }
}

TEST(PathChooserPresentation, CountAndErrorTexts) {
    EXPECT_EQ(PathChooserPresentation::chosenCountText(0), "Выбрано: 0");
    EXPECT_EQ(PathChooserPresentation::chosenCountText(12), "Выбрано: 12");
    EXPECT_FALSE(PathChooserPresentation::canAdd(0));
    EXPECT_TRUE(PathChooserPresentation::canAdd(1));
    EXPECT_EQ(PathChooserPresentation::missingFolderText("/home/me/нет"), "Папка не найдена: /home/me/нет");
}

} // namespace
} // namespace sorvel
