#include <gtest/gtest.h>
#include <privileged/RemovalPaths.hpp>

namespace sorvel::removal_paths_test {
namespace {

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
    EXPECT_EQ(RemovalPaths::helperCopyTemplate, "/tmp/zelto-helper.XXXXXXXX");
}

} // namespace
} // namespace sorvel::removal_paths_test
