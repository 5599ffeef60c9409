#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <core/evaluation/HeldPathWatch.hpp>
#include <core/policy/PathSafety.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::held_path_watch_test {
namespace {

// The components below "/" of a folder of the test's own, as the file system
// resolves them (the temporary folder's place may pass through a link).
std::vector<std::string> nativeOf(const std::string& path) {
    std::vector<std::string> native;
    for (const auto& component : std::filesystem::canonical(path)) {
        if (component != "/") {
            native.push_back(component.string());
        }
    }
    return native;
}

class HeldPathWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!watch.available()) {
            GTEST_SKIP() << "the kernel offers no watch here";
        }
    }

    std::string folderAt(const std::string& name) const {
        const std::string path = std::filesystem::canonical(folder.path()).string() + "/" + name;
        test::makeFolder(path);
        return path;
    }
    // The watch of a folder as its proof reads it now.
    std::optional<HeldPathWatch::Path> watched(const std::string& path, std::size_t keepFree = 0) {
        return watch.watch(nativeOf(path), PathSafety::chain(URL::fileURL(path, true), false), std::nullopt,
                           keepFree);
    }

    test::TemporaryFolder folder;
    HeldPathWatch watch;
};

// Each watched object holds a descriptor and a kernel watch shared with every other
// program of the user: a path that would take the watch past its objects is left to
// be proven by reading, the room kept free for others counted in; a path through
// objects already watched still is.
TEST_F(HeldPathWatchTest, NoMoreObjectsAreWatchedThanTheLimit) {
    const std::string first = folderAt("d0");
    std::vector<HeldPathWatch::Path> held;
    std::optional<HeldPathWatch::Path> path = watched(first);
    ASSERT_TRUE(path) << "the temporary folder's file system is not watched";
    // "/", the folders down to the temporary folder, then one object per sibling.
    const std::size_t shared = nativeOf(first).size();
    held.push_back(std::move(*path));
    std::size_t watchedFolders = 1;
    for (std::size_t index = 1; index < HeldPathWatch::maximumObjects; ++index) {
        path = watched(folderAt("d" + std::to_string(index)));
        if (!path) {
            break;
        }
        held.push_back(std::move(*path));
        ++watchedFolders;
    }
    EXPECT_EQ(shared + watchedFolders, HeldPathWatch::maximumObjects);
    EXPECT_TRUE(watched(first)) << "a path through watched objects needs no more";

    held.pop_back();
    const std::string next = folderAt("next");
    EXPECT_FALSE(watched(next, 1)) << "the room kept free counts";
    EXPECT_TRUE(watched(next));
}

// A folder is watched only as the object its proof read: one put in its place since
// is not watched in its stead, and the path is left to be proven by reading.
TEST_F(HeldPathWatchTest, AFolderReplacedSinceItsProofIsNotWatched) {
    const std::string parent = folderAt("parent");
    const std::string child = folderAt("parent/child");
    const std::vector<std::string> native = nativeOf(child);
    const PathSafety::Chain proof = PathSafety::chain(URL::fileURL(child, true), false);
    std::filesystem::rename(parent, folder / "moved");
    test::makeFolder(parent);
    test::makeFolder(child);
    EXPECT_FALSE(watch.watch(native, proof));
    EXPECT_TRUE(watch.watch(native, PathSafety::chain(URL::fileURL(child, true), false)));
}

} // namespace
} // namespace sorvel::held_path_watch_test
