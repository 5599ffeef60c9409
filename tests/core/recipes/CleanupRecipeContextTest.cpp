/*
 * Checks which roots, items and ancestor folders a cleanup recipe accepts, and with which exact
 * refusal text. The first tests are tables over invented paths and hand-built metadata: contextFor
 * makes the recipe, shaped makes the metadata, and recipeOutcome turns a call into a string that
 * is empty when nothing was refused. The fixture near the end builds real folders, because sibling
 * discovery compares the recipe with what is on disk. There the context must be taken before or
 * after a change on purpose, since it records the root as it was at that moment.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/RecipeTestSupport.hpp>
#include <core/descriptor/CleanupDescriptor+Paths.hpp>
#include <core/recipes/CleanupRecipeContext.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_recipe_context_test {
namespace {

using Kind = CleanupRecipeContext::Kind;
using Producer = CleanupCacheProducer;
using Metadata = CleanupDescriptor::Metadata;
using test::recipeOutcome;

// The accepted roots of ValidateRecipeByKind lie under this home because its configuration is
// built from the same string. Changing one without the other would turn the accepting rows into
// refusals.
const std::string home = "/home/u";
const std::string library = home + "/Library";

// Builds a recipe that differs from a fixed baseline only in kind, root, producer, owner and the
// cache database permission. The defaults describe a recipe with no producer, no owner and no
// database exception, so a row that omits them also tests their absence.
CleanupRecipeContext contextFor(Kind kind, const URL& root, std::optional<Producer> producer = std::nullopt,
                                std::string owner = {}, bool allowsCacheDatabase = false) {
    // The values are matched by position, so a field added to or moved within CleanupRecipeContext
    // must be mirrored here. The empty metadata and zeros suit the tests without a disk; the
    // fixture's context() replaces the root metadata, device and mount with real ones.
    return CleanupRecipeContext{kind,
                                root,
                                std::move(owner),
                                false,
                                Metadata{},
                                0,
                                0,
                                producer,
                                CleanupRecipeContext::FreshPolicy::protected_,
                                false,
                                std::nullopt,
                                std::nullopt,
                                allowsCacheDatabase,
                                false,
                                CleanupRecipeContext::HandlePolicy::strict};
}

// Folder or file is stated by the flag, since most of these paths need not exist and could not be
// looked up.
URL folder(const std::string& path) {
    return URL::fileURL(path, true);
}
URL file(const std::string& path) {
    return URL::fileURL(path, false);
}

// Produces the metadata of a node owned by the current user, by default private with one link.
// Type and permission bits share one field: S_IFDIR with 0755 gives octal 040755, which fits the
// 16 bits. Device and mount keep their defaults, which match the boundary that contextFor sets, so
// a row fails only for what it changes.
Metadata shaped(mode_t type, std::uint64_t links = 1, mode_t permissions = 0700,
                std::uint32_t gid = ::getgid()) {
    Metadata metadata;
    metadata.mode = static_cast<std::uint16_t>(type | permissions);
    metadata.links = links;
    metadata.uid = ::getuid();
    metadata.gid = gid;
    return metadata;
}

// Start of the outcome when a recipe is refused as unsupported; the message follows it directly,
// so the trailing space matters.
const std::string unsupported = "unsupportedRecipe: ";

// For derived data, the developer cache and the browser cache, the root has to be a known place
// and must also fit the producer or owner. The remaining kinds in the table pass with the
// arbitrary root "/anywhere", so this check does not restrict their location.
TEST(CleanupRecipeContext, ValidateRecipeByKind) {
    const auto configuration = test::configurationAt(home);
    struct Case {
        const char* label;
        CleanupRecipeContext context;
        std::string expected;
    };
    // The trailing slash lets rows append a child name, and lets one row use the value as it
    // stands to name the DerivedData folder itself.
    const std::string derived = library + "/Developer/Xcode/DerivedData/";
    const std::string chrome = library + "/Application Support/Google/Chrome/";
    // Derived data must sit exactly one level below DerivedData: App-abc passes, while DerivedData
    // and App-abc/Build do not. The spelling with "/./" passes, so the comparison works on a
    // normalized path. Developer cache roots are matched whole: Products passes for xcode, but
    // Products/x does not, and CoreSimulator/Caches passes only with the simulator producer.
    const Case cases[] = {
        {"derived data of xcode", contextFor(Kind::derivedData, folder(derived + "App-abc"), Producer::xcode),
         ""},
        {"derived data spelled with a dot",
         contextFor(Kind::derivedData, folder(library + "/Developer/./Xcode/DerivedData/App-abc"),
                    Producer::xcode),
         ""},
        {"derived data of the simulator",
         contextFor(Kind::derivedData, folder(derived + "App-abc"), Producer::simulator),
         unsupported + "Неизвестный корень производных данных Xcode"},
        {"derived data folder itself", contextFor(Kind::derivedData, folder(derived), Producer::xcode),
         unsupported + "Неизвестный корень производных данных Xcode"},
        {"derived data two levels deep",
         contextFor(Kind::derivedData, folder(derived + "App-abc/Build"), Producer::xcode),
         unsupported + "Неизвестный корень производных данных Xcode"},
        {"xcode products",
         contextFor(Kind::xcodeCache, folder(library + "/Developer/Xcode/Products"), Producer::xcode), ""},
        {"xcode watch logs",
         contextFor(Kind::xcodeCache, folder(library + "/Developer/Xcode/watchOS Device Logs"),
                    Producer::xcode),
         ""},
        {"simulator caches for xcode",
         contextFor(Kind::xcodeCache, folder(library + "/Developer/CoreSimulator/Caches"), Producer::xcode),
         unsupported + "Неизвестный корень кэша разработчика"},
        {"simulator caches",
         contextFor(Kind::xcodeCache, folder(library + "/Developer/CoreSimulator/Caches"),
                    Producer::simulator),
         ""},
        {"xcode cache without producer",
         contextFor(Kind::xcodeCache, folder(library + "/Developer/Xcode/Products")),
         unsupported + "Неизвестный корень кэша разработчика"},
        {"xcode cache below a root",
         contextFor(Kind::xcodeCache, folder(library + "/Developer/Xcode/Products/x"), Producer::xcode),
         unsupported + "Неизвестный корень кэша разработчика"},
        {"browser cache of its owner",
         contextFor(Kind::browserCache, folder(chrome + "Default/GPUCache"), std::nullopt,
                    "com.google.Chrome"),
         ""},
        {"browser cache of another owner",
         contextFor(Kind::browserCache, folder(chrome + "Default/GPUCache"), std::nullopt,
                    "com.brave.Browser"),
         unsupported + "Неизвестный корень кэша браузера"},
        {"browser cache without owner", contextFor(Kind::browserCache, folder(chrome + "Default/GPUCache")),
         unsupported + "Неизвестный корень кэша браузера"},
        {"unknown browser folder",
         contextFor(Kind::browserCache, folder(chrome + "Default/Cookies"), std::nullopt,
                    "com.google.Chrome"),
         unsupported + "Неизвестный корень кэша браузера"},
        {"generic", contextFor(Kind::generic, folder("/anywhere")), ""},
        {"user cache", contextFor(Kind::userCache, folder("/anywhere")), ""},
        {"tool cache", contextFor(Kind::toolCache, folder("/anywhere"), Producer::npm), ""},
        {"codex", contextFor(Kind::codex, folder("/anywhere")), ""},
        {"xcode", contextFor(Kind::xcode, folder("/anywhere")), ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recipeOutcome([&] { c.context.validateRecipe(configuration); }), c.expected) << c.label;
    }
}

// A sensitive name is judged by where it lies relative to the recipe root, and some names are
// excused by the recipe's own exceptions, the ones permitsKnownSensitive answers for.
TEST(CleanupRecipeContext, SensitivePath) {
    // The profile folder above the root carries a flagged name, which makes it possible to see
    // that components of the root itself do not count against items inside it.
    const std::string chromeRoot = library + "/Application Support/Google/Chrome/Guest Profile/GPUCache";
    const auto browser =
        contextFor(Kind::browserCache, folder(chromeRoot), std::nullopt, "com.google.Chrome");
    const auto user = contextFor(Kind::userCache, folder(library + "/Caches/app"));
    // Same root as the recipe above, but with the cache database permission on, so the two differ
    // only in how Cache.db is treated.
    const auto cacheDatabase =
        contextFor(Kind::userCache, folder(library + "/Caches/app"), std::nullopt, {}, true);
    const std::string derivedRoot = library + "/Developer/Xcode/DerivedData/App-abc";
    const auto derived = contextFor(Kind::derivedData, folder(derivedRoot), Producer::xcode);
    const auto generic = contextFor(Kind::generic, folder(home + "/Projects"));
    // The context is held by reference, so the recipes have to be declared before the table and
    // outlive the loop.
    struct Case {
        const char* label;
        const CleanupRecipeContext& context;
        std::string path;
        bool sensitive;
    };
    // For the browser recipe an item outside the root is sensitive whatever its name, and
    // GPUCacheX counts as outside although its text begins with the root's path. Flagged names are
    // found in middle folders as well as in the last one. Cache.db is excused directly under the
    // root but not under x, and .git is excused as a middle folder only within a package checkout.
    const Case cases[] = {
        {"browser root under a flagged profile", browser, chromeRoot, false},
        {"browser item under a flagged profile", browser, chromeRoot + "/data_0", false},
        {"browser item outside the root", browser, library + "/Caches/x", true},
        {"browser item beside the root", browser, chromeRoot + "X", true},
        {"browser flagged item", browser, chromeRoot + "/Cookies", true},
        {"user cache flagged middle folder", user, library + "/Caches/app/secrets/item", true},
        {"user cache flagged last folder", user, library + "/Caches/app/secrets", true},
        {"user cache plain path", user, library + "/Caches/app/blobs/item", false},
        {"cache database last", cacheDatabase, library + "/Caches/app/Cache.db", false},
        {"cache database too deep", cacheDatabase, library + "/Caches/app/x/Cache.db", true},
        {"permitted git in the middle", derived,
         derivedRoot + "/SourcePackages/checkouts/pkg/.git/objects/ab", false},
        {"git not in checkouts", derived, derivedRoot + "/Build/pkg/x/.git/objects", true},
        {"permitted object file", derived, derivedRoot + "/Build/x.o", false},
        {"refused key", derived, derivedRoot + "/Build/id_rsa", true},
        {"generic flagged", generic, home + "/Projects/.env", true},
        {"root itself", generic, "/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.context.sensitivePath(file(c.path)), c.sensitive) << c.label;
    }
}

// The exception for build products depends on the name, the position under the root, the kind and
// the producer together. A false result means that no exception is granted, not that the name is
// sensitive: Info.plist gets false simply because it matches no permitted form.
TEST(CleanupRecipeContext, PermitsKnownSensitiveInDerivedData) {
    const std::string root = library + "/Developer/Xcode/DerivedData/App-abc";
    const auto derived = contextFor(Kind::derivedData, folder(root), Producer::xcode);
    struct Case {
        std::string relative;
        bool permitted;
    };
    // Secret-looking names win over permitted endings: main.o is excused, yet id_ed25519.o and
    // private_api.o are not, and my_credentials.db is refused where Index.db passes. Endings
    // ignore case, as App.SWIFTMODULE shows. A .git folder needs exactly one package level below
    // SourcePackages/checkouts, so both checkouts/.git and checkouts/a/b/.git are refused.
    const Case cases[] = {
        {"Build/.env.local", false},
        {"Build/id_ed25519.o", false},
        {"Build/my_credentials.db", false},
        {"Build/Index.db", true},
        {"Build/store.sqlite3", true},
        {"Build/journal-wal", true},
        {"Build/main.o", true},
        {"Build/App.SWIFTMODULE", true},
        {"session.modulevalidation", true},
        {"Session.modulevalidation", true},
        {"Build/private_api.o", false},
        {"Build/Info.plist", false},
        {"SourcePackages/checkouts/package/.git", true},
        {"SourcePackages/checkouts/.git", false},
        {"SourcePackages/checkouts/a/b/.git", false},
        {"Other/checkouts/package/.git", false},
        {"Build/.ssh", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(derived.permitsKnownSensitive(file(root + "/" + c.relative)), c.permitted) << c.relative;
    }
    // Index.db is excused inside the root, so this refusal comes from the location alone.
    EXPECT_FALSE(derived.permitsKnownSensitive(file(library + "/Elsewhere/Index.db")));
    // The same Build/Index.db passes above with the xcode producer; leaving the producer out is
    // enough to lose the exception.
    const auto withoutProducer = contextFor(Kind::derivedData, folder(root));
    EXPECT_FALSE(withoutProducer.permitsKnownSensitive(file(root + "/Build/Index.db")));
    const auto cache = contextFor(Kind::xcodeCache, folder(root), Producer::simulator);
    EXPECT_FALSE(cache.permitsKnownSensitive(file(root + "/SourcePackages/checkouts/package/.git")))
        << "only derived data accepts a checkout's .git";
}

// Each kind has its own narrow list of excused names, and these are tighter than in derived data:
// here both depth and letter case count.
TEST(CleanupRecipeContext, PermitsKnownSensitiveByKind) {
    const std::string root = library + "/Caches/app";
    const auto cacheDatabase = contextFor(Kind::userCache, folder(root), std::nullopt, {}, true);
    const auto noDatabase = contextFor(Kind::userCache, folder(root));
    // The database permission is off, yet manifest.db-shm is still excused, so that exception
    // comes from the producer rather than from the flag. Cache.db gains nothing from it.
    const auto swiftPM = contextFor(Kind::toolCache, folder(root), Producer::swiftPackageManager, {}, false);
    const auto xcode = contextFor(Kind::xcode, folder(root + "/ModuleCache.noindex"));
    // The build database is excused under a root named Build but not under ModuleCache.noindex,
    // even with the same path below the root.
    const auto xcodeBuild = contextFor(Kind::xcode, folder(root + "/Build"));
    const auto generic = contextFor(Kind::generic, folder(root));
    struct Case {
        const char* label;
        const CleanupRecipeContext& context;
        std::string path;
        bool permitted;
    };
    // Cache.db-wal passes directly under the root, but not one folder deeper and not as
    // cache.db-wal. Session.modulevalidation likewise needs its capital letter here, whereas
    // derived data accepts both spellings.
    const Case cases[] = {
        {"cache database direct", cacheDatabase, root + "/Cache.db-wal", true},
        {"cache database deeper", cacheDatabase, root + "/x/Cache.db-wal", false},
        {"cache database lower case", cacheDatabase, root + "/cache.db-wal", false},
        {"cache database not allowed", noDatabase, root + "/Cache.db", false},
        {"manifest database", swiftPM, root + "/manifest.db-shm", true},
        {"cache database in swift cache", swiftPM, root + "/Cache.db", false},
        {"module validation", xcode, root + "/ModuleCache.noindex/Session.modulevalidation", true},
        {"module validation lower", xcode, root + "/ModuleCache.noindex/session.modulevalidation", false},
        {"build database", xcodeBuild, root + "/Build/Intermediates.noindex/XCBuildData/build.db", true},
        {"build database elsewhere", xcode,
         root + "/ModuleCache.noindex/Intermediates.noindex/XCBuildData/build.db", false},
        {"generic", generic, root + "/Cache.db", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.context.permitsKnownSensitive(file(c.path)), c.permitted) << c.label;
    }
}

// Being excused by name is not enough: the node's metadata must fit as well. This keeps an excused
// name from covering a folder or a file that has a second hard link.
TEST(CleanupRecipeContext, ValidateSensitiveException) {
    const std::string root = home + "/.cache/org.swift.swiftpm/artifacts";
    const auto artifacts = contextFor(Kind::toolCache, folder(root), Producer::swiftPackageManager);
    const std::string onlyArchives =
        "unsupportedRecipe: Поддерживаются только скачанные архивы Swift Package Manager";
    const std::string onlyFile =
        "sensitiveData: Исключение рецепта разрешает только обычный файл без жёстких ссылок";
    struct Case {
        const char* label;
        std::string path;
        Metadata metadata;
        std::string expected;
    };
    // A download counts as an archive only as a regular file with one link, directly under
    // artifacts, whose name ends in "_zip". The name ending in ".zip" is refused, and each refusal
    // here gives the same archive message, including the one for two links.
    const Case cases[] = {
        {"archive", root + "/https___example_com_pkg_zip", shaped(S_IFREG), ""},
        {"archive folder", root + "/https___example_com_pkg_zip", shaped(S_IFDIR), onlyArchives},
        {"dot zip", root + "/https___example_com_pkg.zip", shaped(S_IFREG), onlyArchives},
        {"two levels deep", root + "/x/https___example_com_pkg_zip", shaped(S_IFREG), onlyArchives},
        {"two links", root + "/https___example_com_pkg_zip", shaped(S_IFREG, 2), onlyArchives},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recipeOutcome([&] { artifacts.validateSensitiveException(file(c.path), c.metadata); }),
                  c.expected)
            << c.label;
    }

    const std::string cacheRoot = library + "/Caches/app";
    const auto cache = contextFor(Kind::userCache, folder(cacheRoot), std::nullopt, {}, true);
    EXPECT_EQ(recipeOutcome(
                  [&] { cache.validateSensitiveException(file(cacheRoot + "/Cache.db"), shaped(S_IFREG)); }),
              "");
    // With two links the refusal names the file rule, unlike the archive recipe above, which
    // reports its own message for the same metadata.
    EXPECT_EQ(recipeOutcome([&] {
                  cache.validateSensitiveException(file(cacheRoot + "/Cache.db"), shaped(S_IFREG, 2));
              }),
              onlyFile);
    EXPECT_EQ(recipeOutcome(
                  [&] { cache.validateSensitiveException(file(cacheRoot + "/Cache.db"), shaped(S_IFDIR)); }),
              onlyFile);
    EXPECT_EQ(
        recipeOutcome([&] { cache.validateSensitiveException(file(cacheRoot + "/notes"), shaped(S_IFDIR)); }),
        "")
        << "an unflagged name needs no exception";

    const std::string derivedRoot = library + "/Developer/Xcode/DerivedData/App-abc";
    const auto derived = contextFor(Kind::derivedData, folder(derivedRoot), Producer::xcode);
    // The regular-file rule does not apply to this checkout folder: the same S_IFDIR shape that
    // fails for Cache.db passes here.
    EXPECT_EQ(recipeOutcome([&] {
                  derived.validateSensitiveException(file(derivedRoot + "/SourcePackages/checkouts/p/.git"),
                                                     shaped(S_IFDIR));
              }),
              "")
        << "a build-product folder is accepted as a folder";
    // The framework ending is matched without regard to case, but the metadata must describe a
    // folder and the recipe must be one that yields build products. The next two checks each drop
    // one of these conditions.
    EXPECT_TRUE(derived.isArtifactDirectory(folder(derivedRoot + "/Build/App.Framework"), shaped(S_IFDIR)));
    EXPECT_FALSE(derived.isArtifactDirectory(file(derivedRoot + "/Build/App.framework"), shaped(S_IFREG)));
    EXPECT_FALSE(cache.isArtifactDirectory(folder(cacheRoot + "/App.framework"), shaped(S_IFDIR)));
}

// An ancestor must be on the recipe's device and mount, and must be a folder of the current user
// that outsiders cannot write to. A recipe with a producer is spared the permission test outside
// the Library folder, as the 0777 row for .npm shows, but is held to it inside.
TEST(CleanupRecipeContext, ValidateAncestor) {
    const auto tool = contextFor(Kind::toolCache, folder(home + "/.npm/_cacache"), Producer::npm);
    const auto user = contextFor(Kind::userCache, folder(library + "/Caches/app"));
    const URL libraryURL = folder(library);
    const std::string shared = "unsafeFilesystem: Предок кэша общий или недоступен";
    const std::string sharedGroup = std::string("unsafeFilesystem: ") + test::sharedGroupReason;
    const test::SharedTestGroup groups;
    struct Case {
        const char* label;
        const CleanupRecipeContext& context;
        std::string path;
        Metadata metadata;
        std::string expected;
    };
    // The recipes carry a boundary of zero for device and mount, so any other number, here 7,
    // stands for a crossing. Everything else in these copies stays acceptable.
    Metadata otherDevice = shaped(S_IFDIR);
    otherDevice.device = 7;
    Metadata otherMount = shaped(S_IFDIR);
    otherMount.mountID = 7;
    Metadata otherOwner = shaped(S_IFDIR);
    // Any user id other than the current one will do, as nothing on disk is consulted.
    otherOwner.uid = ::getuid() + 1;
    // Mode 0770 is judged by who is in the group: the user's own group passes, and the shared one
    // is refused with its own reason. Mode 0757 fails on the write bit for others, and 0500 fails
    // because even the owner cannot write.
    const Case cases[] = {
        {"producer outside the Library", tool, home + "/.npm", shaped(S_IFDIR, 1, 0777), ""},
        {"producer inside the Library", tool, library + "/Caches",
         shaped(S_IFDIR, 1, 0770, test::sharedGroupID), sharedGroup},
        {"private folder", user, library + "/Caches", shaped(S_IFDIR, 1, 0755), ""},
        {"writable by the user's own group", user, library + "/Caches", shaped(S_IFDIR, 1, 0770), ""},
        {"writable by a shared group", user, library + "/Caches",
         shaped(S_IFDIR, 1, 0770, test::sharedGroupID), sharedGroup},
        {"writable by others", user, library + "/Caches", shaped(S_IFDIR, 1, 0757), shared},
        {"no owner write", user, library + "/Caches", shaped(S_IFDIR, 1, 0500), shared},
        {"not a folder", user, library + "/Caches", shaped(S_IFREG), shared},
        {"other owner", user, library + "/Caches", otherOwner, shared},
        {"no producer outside the Library", user, home, shaped(S_IFDIR, 1, 0777), shared},
        {"other device", user, library + "/Caches", otherDevice,
         "unsafeFilesystem: Переход на другое устройство защищён"},
        {"other mount", user, library + "/Caches", otherMount,
         "unsafeFilesystem: Переход на другое устройство защищён"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(recipeOutcome([&] { c.context.validateAncestor(folder(c.path), libraryURL, c.metadata); }),
                  c.expected)
            << c.label;
    }
}

// Protection compares whole names without regard to case, so NODE_MODULES is protected while
// node_modules2 and builds are not. The manifest lookup is stricter: Node_Modules has no manifest
// although its name is protected.
TEST(CleanupRecipes, ManualProtectedAndManifest) {
    struct Case {
        std::string name;
        bool protected_;
    };
    // The last name is a lone byte that is not valid UTF-8; a name that cannot be read as text is
    // treated as protected.
    const Case cases[] = {
        {"node_modules", true},     {"NODE_MODULES", true}, {"node_modules2", false}, {"library", true},
        {"LIBRARY", true},          {"Build", true},        {"builds", false},        {".Trash", true},
        {"Virtual machines", true}, {"src", false},         {"\xff", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CleanupRecipes::manualProtected(c.name), c.protected_) << c.name;
    }
    EXPECT_EQ(CleanupRecipes::manifest(folder("/p/node_modules")), "package.json");
    EXPECT_EQ(CleanupRecipes::manifest(folder("/p/.dart_tool")), "pubspec.yaml");
    EXPECT_EQ(CleanupRecipes::manifest(folder("/p/Node_Modules")), std::nullopt);
    EXPECT_EQ(CleanupRecipes::manifest(folder("/p/build")), std::nullopt);
    // The marker names are stored in lower case, so a caller has to lower a name before looking it
    // up.
    EXPECT_EQ(CleanupRecipes::normalizedBareRepositoryMarkerNames().count("head"), 1u);
}

// Containment is decided by whole path components. /a/bc begins with the text /a/b but is not
// inside it, a folder contains itself, and the root folder contains /a.
TEST(CleanupRecipes, Containment) {
    EXPECT_TRUE(CleanupRecipes::liesAtOrBelow(folder("/a/b"), folder("/a/b")));
    EXPECT_TRUE(CleanupRecipes::liesAtOrBelow(file("/a/b/c"), folder("/a/b")));
    EXPECT_FALSE(CleanupRecipes::liesAtOrBelow(file("/a/bc"), folder("/a/b")));
    EXPECT_TRUE(CleanupRecipes::liesAtOrBelow(file("/a"), folder("/")));
    EXPECT_FALSE(CleanupRecipes::liesAtOrBelow(file("/a"), folder("/a/b")));
}

// Sibling discovery reads the real root and ancestors.
class CleanupRecipeSiblingDiscoveryTest : public test::LeakCheckedTest {
protected:
    // The base class is set up first, then folders are made from the top down because each needs
    // its parent. All start as 0700, so a test that loosens one folder is refused for that folder
    // alone.
    void SetUp() override {
        test::LeakCheckedTest::SetUp();
        test::makeFolder(temporary / "Library", 0700);
        test::makeFolder(temporary / "Library/Caches", 0700);
        test::makeFolder(root, 0700);
        test::makeFolder(root + "/blobs", 0700);
        ::chmod(temporary.path().c_str(), 0700);
    }

    // Reads the root from disk at the moment of the call, together with its device and mount. A
    // test that keeps the result holds a snapshot, while one that calls again gets the current
    // state.
    CleanupRecipeContext context() const {
        auto made = contextFor(Kind::userCache, folder(root), std::nullopt, {}, true);
        made.rootMetadata = CleanupDescriptor::entryMetadata(folder(root));
        made.boundaryDevice = made.rootMetadata.device;
        made.boundaryMountID = made.rootMetadata.mountID;
        return made;
    }

    // The metadata is read afresh for each call, so changes made just before are seen. No folder
    // flag is passed because the path may name a folder, a file or a pipe.
    std::string discover(const CleanupRecipeContext& made, const std::string& path) const {
        return recipeOutcome([&] {
            const URL url = URL::fileURL(path);
            made.validateSiblingDiscovery(url, CleanupDescriptor::entryMetadata(url), configuration);
        });
    }

    // Must stay declared before root and configuration: members are initialized in order of
    // declaration, and both are built from this folder's path.
    test::TemporaryFolder temporary;
    std::string root = temporary / "Library/Caches/app";
    CleanupConfiguration configuration = test::configurationAt(temporary.path());
};

TEST_F(CleanupRecipeSiblingDiscoveryTest, AcceptsAPrivateFolder) {
    EXPECT_EQ(discover(context(), root + "/blobs"), "");
    EXPECT_EQ(discover(context(), root), "");
}

TEST_F(CleanupRecipeSiblingDiscoveryTest, RefusesFilesAndHardLinks) {
    test::writeFile(root + "/one");
    test::writeFile(root + "/two");
    // A hard link raises the link count of the shared file to 2, so the original name is affected
    // as much as the new one.
    ASSERT_EQ(::link((root + "/two").c_str(), (root + "/two-again").c_str()), 0);
    EXPECT_EQ(discover(context(), root + "/one"), "unsafeFilesystem: Рецепт требует обычную папку");
    // The exception is caught here instead of going through discover because its reason and
    // metadata protection are checked separately from the message. The file is also not a folder,
    // yet the hard link is what gets reported.
    try {
        const URL url = URL::fileURL(root + "/two");
        context().validateSiblingDiscovery(url, CleanupDescriptor::entryMetadata(url), configuration);
        ADD_FAILURE() << "a file with two links passed";
    } catch (const CleanupDecisionError& error) {
        EXPECT_EQ(error.message(), "Жёсткие ссылки защищены");
        EXPECT_EQ(error.reason(), CleanupDecisionReason::unsafeFilesystem);
        EXPECT_EQ(error.metadataProtection(),
                  CleanupMetadataProtection::hardLink(URL::fileURL(root + "/two")));
    }
}

// A folder swapped for another at the same path is refused, since the root is compared with the
// snapshot and not just by its path.
TEST_F(CleanupRecipeSiblingDiscoveryTest, RefusesAChangedRoot) {
    const auto made = context();
    // Renaming leaves the old folder in existence, so the new one cannot receive its inode number
    // and be mistaken for it. The blobs folder is made again so that the path being checked still
    // exists.
    ASSERT_EQ(::rename(root.c_str(), (root + "-old").c_str()), 0);
    test::makeFolder(root, 0700);
    test::makeFolder(root + "/blobs", 0700);
    EXPECT_EQ(discover(made, root + "/blobs"), "Корень рецепта изменился");
}

TEST_F(CleanupRecipeSiblingDiscoveryTest, RefusesNodesByShape) {
    const test::SharedTestGroup groups;
    test::makeFolder(root + "/shared", 0770);
    // An empty string means that the group was changed. Otherwise the related check is left out,
    // and the skip waits until the end of the test so that the other shapes are still checked.
    const std::string groupRefusal = test::giveSharedGroup(root + "/shared");
    test::makeFolder(root + "/everyone", 0757);
    test::makeFolder(root + "/own group", 0770);
    test::makeFolder(root + "/readonly", 0500);
    test::makeFolder(root + "/nosearch", 0600);
    test::makeFolder(root + "/secrets", 0700);
    ASSERT_EQ(::mkfifo((root + "/pipe").c_str(), 0600), 0);
    test::makeFolder(root + "/theirs", 0700);
    // Changing the owner usually needs privileges, so this too may be refused and is handled like
    // the group above.
    const std::string refusal = test::giveToOwner(root + "/theirs", test::nobodyID(), test::nobodyID());
    const std::string shapes = "Общие, специальные и чужие файлы защищены";
    if (groupRefusal.empty()) {
        EXPECT_EQ(discover(context(), root + "/shared"), test::sharedGroupReason);
    }
    EXPECT_EQ(discover(context(), root + "/everyone"), shapes);
    EXPECT_EQ(discover(context(), root + "/own group"), "") << "a group that holds only its owner";
    EXPECT_EQ(discover(context(), root + "/pipe"), shapes);
    if (refusal.empty()) {
        EXPECT_EQ(discover(context(), root + "/theirs"), shapes);
    }
    EXPECT_EQ(discover(context(), root + "/readonly"), shapes) << "a folder nobody may write";
    // Mode 0600 allows reading and writing but lacks the search bit, without which the folder's
    // entries cannot be reached. It has its own message, unlike the missing write permission just
    // before.
    EXPECT_EQ(discover(context(), root + "/nosearch"), "Каталог недоступен для безопасного удаления");
    EXPECT_EQ(discover(context(), root + "/secrets"),
              "sensitiveData: Защищённая папка не допускает поиск артефактов");
    // The name is ordinary, but the folder lies above the recipe root, and anything outside the
    // root counts as protected for this recipe.
    EXPECT_EQ(discover(context(), temporary / "Library/Caches"),
              "sensitiveData: Защищённая папка не допускает поиск артефактов");
    SORVEL_SKIP_IF_REFUSED(refusal);
    SORVEL_SKIP_IF_REFUSED(groupRefusal);
}

TEST_F(CleanupRecipeSiblingDiscoveryTest, RefusesASharedAncestorInTheLibrary) {
    const test::SharedTestGroup groups;
    ::chmod((temporary / "Library/Caches").c_str(), 0770);
    // Group write alone is accepted while the group holds only its owner; the next step changes
    // just the group, and the same 0770 is then refused.
    EXPECT_EQ(discover(context(), root + "/blobs"), "") << "writable by the user's own group";
    SORVEL_SKIP_IF_REFUSED(test::giveSharedGroup(temporary / "Library/Caches"));
    EXPECT_EQ(discover(context(), root + "/blobs"),
              std::string("unsafeFilesystem: ") + test::sharedGroupReason);
    ::chmod((temporary / "Library/Caches").c_str(), 0700);
    ::chmod((temporary / "Library").c_str(), 0757);
    // Caches was set back to 0700 first, so the only folder that can cause this refusal is
    // Library.
    EXPECT_EQ(discover(context(), root + "/blobs"), "unsafeFilesystem: Предок кэша общий или недоступен")
        << "the Library folder itself is tested";
    ::chmod((temporary / "Library").c_str(), 0700);
    ::chmod(temporary.path().c_str(), 0777);
    // The folder above Library is now writable by everyone, and discovery still passes, which
    // shows that ancestors above Library are not examined.
    EXPECT_EQ(discover(context(), root + "/blobs"), "") << "the walk stops at the Library folder";
}

TEST_F(CleanupRecipeSiblingDiscoveryTest, RefusesAnotherBoundary) {
    auto made = context();
    // Raising the recorded mount number by one makes the real folders look as if they were on
    // another mount, without having to mount anything.
    made.boundaryMountID += 1;
    EXPECT_EQ(discover(made, root + "/blobs"), "Общие, специальные и чужие файлы защищены");
}

} // namespace
} // namespace sorvel::cleanup_recipe_context_test
