/*
 * Checks what the constructor of DescriptorRemoval accepts and refuses, without calling remove, so
 * the bundle on disk survives each check. The fixture builds a small bundle in a temporary folder,
 * and request takes a snapshot of it. A test then spoils the request, the scope or the disk and
 * passes the request to outcome, which returns the failure text or "no error". Where the disk is
 * changed to differ from the snapshot, the request must be taken first. With inspect set to false
 * the constructor leaves the contents unwalked, which separates refusals of the request from
 * refusals of what the bundle holds.
 */
#include <functional>
#include <optional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <privileged/DescriptorRemoval.hpp>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <support/BundleFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/FreeInodes.hpp>
#include <support/PolicyFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/RemovalFixtures.hpp>
#include <support/TemporaryFolder.hpp>
#include <support/UnixSocket.hpp>

namespace sorvel::descriptor_removal_test {
namespace {

using test::makeFolder;
using test::writeFile;

constexpr const char* identifier = "org.example.victim";

// A bundle inside a folder standing for "/Applications".
class DescriptorRemovalTest : public test::LeakCheckedTest {
protected:
    // The paths are const, so they are set here rather than in SetUp. They are built from folder,
    // which must therefore stay declared before them.
    DescriptorRemovalTest() : root(folder / "Applications"), bundle(root + "/Victim.app") {
        makeFolder(root);
        test::makeBundle(bundle, identifier, "Victim");
        makeFolder(bundle + "/Contents/MacOS");
        writeFile(bundle + "/Contents/MacOS/victim", "program");
        // A relative link that stays inside the bundle. It counts as an entry of its own in the
        // sum that WalkBounds relies on.
        test::makeSymlink("MacOS/victim", bundle + "/Contents/current");
    }

    // Reads the disk on each call. A test that changes the bundle or its parents keeps an earlier
    // result to stand for what was planned.
    PrivilegedRemovalRequest request() const { return test::removalRequest(bundle, identifier, 501); }

    // Without a scope of its own, a test gets one whose root is the folder holding the bundle.
    std::string outcome(const PrivilegedRemovalRequest& changed, bool inspect = true,
                        const std::optional<RemovalScope>& scope = std::nullopt) const {
        // The object is a temporary that is destroyed at once, so only its construction can fail
        // here.
        return test::failureOf(
            [&] { DescriptorRemoval(changed, scope ? *scope : test::scopeInside(root), inspect); });
    }
    std::string outcome(bool inspect = true) const { return outcome(request(), inspect); }

    test::TemporaryFolder folder;
    const std::string root;
    const std::string bundle;
};

// A request for the bundle with its URL (and id) moved to `path`.
PrivilegedRemovalRequest movedTo(PrivilegedRemovalRequest request, const std::string& path) {
    // The id must move together with the URL, or the request would be refused for their difference
    // and not for the new path. The identity and the parent folders still describe the original
    // bundle.
    request.item.url = URL::fileURL(path, true);
    request.item.id = request.item.url.path();
    return request;
}

TEST_F(DescriptorRemovalTest, AcceptsABundleOfTheScopeWithItsSnapshot) {
    EXPECT_EQ(outcome(true), "no error");
    EXPECT_EQ(outcome(false), "no error");
    PrivilegedRemovalRequest withoutOwnEntry = request();
    // The snapshot may hold the bundle itself beside its parent folders, but need not. If the
    // entry is there, it has to agree with the item, as SnapshotRefusals shows.
    withoutOwnEntry.ancestors.erase(bundle);
    EXPECT_EQ(outcome(withoutOwnEntry), "no error");
}

TEST_F(DescriptorRemovalTest, PlacementRefusals) {
    using Change = std::function<void(PrivilegedRemovalRequest&, RemovalScope&)>;
    // The path is the bundle's own, percent-encoded, so only the scheme and host make this URL
    // unfit.
    const std::optional<URL> web = URL::parse("https://example.org" + percentEncodedPath(bundle));
    ASSERT_TRUE(web) << bundle;
    // Sets the identifier and the evidence together. Left apart, they would disagree, and the case
    // would be refused as evidence of another owner whatever the identifier was.
    const auto owner = [](const std::string& id) {
        return [id](PrivilegedRemovalRequest& r, RemovalScope&) {
            r.item.ownerBundleIdentifier = id;
            r.item.evidence = OwnershipEvidence::applicationBundle(id);
        };
    };
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"the root itself",
         [&](auto& r, auto&) {
             r = movedTo(r, root);
         }},
        {"doubled slash",
         [&](auto& r, auto&) {
             // The id is copied from the URL so that the two agree and the doubled slash is the
             // only thing wrong.
             r.item.url = URL::fileURL(root + "//Victim.app", true);
             r.item.id = r.item.url.path();
         }},
        {"dot component",
         [&](auto& r, auto&) {
             r = movedTo(r, root + "/./Victim.app");
         }},
        {"dot-dot component",
         [&](auto& r, auto&) {
             r = movedTo(r, root + "/x/../Victim.app");
         }},
        {"not a file URL",
         [&](auto& r, auto&) {
             r.item.url = *web;
         }},
        {"id differs from the path",
         [&](auto& r, auto&) {
             // Names the same folder, yet the id is compared as text, so a trailing slash is
             // enough for a refusal.
             r.item.id = bundle + "/";
         }},
        {"not an application",
         [](auto& r, auto&) {
             r.item.category = FileCategory::cache;
         }},
        {"not confirmed",
         [](auto& r, auto&) {
             r.item.eligibility = CandidateEligibility::ambiguous("Неясно");
         }},
        {"no .app extension",
         [&](auto& r, auto&) {
             r = movedTo(r, root + "/Victim.bundle");
         }},
        {"only an extension",
         [&](auto& r, auto&) {
             // A name that is nothing but the extension has no application name before it.
             r = movedTo(r, root + "/.app");
         }},
        {"no identity",
         [](auto& r, auto&) {
             r.item.identity.reset();
         }},
        {"identity of a file",
         [](auto& r, auto&) {
             r.item.identity->kind = FileKind::file;
         }},
        {"other evidence",
         [&](auto& r, auto&) {
             // The evidence is for the right identifier but of a kind other than an application
             // bundle.
             r.item.evidence =
                 OwnershipEvidence::exactBundleIDPath(identifier, URL::fileURL(root, true), "Victim");
         }},
        {"evidence of another owner",
         [](auto& r, auto&) {
             r.item.evidence = OwnershipEvidence::applicationBundle("org.example.other");
         }},
        {"invalid identifier", owner("victim")},
        {"system identifier", owner("com.apple.Safari")},
        {"own identifier", owner("org.sorvelapp.Sorvel")},
        {"former own identifier", owner("org.zelto.app")},
        {"no roots",
         [](auto&, auto& s) {
             s.roots.clear();
         }},
        {"outside every root",
         [&](auto&, auto& s) {
             s.roots = {URL::fileURL(folder / "Other", true)};
         }},
        {"the root is the bundle",
         [&](auto&, auto& s) {
             // A root has to lie above the bundle; being equal to it is not enough.
             s.roots = {URL::fileURL(bundle, true)};
         }},
        {"protected path above",
         [&](auto&, auto& s) {
             s.protectedPaths.push_back(root);
         }},
        {"protected path equal",
         [&](auto&, auto& s) {
             s.protectedPaths.push_back(bundle);
         }},
        {"protected bundle equal",
         [&](auto&, auto& s) {
             s.protectedURLs = {URL::fileURL(bundle, true)};
         }},
        {"protected bundle around",
         [&](auto&, auto& s) {
             // The scope is widened to the temporary folder so that the bundle still lies within
             // it and the protected folder is not a root itself. What remains wrong is that a
             // protected bundle encloses the one to be deleted.
             s.protectedURLs = {URL::fileURL(root, true)};
             s.roots = {URL::fileURL(folder.path(), true)};
         }},
        {"protected bundle inside",
         [&](auto&, auto& s) {
             // Protection works in this direction too, since deleting the outer bundle would take
             // the protected one with it.
             s.protectedURLs = {URL::fileURL(bundle + "/Contents/Helpers/Sorvel.app", true)};
         }},
        {"nested in a bundle",
         [&](auto& r, auto&) {
             r = movedTo(r, root + "/Outer.app/Contents/Victim.app");
         }},
        {"nested in an upper-case bundle",
         [&](auto& r, auto&) {
             // The extension of an enclosing folder counts in either case, so a bundle inside
             // "Folder.APP" is nested as well.
             r = movedTo(r, root + "/Folder.APP/Victim.app");
         }},
    };
    for (const auto& c : cases) {
        // Request and scope are made anew for each case, so a change cannot carry over into the
        // next one. All cases share one message, which is why the name is added to a failure.
        PrivilegedRemovalRequest changed = request();
        RemovalScope scope = test::scopeInside(root);
        c.change(changed, scope);
        EXPECT_EQ(outcome(changed, true, scope), "Пакет не входит в разрешённую область удаления") << c.name;
    }
}

TEST_F(DescriptorRemovalTest, SnapshotRefusals) {
    // Its kind is that of a directory, so it differs from the real folders only by its numbers.
    const FileIdentity other{1, 2, FileKind::directory};
    using Change = std::function<void(PrivilegedRemovalRequest&)>;
    const struct {
        const char* name;
        Change change;
        std::string expected;
    } cases[] = {
        {"no root", [](auto& r) { r.ancestors.erase("/"); }, "Корень пути изменился"},
        {"another root", [&](auto& r) { r.ancestors["/"] = other; }, "Корень пути изменился"},
        {"a folder missing", [&](auto& r) { r.ancestors.erase(root); }, "Родительская папка изменилась"},
        {"another folder", [&](auto& r) { r.ancestors[root] = other; }, "Родительская папка изменилась"},
        {"an extra entry", [](auto& r) { r.ancestors["/etc"] = test::identityAt("/etc"); },
         "Неполный снимок родительских папок"},
        {"the bundle's entry differs", [&](auto& r) { r.ancestors[bundle] = other; },
         "Некорректный снимок пакета"},
        {"the bundle's identity differs from the item's",
         [&](auto& r) {
             // The bundle's own entry is removed as well. Left in, it would disagree with the
             // altered identity and give the refusal of the case before this one, not the
             // comparison with the bundle on disk.
             r.item.identity->inode += 1;
             r.ancestors.erase(bundle);
         },
         "Пакет изменился"},
    };
    for (const auto& c : cases) {
        PrivilegedRemovalRequest changed = request();
        c.change(changed);
        // The contents are not walked, so these refusals come from the snapshot alone.
        EXPECT_EQ(outcome(changed, false), c.expected) << c.name;
    }
}

TEST_F(DescriptorRemovalTest, ChangesOnTheWayToTheBundle) {
    // Taken while "Applications" is still a real folder; everything below is compared with this
    // state.
    const PrivilegedRemovalRequest planned = request();

    // An identical tree behind a link: the link is refused, not followed. With
    // O_DIRECTORY, Linux reports a final link as ENOTDIR rather than ELOOP.
    ASSERT_EQ(::rename(root.c_str(), (folder / "Real").c_str()), 0);
    test::makeSymlink(folder / "Real", root);
    EXPECT_EQ(outcome(planned),
              "Не удалось безопасно открыть " + root + " (" + std::to_string(ENOTDIR) + ")");
    // Removes only the link. The original tree stays in "Real".
    ASSERT_EQ(::unlink(root.c_str()), 0);

    // Another folder holding the same bundle.
    makeFolder(root);
    // A rename keeps the bundle's inode, so the bundle still matches the plan and only its parent
    // is new. The old parent still exists as "Real", so its inode number cannot have been given to
    // the new one.
    ASSERT_EQ(::rename((folder / "Real/Victim.app").c_str(), bundle.c_str()), 0);
    EXPECT_EQ(outcome(planned), "Родительская папка изменилась");
}

TEST_F(DescriptorRemovalTest, ChangesOfTheBundle) {
    const PrivilegedRemovalRequest planned = request();
    // Only the information file is rewritten. The bundle keeps its identity, so the changed owner
    // is found by reading the file.
    writeFile(bundle + "/Contents/Info.plist", test::xmlPlist({{"CFBundleIdentifier", "org.example.other"}}));
    EXPECT_EQ(outcome(planned), "Владелец пакета изменился");

    // The old bundle is moved aside rather than deleted, which keeps its inode in use. The new
    // one, equal in path and content, must then get another number and be told apart by it.
    ASSERT_EQ(::rename(bundle.c_str(), (folder / "Old.app").c_str()), 0);
    test::makeBundle(bundle, identifier, "Victim");
    EXPECT_EQ(outcome(planned), "Пакет изменился");
}

// Makes `count` empty files in `path` quickly.
void makeFiles(const std::string& path, std::size_t count) {
    // Opening each file relative to one directory descriptor saves looking up the whole path tens
    // of thousands of times. O_EXCL refuses a name that already exists, so the number of new files
    // is exactly `count`. A failed ASSERT leaves only this function, not the calling test.
    makeFolder(path);
    const UniqueFd directory(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(directory);
    for (std::size_t index = 0; index < count; ++index) {
        const std::string name = "f" + std::to_string(index);
        const int fd = ::openat(directory.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
}

TEST_F(DescriptorRemovalTest, SpecialFilesAndLinksInsideTheBundle) {
    // One link leads outside the bundle and one leads nowhere. Both are accepted, because a link
    // is an entry in itself and its target plays no part.
    test::makeSymlink("/etc/passwd", bundle + "/Contents/outside");
    test::makeSymlink("../../missing", bundle + "/Contents/dangling");
    EXPECT_EQ(outcome(), "no error");

    ASSERT_EQ(::mkfifo((bundle + "/Contents/pipe").c_str(), 0600), 0);
    EXPECT_EQ(outcome(), "Специальные файлы исключены из удаления");
    // Each special file is removed before the next is made, so that every refusal can be put down
    // to the one then present.
    ASSERT_EQ(::unlink((bundle + "/Contents/pipe").c_str()), 0);

    // The socket lies one folder deeper than the pipe, so finding it takes a walk below
    // "Contents".
    const std::string socketPath = bundle + "/Contents/MacOS/socket";
    const test::BoundSocket listener = test::bindUnixSocket(socketPath);
    ASSERT_EQ(listener.refusal, "");
    EXPECT_EQ(outcome(), "Специальные файлы исключены из удаления");
    EXPECT_EQ(outcome(false), "no error") << "the dry run does not walk the contents";
    ASSERT_EQ(::unlink(socketPath.c_str()), 0);

    // Making a device node needs privileges that the test may lack. Its failure is no error here;
    // the check is then left out.
    if (::mknod((bundle + "/Contents/null").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
        EXPECT_EQ(outcome(), "Специальные файлы исключены из удаления");
    }
}

TEST_F(DescriptorRemovalTest, WalkBounds) {
    // Enough inodes for the 100,000 allowed entries and the one beyond them. Without them the test
    // would fail for want of space and say nothing about the limit.
    if (const std::string shortage = test::inodeShortage(folder.path(), 100'001); !shortage.empty()) {
        GTEST_SKIP() << shortage;
    }
    // Contents, Contents/Info.plist, Contents/MacOS, its program, the link: 5 entries.
    makeFiles(bundle + "/A", 50'000);
    // The new folders count as entries too: 5 from the fixture, 1 + 50,000 for A and 1 + 49,993
    // for B make exactly 100,000.
    makeFiles(bundle + "/B", 49'993);
    EXPECT_EQ(outcome(), "no error") << "exactly 100,000 entries";
    // The entry numbered 100,001, the first one over the limit.
    writeFile(bundle + "/B/one-more");
    EXPECT_EQ(outcome(), "Превышен лимит безопасного удаления");
}

TEST_F(DescriptorRemovalTest, DepthBound) {
    // After round n the path ends n levels below the bundle, so the loop leaves a chain of exactly
    // 256. One more folder is refused, which fixes the bound from both sides.
    std::string deepest = bundle;
    for (int level = 1; level <= 256; ++level) {
        deepest += "/d";
        makeFolder(deepest);
    }
    EXPECT_EQ(outcome(), "no error") << "256 levels below the bundle";
    makeFolder(deepest + "/d");
    EXPECT_EQ(outcome(), "Пакет содержит слишком глубокие папки");
}

TEST_F(DescriptorRemovalTest, DeadlineFromConstruction) {
    auto now = platform::BootClock::now();
    DescriptorRemovalSeams seams;
    // Each reading of the clock moves it on by 45 s: construction, then one entry.
    seams.clock = [&] {
        // Returns the current value and stores the later one, so successive readings give the
        // start, 45 s and 90 s after it. The bundle holds only five entries, so the limit reported
        // can be that of time and not of number.
        return std::exchange(now, now + std::chrono::seconds(45));
    };
    EXPECT_EQ(test::failureOf([&] { DescriptorRemoval(request(), test::scopeInside(root), true, seams); }),
              "Превышен лимит безопасного удаления");
}

TEST_F(DescriptorRemovalTest, MountsInsideTheBundleAreRefused) {
    if (!test::isRoot()) {
        GTEST_SKIP() << "mounting needs root";
    }
    makeFolder(bundle + "/Contents/Volume");
    SORVEL_SKIP_IF_REFUSED(test::mountTmpfs(bundle + "/Contents/Volume"));
    EXPECT_EQ(outcome(), "Точки подключения исключены из удаления") << "another device";
    // The mount lies below the bundle, so the dry run, which does not walk the contents, has
    // nothing to object to.
    EXPECT_EQ(outcome(false), "no error");
    // Frees the same folder to serve as the mount point for the second half.
    test::unmount(bundle + "/Contents/Volume");

    // A bind mount of the same file system has the same device number: only the
    // mount id tells it.
    makeFolder(folder / "Elsewhere");
    writeFile(folder / "Elsewhere/keep", "keep");
    SORVEL_SKIP_IF_REFUSED(test::bindMount(folder / "Elsewhere", bundle + "/Contents/Volume"));
    struct stat inside {};
    struct stat bundleStatus {};
    ASSERT_EQ(::lstat((bundle + "/Contents/Volume").c_str(), &inside), 0);
    ASSERT_EQ(::lstat(bundle.c_str(), &bundleStatus), 0);
    // Makes sure of what this half depends on: the mounted folder really has the bundle's device
    // number. If it did not, the refusal below could come from comparing devices, as in the first
    // half.
    ASSERT_EQ(inside.st_dev, bundleStatus.st_dev);
    EXPECT_EQ(outcome(), "Точки подключения исключены из удаления") << "a bind mount";
    // Undone before the fixture clears its temporary folder, so that the clean-up does not meet a
    // mount point in use.
    test::unmount(bundle + "/Contents/Volume");
}

} // namespace
} // namespace sorvel::descriptor_removal_test
