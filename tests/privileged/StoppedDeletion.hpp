#pragma once

// A privileged deletion stopped the way a kill stops it: remove() runs in a forked
// child that ends at once (_exit, no unwinding, nothing put back) at the first
// checkpoint the test picks, and the disk is left as that moment left it. And the
// bundle these tests stop.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <privileged/DescriptorRemoval.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <support/BundleFixtures.hpp>

namespace sorvel::test {

inline constexpr const char* victimIdentifier = "org.example.victim";

// Its information file, a program and two resources.
inline void makeVictimBundle(const std::string& path) {
    makeBundle(path, victimIdentifier, "Victim");
    makeFolder(path + "/Contents/MacOS");
    writeFile(path + "/Contents/MacOS/victim", "program");
    makeFolder(path + "/Contents/Resources");
    writeFile(path + "/Contents/Resources/a.txt", "a");
    writeFile(path + "/Contents/Resources/b.txt", "b");
}

// Empty when the child stopped at a checkpoint `stopHere` accepted; otherwise how the
// deletion ended instead.
inline std::string stopDeletion(const PrivilegedRemovalRequest& request, const RemovalScope& scope,
                                const std::function<bool(const RemovalCheckpoint&)>& stopHere) {
    DescriptorRemovalSeams seams;
    seams.checkpoint = [&](const RemovalCheckpoint& at) {
        if (stopHere(at)) {
            ::_exit(0);
        }
    };
    try {
        DescriptorRemoval removal(request, scope, true, seams);
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                removal.remove();
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(1);
        }
        int status = 0;
        if (child < 0 || ::waitpid(child, &status, 0) != child) {
            return "the deletion could not be started";
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 1 ? "the deletion ran to its end"
                                                                 : "the deletion failed";
        }
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

// The stage at the entry `relative` below the bundle.
inline std::function<bool(const RemovalCheckpoint&)> atCheckpoint(RemovalCheckpoint::Stage stage,
                                                                  std::string relative = {}) {
    return [stage, relative](const RemovalCheckpoint& at) {
        return at.stage == stage && at.relative == relative;
    };
}

// Paths of the folders in `parent` whose names a deletion's private folder has.
inline std::vector<std::string> privateFoldersIn(const std::string& parent) {
    std::vector<std::string> found;
    if (DIR* stream = ::opendir(parent.c_str())) {
        while (const dirent* entry = ::readdir(stream)) {
            if (std::string_view(entry->d_name).starts_with(".Zelto-removal-")) {
                found.push_back(parent + "/" + entry->d_name);
            }
        }
        ::closedir(stream);
    }
    return found;
}

} // namespace sorvel::test
