/*
 * Checks that PathSafety reads a path as a chain of identities, one for each component from "/"
 * down, and refuses links, ambiguous spellings and objects that change during the walk. Hooks
 * called at named moments of the walk let a test alter the tree between two steps. Later tests
 * hold a chain with its folders open, then prove it again, read other paths through it or its
 * branches, or hand its folders to the next chain. Those results are compared with a fresh chain,
 * which serves as the reference. Tests that need another owner, a mount or a root-owned link skip
 * where the system refuses it.
 */
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CoreErrorText.hpp>
#include <core/model/URL.hpp>
#include <core/policy/PathSafety.hpp>
#include <core/policy/PathSpelling.hpp>
#include <platform/FileStatus.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::path_safety_test {
namespace {

using test::errorText;
using test::TemporaryFolder;

// The expected value, taken without PathSafety. lstat describes a link itself and not its target.
// Whatever is not a directory is reported as a file, so the helper suits only folders and regular
// files. When lstat fails the test is marked as failed, and the identity returned is made of zeros
// with the kind file.
FileIdentity identityOfPath(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        ADD_FAILURE() << "lstat " << path;
    }
    return FileIdentity{static_cast<std::uint64_t>(status.st_dev), status.st_ino,
                        S_ISDIR(status.st_mode) ? FileKind::directory : FileKind::file};
}

URL fileURL(const std::string& path) {
    return URL::fileURL(path);
}

// Creates the missing parents as well and accepts folders that already exist; it throws when a
// folder cannot be made.
void makeFolders(const std::string& path) {
    std::filesystem::create_directories(path);
}

// Adds nothing to its base. Each test builds its own tree, so none relies on what another left
// behind.
class PathSafetyTest : public test::LeakCheckedTest {};

TEST_F(PathSafetyTest, ChainOfRootHoldsOneIdentity) {
    // The root is a component of its own, which is why a chain has one identity more than the path
    // has names.
    const auto chain = PathSafety::chain(fileURL("/"), false);
    EXPECT_TRUE(chain.isComplete);
    ASSERT_EQ(chain.identities.size(), 1u);
    EXPECT_EQ(chain.identities[0], identityOfPath("/"));
}

TEST_F(PathSafetyTest, ChainRecordsEveryComponent) {
    TemporaryFolder folder;
    test::makeFolder(folder / "a");
    test::writeFile(folder / "a/file", "x");
    const auto chain = PathSafety::chain(fileURL(folder / "a/file"), false);
    EXPECT_TRUE(chain.isComplete);
    const auto components = fileURL(folder / "a/file").pathComponents();
    ASSERT_EQ(chain.identities.size(), components.size());
    std::string path;
    // Index 0 is "/" in both lists, so the loop starts at 1 and lengthens the path by one name at
    // a time. For "/x/a/file" the components are "/", "x", "a" and "file", and the chain holds
    // four identities.
    for (std::size_t index = 1; index < components.size(); ++index) {
        path += "/" + components[index];
        EXPECT_EQ(chain.identities[index], identityOfPath(path)) << path;
    }
    EXPECT_EQ(chain.identities.back().kind, FileKind::file);
    EXPECT_EQ(chain.identities[chain.identities.size() - 2].kind, FileKind::directory);
}

TEST_F(PathSafetyTest, MissingComponents) {
    TemporaryFolder folder;
    test::makeFolder(folder / "a");
    const URL url = fileURL(folder / "a/missing/deeper");
    const auto chain = PathSafety::chain(url, true);
    EXPECT_FALSE(chain.isComplete);
    ASSERT_FALSE(chain.identities.empty());
    EXPECT_EQ(chain.identities.back(), identityOfPath(folder / "a"));
    // Two components, "missing" and "deeper", have no identity, so the chain ends two short of the
    // path. Its last identity is that of the deepest folder that exists.
    EXPECT_EQ(chain.identities.size(), url.pathComponents().size() - 2);
    // The same path is an error when missing components are not allowed.
    EXPECT_EQ(errorText([&] { PathSafety::chain(url, false); }), test::linkOrUnavailable);
}

TEST_F(PathSafetyTest, LinksAreNeverFollowed) {
    TemporaryFolder folder;
    test::makeFolder(folder / "real");
    test::writeFile(folder / "real/file");
    test::makeSymlink("real", folder / "link");
    test::makeSymlink("real/file", folder / "fileLink");
    test::makeSymlink("nowhere", folder / "dangling");
    test::writeFile(folder / "plain");
    // Nothing writes to this pipe, so a walk that opened it for reading in the ordinary blocking
    // way would hang here.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);

    struct Case {
        std::string path;
        std::string expected;
    };
    // Each row expects the same text whether or not missing components are allowed. A dangling
    // link is thus refused as a link and does not pass as a missing entry. Paths holding "." or
    // ".." are refused for their spelling, even "real/../link", whose components before the link
    // are harmless. The pipe has a message of its own only as the last component; with a name
    // below it, it fails as any other parent that is no folder.
    const Case cases[] = {
        {"link", test::linkOrUnavailable},
        {"link/", test::linkOrUnavailable},
        {"link//", test::linkOrUnavailable},
        {"link/file", test::linkOrUnavailable},
        {"link//file", test::linkOrUnavailable},
        {"fileLink", test::linkOrUnavailable},
        {"dangling", test::linkOrUnavailable},
        {"dangling/missing", test::linkOrUnavailable},
        {"link/.", test::ambiguous},
        {"link/..", test::ambiguous},
        {"link/./file", test::ambiguous},
        {"real/../link", test::ambiguous},
        {"plain/inside", test::linkOrUnavailable},
        {"fifo", "Специальные файлы защищены"},
        {"fifo/inside", test::linkOrUnavailable},
    };
    for (const auto& c : cases) {
        // URL::fileURL keeps "." and ".." as written; a parsed URL does the same.
        const URL url = fileURL(folder / c.path);
        for (const bool allowMissing : {false, true}) {
            EXPECT_EQ(errorText([&] { PathSafety::chain(url, allowMissing); }), c.expected)
                << c.path << " allowMissing " << allowMissing;
        }
    }
}

TEST_F(PathSafetyTest, HardLinksAndOtherOwnersHaveTheirIdentity) {
    TemporaryFolder folder;
    test::writeFile(folder / "original");
    ASSERT_EQ(::link((folder / "original").c_str(), (folder / "second").c_str()), 0);
    const auto first = PathSafety::chain(fileURL(folder / "original"), false);
    const auto second = PathSafety::chain(fileURL(folder / "second"), false);
    EXPECT_EQ(first.identities.back(), second.identities.back());
    // Neither path is a prefix of the other. Containment holds because both names lead to the same
    // device and inode, so it is decided by identity and not by text.
    EXPECT_TRUE(PathSafety::contains(fileURL(folder / "second"), fileURL(folder / "original")));

    test::makeFolder(folder / "foreign");
    test::writeFile(folder / "foreign/file");
    // Needs the right to change owners. The hard link checks above do not, so they come first and
    // still run where this skips the rest.
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(folder / "foreign", test::nobodyID(), test::nobodyID()));
    SORVEL_SKIP_IF_REFUSED(test::giveToOwner(folder / "foreign/file", test::nobodyID(), test::nobodyID()));
    const auto foreign = PathSafety::chain(fileURL(folder / "foreign/file"), false);
    // A foreign owner is no reason for refusal here: the chain reports the entry's identity like
    // that of an own file.
    EXPECT_EQ(foreign.identities.back(), identityOfPath(folder / "foreign/file"));
}

TEST_F(PathSafetyTest, RefusedComponentNamesTheWholeURL) {
    TemporaryFolder folder;
    // Lets the other user pass through the temporary folder, so that "locked" with its mode 0700
    // is the component that refuses.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::makeFolder(folder / "locked", 0700);
    test::makeFolder(folder / "locked/inside");
    const URL url = fileURL(folder / "locked/inside/file");
    SORVEL_SKIP_IF_REFUSED(test::nobodyRefusal());
    // The lambda reports through its returned text, empty on success, and the expectation is made
    // on that text afterwards.
    const std::string verdict = test::runAsNobody([&]() -> std::string {
        // Missing components are allowed, yet the refusal must not pass as a missing one. The walk
        // is stopped below "locked", but the error names the path of the whole URL.
        const std::string text = errorText([&] { PathSafety::chain(url, true); });
        const std::string expected = "access " + std::to_string(EACCES) + " " + url.path();
        return text == expected ? std::string() : "got «" + text + "»";
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(PathSafetyTest, URLValidation) {
    TemporaryFolder folder;
    // The folder's path as a URL text spells it, whatever TMPDIR's name holds.
    const std::string base = percentEncodedPath(folder.path());
    // With the "/" in front this makes a path of exactly maximumPathBytes bytes. The row that adds
    // a "b" is one byte above the limit and is refused before the file system is asked.
    const std::string longName(PathSafety::maximumPathBytes - 1, 'a');
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"https://example.org" + base, test::changed},
        {"file://" + base + "?q=1", test::changed},
        {"file://" + base + "#part", test::changed},
        {"file://elsewhere" + base, test::changed},
        {"file://localhost" + base, ""},
        {"file://" + base + "/a%00b", test::changed},
        {"file:///" + longName + "b", test::changed},
        // 1,023 bytes pass the checks and reach the file system.
        {"file:///" + longName, test::linkOrUnavailable},
    };
    for (const auto& c : cases) {
        const auto url = URL::parse(c.text);
        // Every text has to parse, so that the refusals expected below are made by the chain and
        // not by the URL parser.
        ASSERT_TRUE(url) << c.text;
        // Missing components are allowed, so that a path which merely does not exist cannot be the
        // cause of an error.
        EXPECT_EQ(errorText([&] { PathSafety::chain(*url, true); }), c.expected) << c.text.substr(0, 80);
    }
}

TEST_F(PathSafetyTest, ContainsAndOverlaps) {
    TemporaryFolder folder;
    makeFolders(folder / "box/inner");
    test::writeFile(folder / "box/inner/file");
    test::makeFolder(folder / "other");
    const URL box = fileURL(folder / "box");
    const URL file = fileURL(folder / "box/inner/file");

    EXPECT_TRUE(PathSafety::contains(file, box));
    EXPECT_TRUE(PathSafety::contains(box, box));
    EXPECT_FALSE(PathSafety::contains(box, file));
    EXPECT_FALSE(PathSafety::contains(file, fileURL(folder / "other")));
    // The two arguments treat absence differently: a missing container simply contains nothing,
    // while a missing item is an error.
    EXPECT_FALSE(PathSafety::contains(file, fileURL(folder / "missing/container")));
    EXPECT_EQ(errorText([&] { PathSafety::contains(fileURL(folder / "missing"), box); }),
              test::linkOrUnavailable);

    EXPECT_TRUE(PathSafety::overlaps(file, box));
    EXPECT_TRUE(PathSafety::overlaps(box, file));
    // Overlapping needs neither order nor existence. "box/not/yet" is not there, but the part of
    // it that exists ends at "box", which is enough to relate the two.
    EXPECT_TRUE(PathSafety::overlaps(box, fileURL(folder / "box/not/yet")));
    EXPECT_FALSE(PathSafety::overlaps(fileURL(folder / "other"), fileURL(folder / "box/not/yet")));
}

TEST_F(PathSafetyTest, AFolderReplacedUnderItsNameIsAnotherFolder) {
    TemporaryFolder folder;
    test::makeFolder(folder / "kept");
    // The identities are stored as values. The renamed folder keeps its inode while it exists, so
    // the new "kept" cannot receive the same one and the comparison cannot succeed by chance.
    const auto before = PathSafety::chain(fileURL(folder / "kept"), false);
    ASSERT_EQ(::rename((folder / "kept").c_str(), (folder / "moved").c_str()), 0);
    test::makeFolder(folder / "kept");
    const auto after = PathSafety::chain(fileURL(folder / "kept"), false);
    EXPECT_NE(before.identities.back(), after.identities.back());
    EXPECT_EQ(before.identities.back(),
              PathSafety::chain(fileURL(folder / "moved"), false).identities.back());
}

// A folder playing "/" with its own "tmp" and "var" aliases, root's as genuine ones are.
class FakeRoot {
public:
    // Makes one alias with a relative and one with an absolute text, the two forms the tests
    // expect to be accepted. The folder "elsewhere/tmp" is there as a target that exists but is
    // not a known one.
    FakeRoot() {
        makeFolders(m_folder / "private/tmp/a");
        makeFolders(m_folder / "private/var/b");
        makeFolders(m_folder / "elsewhere/tmp");
        test::makeSymlink("private/tmp", m_folder / "tmp");
        // If the system followed this link it would leave the test folder for the machine's own
        // "/private/var". The tests expect this folder's "private/var", so the text has to be
        // interpreted relative to the fake root.
        test::makeSymlink("/private/var", m_folder / "var");
        // The first refusal is kept as text, and the second change is not tried after it. Tests
        // that need genuine aliases skip on that text; the others can still use the tree.
        m_refusal = test::giveToOwner(m_folder / "tmp", 0, 0);
        if (m_refusal.empty()) {
            m_refusal = test::giveToOwner(m_folder / "var", 0, 0);
        }
    }
    // Why the aliases could not be root's (empty when they are).
    const std::string& refusal() const { return m_refusal; }
    std::string operator/(const std::string& relative) const { return m_folder / relative; }
    FileSystemRoot root() const { return FileSystemRoot::at(m_folder.path()); }
    UniqueFd open() const {
        return UniqueFd(::open(m_folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }

    // The new link belongs to the user running the test, not to the owner of the old one, so a
    // caller needing a root-owned alias must run as root. A failed unlink ends only this function,
    // not the test that called it.
    void relink(const std::string& name, const std::string& target) const {
        ASSERT_EQ(::unlink((*this / name).c_str()), 0);
        test::makeSymlink(target, *this / name);
    }

private:
    TemporaryFolder m_folder;
    std::string m_refusal;
};

using Components = std::vector<std::string>;

TEST_F(PathSafetyTest, GenuineAliasesAreRespelledUnderPrivate) {
    const FakeRoot fake;
    const UniqueFd root = fake.open();
    // These spellings come back unchanged: one is native already, one is empty, and in the third
    // "tmp" is not the first component, the only place where it is an alias. None of them depends
    // on the links' owner, so they come before the skip.
    EXPECT_EQ(PathSpelling::nativeComponents({"private", "tmp"}, root.get()), (Components{"private", "tmp"}));
    EXPECT_EQ(PathSpelling::nativeComponents({}, root.get()), Components{});
    EXPECT_EQ(PathSpelling::nativeComponents({"elsewhere", "tmp"}, root.get()),
              (Components{"elsewhere", "tmp"}));
    SORVEL_SKIP_IF_REFUSED(fake.refusal());
    EXPECT_EQ(PathSpelling::nativeComponents({"tmp", "a"}, root.get()), (Components{"private", "tmp", "a"}));
    EXPECT_EQ(PathSpelling::nativeComponents({"var"}, root.get()), (Components{"private", "var"}));

    const auto viaAlias = PathSafety::chain(fileURL("/tmp/a"), false, fake.root());
    const auto direct = PathSafety::chain(fileURL("/private/tmp/a"), false, fake.root());
    // All identities have to agree, not just the last. The chain through the alias is that of the
    // native path and holds nothing for the link.
    EXPECT_EQ(viaAlias.identities, direct.identities);
    EXPECT_EQ(viaAlias.identities.back(), identityOfPath(fake / "private/tmp/a"));
    EXPECT_TRUE(PathSafety::contains(fileURL("/var/b"), fileURL("/private/var"), fake.root()));
}

TEST_F(PathSafetyTest, ForeignOrUnknownAliasesAreRefused) {
    struct Case {
        std::string name;
        std::string target;
        bool foreignOwner;
        std::string expected;
    };
    // The first row has the right text and the wrong owner, which gives a message of its own. The
    // others belong to root and are judged by text alone: the trailing slash in "/private/tmp/" is
    // refused although it names the same folder, and so is "var" with the target meant for "tmp".
    // The last row, the absolute form, is accepted.
    const Case cases[] = {
        {"tmp", "private/tmp", true, "Небезопасная системная ссылка"},
        {"tmp", "elsewhere/tmp", false, "Неизвестная системная ссылка"},
        {"tmp", "/private/tmp/", false, "Неизвестная системная ссылка"},
        {"var", "private/tmp", false, "Неизвестная системная ссылка"},
        {"var", "/private/var", false, ""},
    };
    for (const auto& c : cases) {
        // A new root for each row, because relink changes the one it is called on.
        const FakeRoot fake;
        SORVEL_SKIP_IF_REFUSED(fake.refusal());
        fake.relink(c.name, c.target);
        if (c.foreignOwner) {
            SORVEL_SKIP_IF_REFUSED(test::giveToOwner(fake / c.name, test::nobodyID(), test::nobodyID()));
        }
        const UniqueFd root = fake.open();
        EXPECT_EQ(errorText([&] {
                      // The "x" does not exist below any alias. The accepted row still expects no
                      // error, so respelling does not look for the components after the alias.
                      PathSpelling::nativeComponents({c.name, "x"}, root.get());
                  }),
                  c.expected)
            << c.name << " -> " << c.target;
        // The chain must report the same text as the spelling step alone, so the message is not
        // replaced on its way up.
        EXPECT_EQ(errorText([&] { PathSafety::chain(fileURL("/" + c.name), true, fake.root()); }), c.expected)
            << c.name << " -> " << c.target;
    }
}

// Throws when the rename fails, whereas the result of ::rename has to be checked by the caller.
void move(const std::string& from, const std::string& to) {
    std::filesystem::rename(from, to);
}

// Each re-check of a chain against a change made at the moment just before it. The
// change is undone at the next moment, so that only the check under test can see
// it: without that check the chain would come back whole, describing other objects.
TEST_F(PathSafetyTest, EveryReCheckCatchesAChangeMadeJustBeforeIt) {
    using Stage = PathSafety::ChainBoundary::Stage;
    // One change to the tree and the moment it is made. The component is counted below the test
    // folder, so 0 is "a". The undo is left empty where the change is made at the last moment,
    // after which there is nothing to hide.
    struct Case {
        const char* name;
        // The path below the folder, the component changed, and the moment.
        std::string path;
        std::size_t component;
        Stage stage;
        std::function<void(const TemporaryFolder&)> change;
        std::function<void(const TemporaryFolder&)> undo;
    };
    // The replacement folder "other" holds "file" and "b/file" just like "a", so the walk finds
    // every name it looks for. What gives the swap away is the identity, not an entry that is
    // absent.
    const Case cases[] = {
        {"another folder put under the name just opened", "a/file", 0, Stage::opened,
         [](const TemporaryFolder& f) {
             move(f / "a", f / "away");
             move(f / "other", f / "a");
         },
         [](const TemporaryFolder& f) {
             move(f / "a", f / "other");
             move(f / "away", f / "a");
         }},
        {"the folder moved below another parent after its name was proven", "a/b/file", 1, Stage::named,
         [](const TemporaryFolder& f) { move(f / "a/b", f / "other/moved"); },
         [](const TemporaryFolder& f) {
             move(f / "other/moved", f / "a/b");
         }},
        {"a folder on the way replaced once every component is open",
         "a/b/file",
         0,
         Stage::walked,
         [](const TemporaryFolder& f) {
             // The descriptors opened by now still lead to the old "a", so only looking the name
             // up again shows that another folder has taken its place.
             move(f / "a", f / "away");
             move(f / "other", f / "a");
         },
         {}},
        {"the last component replaced once every component is open",
         "a/file",
         1,
         Stage::walked,
         [](const TemporaryFolder& f) {
             move(f / "a/file", f / "away");
             test::writeFile(f / "a/file");
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        test::makeFolder(folder / "a");
        test::makeFolder(folder / "a/b");
        test::writeFile(folder / "a/file");
        test::writeFile(folder / "a/b/file");
        test::makeFolder(folder / "other");
        test::makeFolder(folder / "other/b");
        test::writeFile(folder / "other/file");
        test::writeFile(folder / "other/b/file");
        // The folder's own components come first; where it sits is not known here.
        const std::size_t base = fileURL(folder.path()).pathComponents().size() - 1;
        bool changed = false;
        bool undone = false;
        const PathSafety::ChainBoundaryHook hook = [&](const PathSafety::ChainBoundary& boundary) {
            // The index is ignored at the walked stage, which concerns the chain as a whole. The
            // flag makes the change happen once, and the undo runs only in a later call, never in
            // the one that made the change.
            if (!changed && boundary.stage == c.stage &&
                (c.stage == Stage::walked || boundary.index == base + c.component)) {
                changed = true;
                c.change(folder);
            } else if (changed && !undone && c.undo && boundary.stage == Stage::walked) {
                undone = true;
                c.undo(folder);
            }
        };
        EXPECT_EQ(errorText([&] {
                      // The system root is passed explicitly only because the hook comes after it
                      // in the argument list.
                      PathSafety::chain(fileURL(folder / c.path), false, FileSystemRoot::system(), hook);
                  }),
                  test::changed);
        // Without this a moment that is never reached would go unnoticed as the cause of a failing
        // case.
        EXPECT_TRUE(changed);
        // A check that throws at once ends the walk before the walked stage, so the hook had no
        // chance to undo the change. It is undone here for the final read.
        if (c.undo && !undone) {
            c.undo(folder);
        }
        // Reads the path without a hook. Where there was no undo, the replacement holds the same
        // names, so this succeeds too. The error above therefore came from the change and not from
        // the tree.
        EXPECT_NO_THROW(PathSafety::chain(fileURL(folder / c.path), false)) << "the tree itself is sound";
    }
}

TEST_F(PathSafetyTest, AnAliasChangedDuringTheChainIsCaught) {
    // The hook makes a new link in the middle of the walk, and that link belongs to the running
    // user. Only as root is it a genuine alias that differs from the first in nothing but being
    // another link.
    if (!test::isRoot()) {
        GTEST_SKIP() << "a genuine alias link is root's";
    }
    using Stage = PathSafety::ChainBoundary::Stage;
    struct Case {
        const char* name;
        Stage stage;
        std::function<void(const FakeRoot&)> change;
    };
    const Case cases[] = {
        // A new link with the other accepted text: only the second reading sees that
        // the link read first is gone.
        {"the alias link replaced between its two readings", Stage::aliasRead,
         [](const FakeRoot& fake) {
             fake.relink("tmp", "/private/tmp");
         }},
        // The walk below "private" stays attached: only resolving the alias again
        // sees that "/tmp" no longer leads there.
        {"the alias replaced by a folder once every component is open", Stage::walked,
         [](const FakeRoot& fake) {
             ASSERT_EQ(::unlink((fake / "tmp").c_str()), 0);
             // The folder gets an "a" of its own, so "/tmp/a" still exists and the path does not
             // simply end in a missing component.
             makeFolders(fake / "tmp/a");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeRoot fake;
        bool changed = false;
        const PathSafety::ChainBoundaryHook hook = [&](const PathSafety::ChainBoundary& boundary) {
            // The flag keeps the tree from being changed a second time if the same stage comes
            // again.
            if (!changed && boundary.stage == c.stage) {
                changed = true;
                c.change(fake);
            }
        };
        EXPECT_EQ(errorText([&] { PathSafety::chain(fileURL("/tmp/a"), false, fake.root(), hook); }),
                  test::changed);
        EXPECT_TRUE(changed);
        // Both changes leave a path that can be read: one through the new link, the other through
        // a plain folder. A chain started after the change is therefore accepted.
        EXPECT_NO_THROW(PathSafety::chain(fileURL("/tmp/a"), false, fake.root()))
            << "the tree itself is sound";
    }
}

// What a chain read against a held one gives, as text: the identities and whether it
// is complete, or the error.
std::string chainText(const std::function<PathSafety::Chain()>& read) {
    // Makes success and failure comparable as one string. A folder with device 5 and inode 12
    // followed by a file with inode 40 gives "5:12d 5:40f complete". The read comes first, so when
    // it throws no identity has been added, and the error alone is returned.
    std::string text;
    const std::string error = errorText([&] {
        const PathSafety::Chain chain = read();
        for (const FileIdentity& identity : chain.identities) {
            text += std::to_string(identity.device) + ":" + std::to_string(identity.inode) +
                    (identity.kind == FileKind::directory ? "d " : "f ");
        }
        text += chain.isComplete ? "complete" : "incomplete";
    });
    return error.empty() ? text : "error: " + error;
}

TEST_F(PathSafetyTest, AHeldChainReadsWhatAFreshChainReads) {
    TemporaryFolder folder;
    makeFolders(folder / "a/b/sub");
    makeFolders(folder / "a/sibling");
    test::writeFile(folder / "a/b/file");
    test::writeFile(folder / "a/b/sub/deep");
    test::writeFile(folder / "a/sibling/x");
    test::makeSymlink(folder / "a/sibling", folder / "a/b/link");
    test::makeSymlink(folder / "a/sibling", folder / "a/hop");
    ASSERT_EQ(::mkfifo((folder / "a/b/fifo").c_str(), 0600), 0);
    // Holds the path down to "a/b". What is created beside and below it serves for reads that
    // leave the held path at different depths.
    const PathSafety::HeldChain held = PathSafety::HeldChain::hold(fileURL(folder / "a/b"));
    EXPECT_EQ(held.chain().identities, PathSafety::chain(fileURL(folder / "a/b"), false).identities);
    // Called outside errorText, so an exception here fails the test directly.
    held.reprove(fileURL(folder / "a/b"));

    // Covers the held path itself, the folders above it, entries below and beside it, missing
    // names on either side, links, a pipe, a file used as a folder and a path with "..". Failures
    // count as much as successes: the held chain must give the same error as a fresh one.
    const std::vector<std::string> paths = {
        "/",
        folder.path(),
        folder / "a",
        folder / "a/b",
        folder / "a/b/file",
        folder / "a/b/sub/deep",
        folder / "a/sibling/x",
        folder / "a/missing",
        folder / "a/missing/deeper",
        folder / "a/b/sub/missing",
        folder / "a/b/link",
        folder / "a/hop/x",
        folder / "a/b/fifo",
        folder / "a/b/file/below",
        folder / "a/b/../b/file",
    };
    for (const std::string& path : paths) {
        for (const bool allowMissing : {false, true}) {
            const URL url = fileURL(path);
            // The fresh chain is the reference, so no expected text is written out. The tree does
            // not change between the two reads.
            EXPECT_EQ(chainText([&] { return held.resolve(url, allowMissing); }),
                      chainText([&] { return PathSafety::chain(url, allowMissing); }))
                << path << " " << allowMissing;
            // Through a branch, on the read that keeps its folders and on the next.
            PathSafety::HeldChain::Branch branch = held.branch(held.spell(url), 8);
            // The second round reads through the folders the branch already holds and must not
            // differ from the first.
            for (int read = 0; read < 2; ++read) {
                EXPECT_EQ(chainText([&] { return held.resolve(branch, allowMissing); }),
                          chainText([&] { return PathSafety::chain(url, allowMissing); }))
                    << path << " " << allowMissing << " branch read " << read;
            }
        }
    }
    // entry reads one name directly in the held folder. It takes no flag for missing entries, so
    // the reference is a chain that does not allow them. The name ".." is included to show that it
    // is refused just as in a whole path.
    for (const std::string name : {"file", "sub", "link", "fifo", "missing", ".."}) {
        const URL url = fileURL(folder / "a/b/" + name);
        CleanupDescriptor::Metadata metadata;
        EXPECT_EQ(chainText([&] { return held.entry(url, name, metadata); }),
                  chainText([&] { return PathSafety::chain(url, false); }))
            << name;
    }
    // entry also fills in the metadata of what it read. Its device and inode must be those lstat
    // finds, so a caller can use them as describing the same object.
    CleanupDescriptor::Metadata metadata;
    held.entry(fileURL(folder / "a/b/file"), "file", metadata);
    EXPECT_EQ((FileIdentity{metadata.device, metadata.inode, FileKind::file}),
              identityOfPath(folder / "a/b/file"));
}

// A branch's kept folders are proven again at each read: after any change to one the
// read is the fresh chain's, and the branch is stale.
TEST_F(PathSafetyTest, ABranchReadsAsAFreshChainAfterItsFolderChanges) {
    // The change receives the path of the test folder. The flag tells whether the branch must call
    // itself stale after the reads that follow the change.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> change;
        bool stale;
    };
    // Hides the helper of the same name inside this test. It reports a failed rename as a test
    // failure with the path, where the other one throws.
    const auto move = [](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from;
    };
    // Renaming away and back leaves the same folder under the same name, so the branch stays
    // usable. A changed mode makes it stale although the identity is the same: a kept folder is
    // held to more than its device and inode.
    const std::vector<Case> cases = {
        {"unchanged", [](const std::string&) {}, false},
        {"renamed away and back",
         [&](const std::string& root) {
             move(root + "/a/side", root + "/a/away");
             move(root + "/a/away", root + "/a/side");
         },
         false},
        {"replaced by a folder holding the same name",
         [&](const std::string& root) {
             move(root + "/a/side", root + "/a/old");
             makeFolders(root + "/a/side/inner");
             test::writeFile(root + "/a/side/inner/x");
         },
         true},
        {"the inner folder replaced",
         [&](const std::string& root) {
             move(root + "/a/side/inner", root + "/a/old");
             // The new inner folder is empty, so the read must now say that "x" is missing: an
             // error in one round, an incomplete chain in the other.
             makeFolders(root + "/a/side/inner");
         },
         true},
        {"moved away", [&](const std::string& root) { move(root + "/a/side", root + "/a/old"); }, true},
        {"its mode changed",
         [](const std::string& root) { ASSERT_EQ(::chmod((root + "/a/side").c_str(), 0700), 0); }, true},
        {"a link in its place",
         [&](const std::string& root) {
             move(root + "/a/side", root + "/a/old");
             test::makeSymlink(root + "/a/old", root + "/a/side");
         },
         true},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        makeFolders(folder / "a/b");
        makeFolders(folder / "a/side/inner");
        // Sets the mode explicitly so that the later change to 0700 is a real one, whatever mode
        // the folder was created with.
        ASSERT_EQ(::chmod((folder / "a/side").c_str(), 0755), 0);
        test::writeFile(folder / "a/side/inner/x");
        test::writeFile(folder / "a/side/inner/y");
        const PathSafety::HeldChain held = PathSafety::HeldChain::hold(fileURL(folder / "a/b"));
        const URL url = fileURL(folder / "a/side/inner/x");
        PathSafety::HeldChain::Branch branch = held.branch(held.spell(url), 8);
        // The path shares "a" with the held chain and leaves it there. Only "side" and "inner"
        // have to be kept by the branch; the last component "x" is not counted.
        EXPECT_EQ(branch.size(), 2U) << c.name;
        // A second branch through the same folders shares them, and each read number
        // proves them once for both.
        const URL beside = fileURL(folder / "a/side/inner/y");
        PathSafety::HeldChain::Branch second = held.branch(held.spell(beside), 8, {&branch});
        EXPECT_EQ(second.size(), 2U) << c.name;
        // Both folders come from the first branch, so the second opened none itself.
        EXPECT_EQ(second.opened(), 0U) << c.name;
        EXPECT_EQ(chainText([&] { return held.resolve(branch, false, nullptr, 1); }),
                  chainText([&] { return PathSafety::chain(url, false); }))
            << c.name;
        EXPECT_EQ(chainText([&] { return held.resolve(second, false, nullptr, 1); }),
                  chainText([&] { return PathSafety::chain(beside, false); }))
            << c.name;
        c.change(folder.path());
        for (const bool allowMissing : {false, true}) {
            // Each round needs a new number. Using 1 again would let the proof made before the
            // change stand for the shared folders, and the change could be missed.
            const std::uint64_t read = allowMissing ? 3 : 2;
            EXPECT_EQ(chainText([&] { return held.resolve(branch, allowMissing, nullptr, read); }),
                      chainText([&] { return PathSafety::chain(url, allowMissing); }))
                << c.name << " " << allowMissing;
            EXPECT_EQ(chainText([&] { return held.resolve(second, allowMissing, nullptr, read); }),
                      chainText([&] { return PathSafety::chain(beside, allowMissing); }))
                << c.name << " beside " << allowMissing;
        }
        EXPECT_EQ(branch.isStale(), c.stale) << c.name;
        // The second branch must become stale along with the first, since it relies on the same
        // folders.
        EXPECT_EQ(second.isStale(), c.stale) << c.name;
    }
}

TEST_F(PathSafetyTest, AHeldChainReadsAliasesAsItsProofSpeltThem) {
    const FakeRoot fake;
    SORVEL_SKIP_IF_REFUSED(fake.refusal());
    // The chain is proven through the alias "/tmp", so this link's text has been read once when
    // the test goes on.
    const PathSafety::HeldChain held = PathSafety::HeldChain::hold(fileURL("/tmp/a"), fake.root());
    // Only a spelling that read no alias may be kept for later reads: "/var" is read
    // afresh, "/tmp" was read when the chain was proven.
    const std::pair<std::string, bool> paths[] = {
        {"/tmp/a", true},  {"/tmp", true},           {"/private/tmp/a", true},
        {"/var/b", false}, {"/elsewhere/tmp", true},
    };
    for (const auto& [path, lasting] : paths) {
        // The held chain keeps the root it was held with, while the fresh chain has to be given
        // the fake root again.
        EXPECT_EQ(chainText([&] { return held.resolve(fileURL(path), false); }),
                  chainText([&] { return PathSafety::chain(fileURL(path), false, fake.root()); }))
            << path;
        EXPECT_EQ(held.spell(fileURL(path)).lasting, lasting) << path;
    }
}

// A held chain proves again only while every held component is the object it held,
// under its own name: moved away and back it still is; moved, replaced or covered by
// another mount it is not.
TEST_F(PathSafetyTest, AHeldChainProvesAgainOnlyWhileEveryComponentStays) {
    // An empty text means that the chain proves again. Otherwise it is the error that reprove must
    // give.
    struct Case {
        const char* name;
        std::function<void(const TemporaryFolder&)> change;
        std::string expected;
    };
    // Two kinds of failure are kept apart. After a move the held name is no longer there, which
    // reads as unavailable; after a replacement the name is there but leads to another object,
    // which reads as changed. A changed mode does not matter here, whereas it makes a branch
    // stale.
    const Case cases[] = {
        {"unchanged", [](const TemporaryFolder&) {}, ""},
        {"renamed away and back",
         [](const TemporaryFolder& f) {
             move(f / "a/b", f / "a/c");
             move(f / "a/c", f / "a/b");
         },
         ""},
        {"the folder above renamed away and back",
         [](const TemporaryFolder& f) {
             move(f / "a", f / "c");
             move(f / "c", f / "a");
         },
         ""},
        {"its permissions changed", [](const TemporaryFolder& f) { ::chmod((f / "a").c_str(), 0700); }, ""},
        {"moved", [](const TemporaryFolder& f) { move(f / "a/b", f / "a/moved"); }, test::linkOrUnavailable},
        {"the folder above moved", [](const TemporaryFolder& f) { move(f / "a", f / "moved"); },
         test::linkOrUnavailable},
        {"replaced by another folder",
         [](const TemporaryFolder& f) {
             move(f / "a/b", f / "a/old");
             test::makeFolder(f / "a/b");
         },
         test::changed},
        {"the folder above replaced",
         [](const TemporaryFolder& f) {
             move(f / "a", f / "old");
             // The new "a" has a "b" too, so every name of the held path is found again and only
             // the identities differ.
             makeFolders(f / "a/b");
         },
         test::changed},
        {"replaced by a file",
         [](const TemporaryFolder& f) {
             move(f / "a/b", f / "a/old");
             test::writeFile(f / "a/b");
         },
         test::changed},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        makeFolders(folder / "a/b");
        const PathSafety::HeldChain held = PathSafety::HeldChain::hold(fileURL(folder / "a/b"));
        c.change(folder);
        // The "entry" is not created, because reprove concerns the held folders above it. The URL
        // serves to name the entry in an error, as the test of the access refusal shows.
        EXPECT_EQ(errorText([&] { held.reprove(fileURL(folder / "a/b/entry")); }), c.expected) << c.name;
    }
}

// Another proof's readings of the held folders' names, made through its own
// descriptors of the same folders, stand for the chain's own reads: each is judged by
// the chain's record, only a reading of the held name in the held folder is taken, and
// none is left once the chain is proven.
TEST_F(PathSafetyTest, AHeldChainJudgesReadingsOfItsOwnFoldersByItsRecords) {
    using Readings = PathSafety::LevelReadings;
    // Reads by path and not through the held chain, as a separate proof would with its own
    // descriptors.
    const auto metadataOf = [](const std::string& path) {
        return CleanupDescriptor::Metadata::from(platform::statusAt(AT_FDCWD, path));
    };
    struct Case {
        const char* name;
        std::function<void(const TemporaryFolder&, Readings&)> read;
        std::string expected;
    };
    // A reading consists of the parent's metadata, the name and the metadata found under it. In
    // the second row the tree itself is untouched, so the error can come only from the reading
    // supplied. In the third the name is the same, but the parent is "other", which is not held,
    // so the reading must not count.
    const Case cases[] = {
        {"every name read as it is",
         [&](const TemporaryFolder& f, Readings& readings) {
             readings.add(metadataOf(f / ""), "a", metadataOf(f / "a"));
             readings.add(metadataOf(f / "a"), "b", metadataOf(f / "a/b"));
         },
         ""},
        {"a reading that shows another folder under a held name",
         [&](const TemporaryFolder& f, Readings& readings) {
             readings.add(metadataOf(f / "a"), "b", metadataOf(f / "other/b"));
         },
         test::changed},
        {"a reading of the held name in another folder",
         [&](const TemporaryFolder& f, Readings& readings) {
             readings.add(metadataOf(f / "other"), "b", metadataOf(f / "other/b"));
         },
         ""},
    };
    for (const Case& c : cases) {
        TemporaryFolder folder;
        makeFolders(folder / "a/b");
        makeFolders(folder / "other/b");
        const PathSafety::HeldChain held = PathSafety::HeldChain::hold(fileURL(folder / "a/b"));
        Readings readings;
        c.read(folder, readings);
        EXPECT_EQ(errorText([&] { held.reprove(fileURL(folder / "a/b/entry"), &readings); }), c.expected)
            << c.name;
        // Holds for all rows, including the one that fails and the one whose reading was not used.
        // Nothing may remain to be taken for a later proof.
        EXPECT_TRUE(readings.empty()) << c.name;
    }
}

// A chain held by taking over the folders of the one held before holds exactly what a
// chain held from "/" holds, and fails as it fails, whatever became of the shared
// folders since, before the walk and once every component is open.
TEST_F(PathSafetyTest, AChainTakenOverFromTheLastOneHoldsWhatAFreshOneHolds) {
    struct Case {
        const char* name;
        std::function<void(const TemporaryFolder&)> change;
        // At the end of the walk rather than before it.
        bool onceOpen = false;
    };
    // Used both before the walk and at its end. The new "a/b" has the "d" that is looked for but
    // not "c", the folder at the end of the chain held before.
    const auto replaceFolder = [](const TemporaryFolder& f) {
        move(f / "a/b", f / "a/old");
        makeFolders(f / "a/b/d");
    };
    const Case cases[] = {
        {"unchanged",
         [](const TemporaryFolder&) {
         }},
        {"renamed away and back",
         [](const TemporaryFolder& f) {
             move(f / "a/b", f / "a/c");
             move(f / "a/c", f / "a/b");
         }},
        {"replaced by a folder holding the same name", replaceFolder},
        {"the folder above replaced",
         [](const TemporaryFolder& f) {
             // Even the first folder below the test folder is another one now, so nothing from "a"
             // downwards may be taken over.
             move(f / "a", f / "old");
             makeFolders(f / "a/b/d");
         }},
        {"its mode changed",
         [](const TemporaryFolder& f) {
             ::chmod((f / "a/b").c_str(), 0700);
         }},
        {"moved away",
         [](const TemporaryFolder& f) {
             move(f / "a/b", f / "a/moved");
         }},
        {"the new folder missing",
         [](const TemporaryFolder& f) {
             std::filesystem::remove(f / "a/b/d");
         }},
        {"a link in the new folder's place",
         [](const TemporaryFolder& f) {
             std::filesystem::remove(f / "a/b/d");
             test::makeSymlink(f / "a/b/c", f / "a/b/d");
         }},
        {"replaced once every component is open", replaceFolder, true},
        {"renamed away once every component is open",
         [](const TemporaryFolder& f) { move(f / "a/b", f / "a/moved"); }, true},
    };
    for (const Case& c : cases) {
        // A change before the walk: both read the same changed tree. Once every
        // component is open: each walk meets the change in a tree of its own.
        std::string texts[2];
        // Index 0 takes over the folders of an earlier chain, index 1 starts afresh. With a change
        // before the walk both use the first tree, so that their identities can be equal. The
        // second tree is needed only when each walk makes its own change.
        TemporaryFolder trees[2];
        for (const int index : {0, 1}) {
            const TemporaryFolder& folder = trees[c.onceOpen ? index : 0];
            if (index == 0 || c.onceOpen) {
                makeFolders(folder / "a/b/c");
                makeFolders(folder / "a/b/d");
            }
            // Only the walk that takes over needs the chain held before.
            std::optional<PathSafety::HeldChain> near;
            if (index == 0) {
                // Has to be held before the change below, so that it keeps the folders as they
                // were. Held afterwards, it would have nothing outdated to hand over.
                near.emplace(PathSafety::HeldChain::hold(fileURL(folder / "a/b/c")));
            }
            bool changed = false;
            const PathSafety::ChainBoundaryHook boundary = [&](const PathSafety::ChainBoundary& moment) {
                // The hook is passed to both walks but acts only for the rows that ask for it, and
                // only once in each.
                if (c.onceOpen && !changed && moment.stage == PathSafety::ChainBoundary::Stage::walked) {
                    changed = true;
                    c.change(folder);
                }
            };
            // The change is made in the first round and stays. The second round reads the same
            // tree and must not apply it again.
            if (!c.onceOpen && index == 0) {
                c.change(folder);
            }
            const URL url = fileURL(folder / "a/b/d");
            texts[index] = chainText([&] {
                // The earlier chain is moved from, so it cannot be used after this. Only index 0
                // fills it, and only index 0 reaches this expression.
                return index == 0
                           ? PathSafety::HeldChain::hold(url, std::move(*near), FileSystemRoot::system(),
                                                         boundary)
                                 .chain()
                           : PathSafety::HeldChain::hold(url, FileSystemRoot::system(), boundary).chain();
            });
        }
        EXPECT_EQ(texts[0], texts[1]) << c.name;
        // Here the two walks ran in different trees, whose inodes differ, so two successful texts
        // could not be equal. The exact error is demanded as well, so that both failing for some
        // other reason does not pass.
        if (c.onceOpen) {
            EXPECT_EQ(texts[0], "error: " + test::changed) << c.name;
        }
    }
}

TEST_F(PathSafetyTest, AHeldFolderCoveredByAMountNoLongerProves) {
    TemporaryFolder folder;
    makeFolders(folder / "a/b");
    makeFolders(folder / "other");
    const PathSafety::HeldChain held = PathSafety::HeldChain::hold(fileURL(folder / "a/b"));
    // The mount needs privileges and hides "a/b" behind "other". The name still exists, but it now
    // leads to a different folder from the one held.
    SORVEL_SKIP_IF_REFUSED(test::bindMount(folder / "other", folder / "a/b"));
    // The text is stored and the mount removed before the expectation, so the temporary folder can
    // be cleaned up whatever the result.
    const std::string text = errorText([&] { held.reprove(fileURL(folder / "a/b/entry")); });
    test::unmount(folder / "a/b");
    EXPECT_EQ(text, test::changed);
}

TEST_F(PathSafetyTest, AHeldComponentNoLongerSearchableIsAnAccessRefusal) {
    TemporaryFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
    test::makeFolder(folder / "own");
    // The folders below are made by the unprivileged user, who then owns them and may change their
    // modes. For root the missing permission would be no obstacle, so the check has to run as
    // someone else.
    SORVEL_SKIP_IF_REFUSED(test::giveToUnprivileged(folder / "own"));
    const std::string verdict = test::runUnprivileged([&]() -> std::string {
        makeFolders(folder / "own/a/b");
        const PathSafety::HeldChain held = PathSafety::HeldChain::hold(fileURL(folder / "own/a/b"));
        const URL entry = fileURL(folder / "own/a/b/entry");
        std::string result;
        const std::string expected = "access " + std::to_string(EACCES) + " " + entry.path();
        // Both modes lack the permission to search the folder; 0600 still allows reading its list
        // of names. The descriptor of "a" stays open, but looking up "b" in it needs that
        // permission, so the proof must fail as an access refusal. The mode is put back after the
        // loop, because removing the tree needs to enter the folder.
        for (const mode_t mode : {0600, 0000}) {
            ::chmod((folder / "own/a").c_str(), mode);
            const std::string text = errorText([&] { held.reprove(entry); });
            if (text != expected) {
                // The mode is printed in decimal, so 0600 appears as 384. Both failures are
                // collected before anything is reported.
                result += std::to_string(mode) + ": «" + text + "» ";
            }
        }
        ::chmod((folder / "own/a").c_str(), 0755);
        return result;
    });
    EXPECT_EQ(verdict, "");
}

TEST_F(PathSafetyTest, AMissingAliasNameCannotBeExamined) {
    TemporaryFolder folder;
    // This folder is empty. "tmp" as the first component has to be examined as a possible alias,
    // and its absence is an error instead of a reason to return the spelling unchanged.
    const UniqueFd root(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(errorText([&] { PathSpelling::nativeComponents({"tmp"}, root.get()); }), test::changed);
}

} // namespace
} // namespace sorvel::path_safety_test
