/*
 * Runs a table of path-taking calls with a NUL inside the path or name and expects the same
 * refusal from each: a SystemCallError with EINVAL, the name of the system call and a message
 * showing the NUL as visible text.
 */
#include <cerrno>
#include <functional>
#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <platform/DescriptorCalls.hpp>
#include <platform/ExclusiveRename.hpp>
#include <platform/FileStatus.hpp>
#include <platform/SystemCall.hpp>

namespace sorvel::platform {
namespace {

using namespace std::string_literals;

// Every path-taking call refuses a NUL before the kernel could act on the shorter
// path: "/tmp\0suffix" names the existing "/tmp" to the kernel.
TEST(NulPath, EveryPathCallRefusesBeforeTheKernel) {
    // The s suffix keeps all 11 characters; a string made from the plain literal would end at the
    // NUL and hold just "/tmp".
    const std::string path = "/tmp\0suffix"s;
    const std::string name = "tmp\0suffix"s;
    // Relative to the root the shortened name "tmp" exists too, so the calls on a descriptor meet
    // the same trap as those on a whole path.
    const UniqueFd root = openPath("/", O_RDONLY | O_DIRECTORY);
    struct Case {
        const char* call;
        std::string shown;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"statx", "/tmp\\0suffix",
         [&] {
             statusAt(AT_FDCWD, path);
         }},
        {"statx", "/tmp\\0suffix",
         [&] {
             statusFollowingLinks(path);
         }},
        {"statx", "tmp\\0suffix",
         [&] {
             statusAt(root, name);
         }},
        {"open", "/tmp\\0suffix",
         [&] {
             openPath(path, O_PATH);
         }},
        {"readlink", "/tmp\\0suffix",
         [&] {
             readLink(path, 64);
         }},
        {"mkdir", "/tmp\\0suffix",
         [&] {
             makeDirectory(path, 0700);
         }},
        {"openat", "tmp\\0suffix",
         [&] {
             openAt(root, name, O_PATH);
         }},
        {"readlinkat", "tmp\\0suffix",
         [&] {
             readLinkAt(root.get(), name, 64);
         }},
        {"renameat2", "tmp\\0suffix",
         [&] {
             renameExclusive(root.get(), name, root.get(), "x");
         }},
        {"unlinkat", "tmp\\0suffix",
         [&] {
             unlinkAt(root.get(), name, 0);
         }},
    };
    for (const Case& c : cases) {
        try {
            c.run();
            // Records the failure without leaving the test, so the remaining calls are still
            // tried.
            ADD_FAILURE() << c.call << " accepted a NUL";
        } catch (const SystemCallError& error) {
            // The code tells this refusal from an answer of the kernel: making the existing "/tmp"
            // would fail with EEXIST instead.
            EXPECT_EQ(error.code(), EINVAL) << c.call;
            EXPECT_EQ(error.call(), c.call);
            EXPECT_EQ(std::string(error.what()), "Системная операция "s + c.call + " не удалась для «" +
                                                     c.shown + "»: недопустимый аргумент");
        }
    }
}

} // namespace
} // namespace sorvel::platform
