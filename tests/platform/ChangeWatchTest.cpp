#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <platform/ChangeWatch.hpp>
#include <platform/DescriptorCalls.hpp>
#include <platform/FileStatus.hpp>
#include <support/FreeInodes.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::platform {
namespace {

// Tries of a case that any mount elsewhere on the machine may disturb.
constexpr int attempts = 5;

ChangeWatch::Key keyOf(int fd) {
    const FileStatus status = statusOf(fd);
    return ChangeWatch::Key{status.device, status.inode};
}

// A folder "watched" in a fresh temporary folder, watched for itself and for the names
// "held" (a file) and "coming" (missing); "other" and "stranger" beside them are
// nobody's concern. The file "held" is watched for itself too, its writes included
// where `contents` says so.
struct Watched {
    explicit Watched(bool contents = false) {
        test::makeFolder(at(""));
        test::writeFile(at("held"), "held");
        test::writeFile(at("other"), "other");
        test::makeFolder(folder / "elsewhere");
        watch = ChangeWatch::open();
        if (!watch) {
            return;
        }
        folderFd = openPath(at(""), O_PATH | O_DIRECTORY);
        fileFd = openPath(at("held"), O_RDONLY);
        watching = watch->watch(folderFd.get(), keyOf(folderFd.get())) &&
                   watch->watch(fileFd.get(), keyOf(fileFd.get()), contents);
        if (watching) {
            watch->watchName(keyOf(folderFd.get()), "held");
            watch->watchName(keyOf(folderFd.get()), "coming");
        }
    }
    std::string at(const std::string& name) const { return folder / ("watched/" + name); }
    // Why this machine cannot watch here, or nothing.
    std::string refusal() const {
        if (!watch) {
            return "no inotify instance or mount table";
        }
        return watching ? "" : "the temporary folder's file system is not watched";
    }

    test::TemporaryFolder folder;
    std::unique_ptr<ChangeWatch> watch;
    UniqueFd folderFd;
    UniqueFd fileFd;
    bool watching = false;
};

void rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
}

void append(const std::string& path) {
    const UniqueFd file = openPath(path, O_WRONLY | O_APPEND);
    ASSERT_EQ(::write(file.get(), "x", 1), 1);
}

// Every change to a watched object or to a held name is told, once; a change to any
// other name, or anywhere else, is not. A change of the mount table anywhere is told
// too: inotify does not see a mount over a held name.
TEST(ChangeWatch, EachChangeOfAWatchedObjectOrAHeldNameIsToldOnce) {
    struct Case {
        const char* name;
        std::function<std::string(Watched&)> change;
        bool told;
    };
    const auto done = [](const std::function<void()>& step) {
        return [=](Watched&) {
            step();
            return std::string();
        };
    };
    const std::vector<Case> cases = {
        {"nothing", done([] {}), false},
        {"another name made",
         [](Watched& w) {
             test::writeFile(w.at("new"));
             return std::string();
         },
         false},
        {"another name removed",
         [](Watched& w) {
             EXPECT_EQ(::unlink(w.at("other").c_str()), 0);
             return std::string();
         },
         false},
        {"another entry's mode",
         [](Watched& w) {
             EXPECT_EQ(::chmod(w.at("other").c_str(), 0600), 0);
             return std::string();
         },
         false},
        {"another entry written",
         [](Watched& w) {
             append(w.at("other"));
             return std::string();
         },
         false},
        {"the held name removed",
         [](Watched& w) {
             EXPECT_EQ(::unlink(w.at("held").c_str()), 0);
             return std::string();
         },
         true},
        {"the held name moved away",
         [](Watched& w) {
             rename(w.at("held"), w.at("moved"));
             return std::string();
         },
         true},
        {"the held name replaced",
         [](Watched& w) {
             rename(w.at("other"), w.at("held"));
             return std::string();
         },
         true},
        {"the missing name made",
         [](Watched& w) {
             test::writeFile(w.at("coming"));
             return std::string();
         },
         true},
        {"the missing name made a folder by a move",
         [](Watched& w) {
             rename(w.folder / "elsewhere", w.at("coming"));
             return std::string();
         },
         true},
        {"the folder's mode",
         [](Watched& w) {
             EXPECT_EQ(::chmod(w.at("").c_str(), 0700), 0);
             return std::string();
         },
         true},
        {"the folder's owner",
         [](Watched& w) { return test::giveToOwner(w.at(""), test::nobodyID(), test::nobodyID()); }, true},
        {"the folder's extended attributes",
         [](Watched& w) {
             return ::setxattr(w.at("").c_str(), "user.sorvel", "1", 1, 0) == 0
                        ? std::string()
                        : std::string("extended attributes refused here");
         },
         true},
        {"the folder moved",
         [](Watched& w) {
             rename(w.at(""), w.folder / "moved");
             return std::string();
         },
         true},
        {"the held file given a second name",
         [](Watched& w) {
             EXPECT_EQ(::link(w.at("held").c_str(), (w.folder / "second").c_str()), 0);
             return std::string();
         },
         true},
        {"the held file's mode",
         [](Watched& w) {
             EXPECT_EQ(::chmod(w.at("held").c_str(), 0600), 0);
             return std::string();
         },
         true},
        {"a mount elsewhere", [](Watched& w) { return test::mountTmpfs(w.folder / "elsewhere"); }, true},
        {"a mount over the held name",
         [](Watched& w) { return test::bindMount(w.at("other"), w.at("held")); }, true},
    };
    test::SkipCount skips;
    for (const Case& c : cases) {
        // Other programs may mount or unmount anywhere at any moment, which is told
        // too: a case whose answer such a change may have spoiled is tried again.
        std::string outcome;
        for (int attempt = 0; attempt < attempts; ++attempt) {
            Watched watched;
            SORVEL_SKIP_IF_REFUSED(watched.refusal());
            const bool quietBefore = !watched.watch->changed();
            const std::string refusal = c.change(watched);
            if (!refusal.empty()) {
                outcome = "refused: " + refusal;
                break;
            }
            const bool told = watched.watch->changed();
            const bool quietAfter = !watched.watch->changed();
            outcome = std::string(told ? "told" : "not told") + (quietAfter ? "" : ", told again");
            if (quietBefore && quietAfter && told == c.told) {
                break;
            }
        }
        if (outcome.starts_with("refused: ")) {
            test::recordSkip(outcome.substr(9));
            continue;
        }
        EXPECT_EQ(outcome, c.told ? "told" : "not told") << c.name;
    }
}

// The answers of `steps` on a fresh watched folder, tried again while a mount elsewhere
// on the machine may have spoiled them; nothing once the watch is refused here.
std::string answers(const std::function<std::string(Watched&)>& steps, const std::string& expected,
                    bool contents = false) {
    std::string got;
    for (int attempt = 0; attempt < attempts && got != expected; ++attempt) {
        Watched watched(contents);
        if (!watched.refusal().empty()) {
            return expected;
        }
        got = steps(watched);
    }
    return got;
}

std::string told(ChangeWatch& watch) {
    return watch.changed() ? "told " : "quiet ";
}

// Writes are told only for an object watched for its contents.
TEST(ChangeWatch, AWriteIsToldOnlyForAFileWatchedForItsContents) {
    SORVEL_SKIP_IF_REFUSED(Watched().refusal());
    for (const bool contents : {false, true}) {
        const std::string expected = contents ? "told " : "quiet ";
        EXPECT_EQ(answers(
                      [](Watched& watched) {
                          append(watched.at("held"));
                          return told(*watched.watch);
                      },
                      expected, contents),
                  expected)
            << contents;
    }
}

// A released name or object is nobody's concern any more; a name still held by
// another holder stays told. A folder tells the attributes of its entries under their
// names: the file's mode is told while its name is held, even once the file is not.
TEST(ChangeWatch, WhatIsReleasedIsNoLongerTold) {
    SORVEL_SKIP_IF_REFUSED(Watched().refusal());
    const auto steps = [](Watched& watched) {
        ChangeWatch& watch = *watched.watch;
        const ChangeWatch::Key folder = keyOf(watched.folderFd.get());
        std::string got;
        watch.watchName(folder, "coming");
        watch.releaseName(folder, "coming");
        test::writeFile(watched.at("coming"));
        got += told(watch);
        watch.releaseName(folder, "coming");
        EXPECT_EQ(::unlink(watched.at("coming").c_str()), 0);
        got += told(watch);
        watch.release(keyOf(watched.fileFd.get()));
        EXPECT_EQ(::chmod(watched.at("held").c_str(), 0600), 0);
        got += told(watch);
        watch.releaseName(folder, "held");
        EXPECT_EQ(::chmod(watched.at("held").c_str(), 0644), 0);
        got += told(watch);
        watch.release(folder);
        EXPECT_EQ(::chmod(watched.at("").c_str(), 0700), 0);
        got += told(watch);
        return got + (watch.intact() ? "intact" : "broken");
    };
    // Still held once; released; the file released, its name held; both released; the
    // folder released.
    const std::string expected = "told quiet told quiet quiet intact";
    EXPECT_EQ(answers(steps, expected), expected);
}

// Events the kernel could not queue are lost, the held ones among them: a queue that
// overflowed, here with changes of names nobody holds, is told as a change.
TEST(ChangeWatch, ALostEventQueueIsToldAsAChange) {
    Watched watched;
    SORVEL_SKIP_IF_REFUSED(watched.refusal());
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 0;
    if (!(limitFile >> limit) || limit <= 0 || limit > 1'000'000) {
        GTEST_SKIP() << "the kernel's queue limit cannot be read or is too large to fill here";
    }
    if (const std::string shortage =
            test::inodeShortage(watched.folder.path(), static_cast<std::size_t>(limit) + 1);
        !shortage.empty()) {
        GTEST_SKIP() << shortage;
    }
    // What came before is read: only the overflow is left to tell.
    static_cast<void>(watched.watch->changed());
    // One event per name; the kernel merges only repeats of the event queued last.
    for (long index = 0; index <= limit; ++index) {
        test::writeFile(watched.at("stranger-" + std::to_string(index)), "");
    }
    EXPECT_TRUE(watched.watch->changed());
}

// An object deleted once no descriptor holds it any more takes its watch with it: that
// is told, and nothing watched afterwards counts as watched. (A held object outlives
// its deletion; the name that led to it, held in the folder above, tells that.)
TEST(ChangeWatch, AWatchTheKernelDropsIsToldAndEndsTheWatch) {
    Watched watched;
    SORVEL_SKIP_IF_REFUSED(watched.refusal());
    test::makeFolder(watched.at("gone"));
    {
        const UniqueFd gone = openPath(watched.at("gone"), O_PATH | O_DIRECTORY);
        ASSERT_TRUE(watched.watch->watch(gone.get(), keyOf(gone.get())));
    }
    ASSERT_EQ(::rmdir(watched.at("gone").c_str()), 0);
    EXPECT_TRUE(watched.watch->changed());
    EXPECT_FALSE(watched.watch->intact());
    const UniqueFd elsewhere = openPath(watched.folder / "elsewhere", O_PATH | O_DIRECTORY);
    EXPECT_FALSE(watched.watch->watch(elsewhere.get(), keyOf(elsewhere.get())));
}

// Only file systems whose every change passes through this kernel are watched: not the
// kernel's own process files.
TEST(ChangeWatch, AFileSystemWithoutNotificationsIsNotWatched) {
    const std::unique_ptr<ChangeWatch> watch = ChangeWatch::open();
    if (!watch) {
        GTEST_SKIP() << "no inotify instance or mount table here";
    }
    const UniqueFd process = openPath("/proc/self", O_PATH | O_DIRECTORY);
    EXPECT_FALSE(watch->watch(process.get(), keyOf(process.get())));
}

} // namespace
} // namespace sorvel::platform
