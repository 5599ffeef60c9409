/*
 * Checks the cleanup catalog by building one fake home full of caches, logs, tool folders,
 * projects and browser profiles, then comparing what the catalog finds there with golden tables.
 * SetUp builds the whole tree for each test, root() picks a catalog root by number and lines()
 * turns its targets into text. recipe(), kept() and artifact() assemble the expected lines, so a
 * change to the line format has to be made in them as well. The remaining tests read target fields
 * directly or cover missing and empty roots, the entry limit, cancellation and deadlines.
 */
#include <algorithm>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include <core/CleanupTreeFixtures.hpp>
#include <core/RecipeCatalogFixture.hpp>
#include <core/recipes/CleanupBrowserRecipes.hpp>
#include <core/recipes/CleanupRecipeCatalog.hpp>
#include <core/recipes/CleanupRecipes+Browser.hpp>
#include <core/recipes/CleanupRecipes+Worktree.hpp>
#include <support/AccountFixtures.hpp>
#include <support/DescriptorLeakCheck.hpp>
#include <support/Privileges.hpp>

namespace sorvel::cleanup_recipe_catalog_test {
namespace {

using Lines = std::vector<std::string>;

// Both names are UUIDs, one in upper and one in lower case, but only device1 is given a data/tmp
// folder, so only device1 appears in the table of root 10.
const std::string device1 = "6F8A3C2E-1B4D-4E5F-9A7B-0C1D2E3F4A5B";
const std::string device2 = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

using test::application;

// Expected as the note of each recipe() line and as recreationNote in the context test, so a
// change of the catalog's wording needs a change here.
const std::string cacheNote = "Кэш будет создан заново при следующем использовании";

// The cast drops the fraction before printing: 2592000.0 gives "2592000", where std::to_string on
// the double itself would give "2592000.000000" and match no line.
std::string ageText(double age) {
    return std::to_string(static_cast<long long>(age));
}

// A recipe target: offered for measuring, with its context.
std::string recipe(const std::string& path, const std::string& category, const std::string& context,
                   const std::optional<std::string>& ownerName, double age) {
    // Nine fields in a fixed order: path, category, context, protection, reason, policies, owner,
    // note and age. The two dashes are the protection and reason that kept() fills in, and a
    // missing owner is a dash too.
    return path + " | " + category + " | " + context + " | - | - | measure/candidate | " +
           ownerName.value_or("-") + " | " + cacheNote + " | " + ageText(age);
}

// A target the catalog keeps itself: the text is both the reason and the note.
std::string kept(const std::string& path, const std::string& category, const std::string& text,
                 const std::optional<std::string>& ownerName, const std::string& reason,
                 const std::string& policies) {
    // Here the context is the dash, since a kept target carries none, and the age is failureAge
    // whatever the category. A target whose protection text and note differ can't be written with
    // this helper; the Deno test spells its line out for that reason.
    return path + " | " + category + " | - | protected(" + text + ") | " + reason + " | " + policies + " | " +
           ownerName.value_or("-") + " | " + text + " | " + ageText(test::failureAge);
}

// The project is the name of the folder that holds the artifact: for
// ".codex/worktrees/a1/app/build" it is "app", and the owner field reads "Flutter / app". An
// artifact has a context like a recipe target, but its age is failureAge like a kept one.
std::string artifact(const std::string& path, const std::string& project) {
    const std::string note = "Артефакты рабочего проекта: после удаления потребуется пересборка";
    return path + " | projectArtifacts | projectArtifact - requiresSelection strict links owner= | - | - | " +
           "measure/candidate | Flutter / " + project + " | " + note + " | " + ageText(test::failureAge);
}

// The one home every golden table below is read from.
class CleanupRecipeCatalogTest : public test::LeakCheckedTest {
protected:
    // The base SetUp runs before anything is built. The builders fill separate parts of the home,
    // and an entry added to one of them usually needs a line in the table of the root that lists
    // it, because the tables are compared whole.
    void SetUp() override {
        test::LeakCheckedTest::SetUp();
        buildLibraryCaches();
        buildLogsAndTemporary();
        buildDeveloperFolders();
        buildHomeToolFolders();
        buildWorktrees();
        buildBrowsers();
    }

    // A Flutter project: its manifest and its own version-control root.
    void flutterProject(const std::string& relative) {
        home.file(relative + "/pubspec.yaml", "name: app\n");
        home.folder(relative + "/.git");
    }

    // The layout is worktree, project, artifact, as in a1/app/build. Each entry is one case of the
    // table of root 16, and most differ from a listed project in one respect, so that respect
    // alone explains a missing or kept line.
    void buildWorktrees() {
        const std::string w = ".codex/worktrees/";
        flutterProject(w + "a1/app");
        home.folder(w + "a1/app/.dart_tool");
        home.folder(w + "a1/app/build");
        home.file(w + "a1/gitfile/pubspec.yaml", "name: app\n");
        // Here .git is a file that points elsewhere, not a folder. The project still counts, and
        // its build folder is expected in the table.
        home.file(w + "a1/gitfile/.git", "gitdir: /elsewhere\n");
        home.folder(w + "a1/gitfile/build");
        home.file(w + "a1/stray.lock");
        home.folder(w + "a1/plain/build");
        home.folder(w + "a1/build/build");
        flutterProject(w + "a1/linkbuild");
        // The link leads to a real artifact that is already listed as a1/app/build. If links were
        // followed, the same folder would show up a second time under linkbuild.
        test::makeSymlink(home / (w + "a1/app/build"), home / (w + "a1/linkbuild/build"));
        flutterProject(w + "b2/shared");
        home.folder(w + "b2/shared/build");
        // The mode is given in a second call, once the project and its build folder exist. Group
        // write permission alone does not make the project unsafe: d4/own has the same 0775 and is
        // offered, so the group set next is what decides.
        home.folder(w + "b2/shared", 0775);
        sharedGroupRefusal = test::giveSharedGroup(home / (w + "b2/shared"));
        flutterProject(w + "d4/own");
        home.folder(w + "d4/own/build");
        // Same mode as b2/shared, but the group is left as it was created. The pair shows that the
        // group is judged and not just the permission bits.
        home.folder(w + "d4/own", 0775);
        home.folder(w + "c3-open/app/build");
        home.folder(w + "c3-open", 0777);
        home.file(w + "notes.txt");
    }

    void buildBrowsers() {
        const std::string chrome = "Library/Application Support/Google/Chrome/";
        home.folder(chrome + "ShaderCache");
        home.folder(chrome + "Crashpad/completed");
        home.folder(chrome + "Default/Code Cache");
        home.folder(chrome + "Default/GPUCache");
        home.folder(chrome + "Default/Application Cache");
        home.folder(chrome + "Default/Cookies-journal");
        home.folder(chrome + "Profile 2/GPUCache");
        // A near miss of "Profile 2": the table of root 17 lists the numbered profile and leaves
        // this one out, though both hold a GPUCache folder.
        home.folder(chrome + "Profile x/GPUCache");
        home.file(chrome + "Local State");
        const std::string arc = "Library/Application Support/Arc/";
        // This application keeps caches in two places, its own folder and User Data below it. They
        // belong to two catalog roots, 19 and 20, and neither table repeats the other's entry.
        home.folder(arc + "User Data/Default/DawnCache");
        home.folder(arc + "GrShaderCache");
        const std::string firefox = "Library/Application Support/Firefox/Profiles/";
        home.folder(firefox + "abc.default-release/cache2");
        // Same folder name as in the other browsers, yet the table of root 21 lists only cache2
        // for this profile. The empty profile and the hidden one give no line at all.
        home.folder(firefox + "abc.default-release/GPUCache");
        home.folder(firefox + "empty.profile");
        home.folder(firefox + ".hidden/cache2");
    }

    void buildLibraryCaches() {
        const std::string caches = "Library/Caches/";
        // The names are chosen as near misses: Music2 must not be taken for the protected Music,
        // while the upper-case ITUNES must still be protected. The codex folder here and Codex
        // below have to be two folders, so the tree needs a case-sensitive file system.
        for (const std::string name :
             {"com.apple.Music", "COM.APPLE.ITUNES", "com.apple.Safari", "com.apple.Safari.SafeBrowsing",
              "com.example.tool", "com.example.other", "tool-cache", "com.example.my_app", "myapp.deno.cache",
              "pnpm-cache", "com.apple.homed", "codex", "com.apple.Music2"}) {
            home.folder(caches + name);
        }
        home.file(caches + "loose.bin");
        home.folder(caches + "Homebrew/downloads");
        home.folder(caches + "Homebrew/api");
        home.file(caches + "Homebrew/.cleaned");
        home.folder(caches + "pip/wheels");
        home.folder(caches + "pip/http-v2");
        home.file(caches + "pip/selfcheck.json");
        home.folder(caches + "go-build");
        home.folder(caches + "Codex/Cache");
        home.folder(caches + "Codex/Default/Code Cache");
        home.folder(caches + "Codex/codex-browser-app/Cache");
        // A file under the name of a known cache folder. It is expected as a kept line saying that
        // the recipe needs an ordinary folder, not as a target to measure.
        home.file(caches + "Codex/codex-browser-app/Code Cache");
        // Gets no line of its own in the table of root 1; the Codex folder above it has a kept
        // line, and only the known cache folders inside are offered.
        home.folder(caches + "Codex/Local Storage");
        home.file(caches + "org.swift.swiftpm/artifacts/https___example.com_pkg_zip");
        home.bareRepository(caches + "org.swift.swiftpm/repositories/pkg-1234");
        home.bareRepository(caches + "org.swift.swiftpm/repositories/checkout-5678");
        // Added to a complete bare repository, this folder turns it into a working copy. That is
        // the only difference from pkg-1234, which is offered while this one is kept.
        home.folder(caches + "org.swift.swiftpm/repositories/checkout-5678/.git");
        home.file(caches + "org.swift.swiftpm/manifests/manifest.db");
        home.file(caches + "org.swift.swiftpm/manifests/notes.txt");
        // Shares its name with the manifests folder apart from the extension, but lies one level
        // higher, so the context root expected for it is org.swift.swiftpm and not the manifests
        // folder.
        home.file(caches + "org.swift.swiftpm/manifests.db");
        home.folder(caches + "org.swift.swiftpm/configuration");
    }

    void buildLogsAndTemporary() {
        home.folder("Library/Logs/CoreSimulator");
        // Differs from the folder before it only in case. Both are offered, but only the exact
        // spelling CoreSimulator is expected with the simulator mark in its context.
        home.folder("Library/Logs/coresimulator");
        home.folder("Library/Logs/com.apple.Music");
        home.file("Library/Logs/app.log");
        home.folder("tmp/ITunesCloudD");
        home.folder("tmp/scratch");
    }

    void buildDeveloperFolders() {
        home.folder("Library/Developer/Xcode/DerivedData/App-abcdef");
        home.folder("Library/Developer/Xcode/DerivedData/ModuleCache.noindex");
        home.folder("Library/Developer/Xcode/Products/Debug");
        home.file("Library/Developer/Xcode/Products/build.log");
        home.folder("Library/Developer/Xcode/iOS Device Logs/iPhone");
        home.folder("Library/Developer/CoreSimulator/Caches/dyld");
        home.folder("Library/Developer/CoreSimulator/Devices/" + device1 + "/data/tmp");
        home.folder("Library/Developer/CoreSimulator/Devices/" + device2 + "/data");
        home.file("Library/Developer/CoreSimulator/Devices/1A2B3C4D-0000-4000-8000-000000000000");
        home.folder("Library/Developer/CoreSimulator/Devices/not-a-device/data/tmp");
        home.file("Library/Developer/CoreSimulator/Devices/device_set.plist");
        home.folder("Library/pnpm/store");
        home.file("Library/pnpm/.modules.yaml");
    }

    void buildHomeToolFolders() {
        home.folder(".npm/_cacache");
        home.folder(".npm/_prebuilds");
        home.file(".npm/_npx");
        home.folder(".npm/_logs");
        home.file(".npm/_update-notifier-last-checked");
        // Only the lower-case prefix followed by digits alone is a build cache. Of the four
        // similar names, build-cache-17 is offered; the one with nothing after the dash, the one
        // ending in 1a and the one with a capital B are kept.
        home.folder(".gradle/caches/build-cache-17");
        home.folder(".gradle/caches/build-cache-");
        home.folder(".gradle/caches/build-cache-1a");
        home.folder(".gradle/caches/Build-cache-1");
        home.folder(".gradle/caches/modules-2");
        home.folder(".gradle/notifications");
        home.folder(".gradle/daemon");
        home.file(".gradle/workers");
        home.bareRepository(".cache/swift-package-manager/repositories/pkg-1");
        // Only a .git folder inside, so this is a working copy and is kept, beside the bare pkg-1
        // that is offered.
        home.folder(".cache/swift-package-manager/repositories/work/.git");
        home.folder(".cache/swift-package-manager/configuration");
    }

    // Numbers start at 1, so root(1) is element 0 of the list, and 0 is not a valid argument. The
    // tests rely on the order of CleanupRecipeCatalog::roots: inserting a root there shifts the
    // numbers of those after it.
    CleanupRecipeRoot root(std::size_t number) const {
        return CleanupRecipeCatalog::roots(configuration)[number - 1];
    }

    // With the default empty application list an owner name can only come from the recipe itself,
    // as "Xcode" or "npm" do. Root 1 is the table that passes applications, to check names that
    // come from them.
    Lines lines(std::size_t number, const std::vector<ApplicationRecord>& applications = {}) const {
        return home.lines(root(number), configuration, applications);
    }

    // Before the home: a group shared with another user judges every table below.
    test::SharedTestGroup groups;
    // Must stay above configuration: members are initialised in the order they are declared, and
    // the initializer of configuration calls home.home().
    test::CatalogHome home;
    CleanupConfiguration configuration = test::catalogConfiguration(home.home());
    // Filled by buildWorktrees and read only by the worktree test. Keeping the refusal here,
    // instead of failing in SetUp, lets the other tests run where the shared group can't be set
    // up.
    std::string sharedGroupRefusal;
};

TEST_F(CleanupRecipeCatalogTest, LibraryCachesGoldenTable) {
    // The comparison covers order as well as content. Top-level names go in byte order, capitals
    // first, so Codex precedes codex and com.apple.Safari precedes com.apple.homed. Inside a tool
    // folder the known subfolders can come first: Homebrew/downloads stands before
    // Homebrew/.cleaned, although a dot sorts before a letter.
    const Lines expected{
        kept("Library/Caches/COM.APPLE.ITUNES", "caches", "Личные данные медиатеки сохраняются без чтения",
             std::nullopt, "sensitiveData", "skip/none"),
        kept("Library/Caches/Codex", "caches", "Поддерживаются только Cache и Code Cache известных профилей",
             "Codex", "unsupportedRecipe", "skip/inventoryOnly"),
        recipe("Library/Caches/Codex/Cache", "caches",
               "codex - recommended recreatable owner=com.openai.codex", "Codex", test::cacheAge),
        recipe("Library/Caches/Codex/Default/Code Cache", "caches",
               "codex - recommended recreatable owner=com.openai.codex", "Codex", test::cacheAge),
        recipe("Library/Caches/Codex/codex-browser-app/Cache", "caches",
               "codex - recommended recreatable owner=com.openai.codex", "Codex", test::cacheAge),
        kept("Library/Caches/Codex/codex-browser-app/Code Cache", "caches",
             "Рецепт требует обычную папку кэша", "Codex", "unsupportedRecipe", "skip/inventoryOnly"),
        recipe("Library/Caches/Homebrew/downloads", "caches",
               "toolCache homebrew recommended recreatable owner=", "Homebrew", test::cacheAge),
        kept("Library/Caches/Homebrew/.cleaned", "caches", "Состояние Homebrew сохраняется", "Homebrew",
             "unsupportedRecipe", "skip/inventoryOnly"),
        kept("Library/Caches/Homebrew/api", "caches", "Состояние Homebrew сохраняется", "Homebrew",
             "unsupportedRecipe", "skip/inventoryOnly"),
        recipe("Library/Caches/codex", "caches", "userCache - recommended manual owner=", std::nullopt,
               test::cacheAge),
        kept("Library/Caches/com.apple.Music", "caches", "Личные данные медиатеки сохраняются без чтения",
             std::nullopt, "sensitiveData", "skip/none"),
        recipe("Library/Caches/com.apple.Music2", "caches",
               "userCache - recommended manual owner=com.apple.Music2", std::nullopt, test::cacheAge),
        recipe("Library/Caches/com.apple.Safari", "browsers",
               "userCache - recommended manual owner=com.apple.Safari", std::nullopt, test::cacheAge),
        recipe("Library/Caches/com.apple.Safari.SafeBrowsing", "caches",
               "userCache - recommended manual owner=com.apple.Safari.SafeBrowsing", std::nullopt,
               test::cacheAge),
        kept("Library/Caches/com.apple.homed", "caches", "Кэш содержит состояние или личные данные",
             std::nullopt, "unsupportedRecipe", "skip/inventoryOnly"),
        recipe("Library/Caches/com.example.my_app", "caches",
               "userCache - recommended manual owner=", std::nullopt, test::cacheAge),
        recipe("Library/Caches/com.example.other", "caches",
               "userCache - recommended manual owner=com.example.other", std::nullopt, test::cacheAge),
        recipe("Library/Caches/com.example.tool", "caches",
               "userCache - recommended manual owner=com.example.tool", "Tool", test::cacheAge),
        recipe("Library/Caches/go-build", "caches", "toolCache go recommended recreatable owner=", "Go",
               test::cacheAge),
        recipe("Library/Caches/loose.bin", "caches", "userCache - recommended manual owner=", std::nullopt,
               test::cacheAge),
        kept("Library/Caches/myapp.deno.cache", "caches", "Кэш содержит состояние или личные данные",
             std::nullopt, "unsupportedRecipe", "skip/inventoryOnly"),
        recipe("Library/Caches/org.swift.swiftpm/artifacts/https___example.com_pkg_zip", "caches",
               "toolCache swiftPackageManager recommended recreatable "
               "root=Library/Caches/org.swift.swiftpm/artifacts "
               "owner=",
               "Swift Package Manager", test::cacheAge),
        kept("Library/Caches/org.swift.swiftpm/repositories/checkout-5678", "caches",
             "Рабочие копии пакетов сохраняются", "Swift Package Manager", "unsupportedRecipe",
             "skip/inventoryOnly"),
        recipe("Library/Caches/org.swift.swiftpm/repositories/pkg-1234", "caches",
               "toolCache swiftPackageManager recommended recreatable bare owner=", "Swift Package Manager",
               test::cacheAge),
        kept("Library/Caches/org.swift.swiftpm/configuration", "caches",
             "Неизвестные данные Swift Package Manager сохраняются", "Swift Package Manager",
             "unsupportedRecipe", "skip/inventoryOnly"),
        recipe("Library/Caches/org.swift.swiftpm/manifests/manifest.db", "caches",
               "toolCache swiftPackageManager recommended recreatable "
               "root=Library/Caches/org.swift.swiftpm/manifests "
               "owner=",
               "Swift Package Manager", test::cacheAge),
        kept("Library/Caches/org.swift.swiftpm/manifests/notes.txt", "caches",
             "Неизвестные данные манифестов сохраняются", "Swift Package Manager", "unsupportedRecipe",
             "skip/inventoryOnly"),
        recipe("Library/Caches/org.swift.swiftpm/manifests.db", "caches",
               "toolCache swiftPackageManager recommended recreatable root=Library/Caches/org.swift.swiftpm "
               "owner=",
               "Swift Package Manager", test::cacheAge),
        recipe("Library/Caches/pip/http-v2", "caches", "toolCache pip recommended recreatable owner=", "pip",
               test::cacheAge),
        kept("Library/Caches/pip/selfcheck.json", "caches", "Неизвестные данные pip сохраняются", "pip",
             "unsupportedRecipe", "skip/inventoryOnly"),
        recipe("Library/Caches/pip/wheels", "caches", "toolCache pip recommended recreatable owner=", "pip",
               test::cacheAge),
        kept("Library/Caches/pnpm-cache", "caches",
             "Хранилище pnpm очищается только командой владельца prune", std::nullopt, "unsupportedRecipe",
             "skip/inventoryOnly"),
        recipe("Library/Caches/tool-cache", "caches", "userCache - recommended manual owner=", std::nullopt,
               test::cacheAge),
    };
    // The first record supplies the owner "Tool" for its folder, while com.example.other, with no
    // record, has none. The second is named "Codex App", yet the table expects "Codex": a name set
    // by the recipe wins over the one in the record.
    EXPECT_EQ(
        lines(1, {application("com.example.tool", "Tool"), application("com.openai.codex", "Codex App")}),
        expected);
}

TEST_F(CleanupRecipeCatalogTest, LogsAndTemporaryGoldenTables) {
    // The folder com.apple.Music is kept among the caches but offered here, so the media rule is
    // not applied to this name under logs. The contexts are strict and the age is logAge, not
    // cacheAge.
    EXPECT_EQ(lines(2),
              (Lines{
                  recipe("Library/Logs/CoreSimulator", "logs",
                         "userCache simulator recommended strict owner=", std::nullopt, test::logAge),
                  recipe("Library/Logs/app.log", "logs",
                         "userCache - recommended strict owner=", std::nullopt, test::logAge),
                  recipe("Library/Logs/com.apple.Music", "logs",
                         "userCache - recommended strict owner=com.apple.Music", std::nullopt, test::logAge),
                  recipe("Library/Logs/coresimulator", "logs",
                         "userCache - recommended strict owner=", std::nullopt, test::logAge),
              }));
    // The media name is matched here in mixed case and its folder is kept. The other folder is
    // still a candidate for measuring, though its context says protected: the line's policies and
    // the selection in the context are separate things.
    EXPECT_EQ(lines(12),
              (Lines{
                  kept("tmp/ITunesCloudD", "temporary", "Личные данные медиатеки сохраняются без чтения",
                       std::nullopt, "sensitiveData", "skip/none"),
                  recipe("tmp/scratch", "temporary", "userCache - protected strict owner=", std::nullopt,
                         test::temporaryAge),
              }));
}

TEST_F(CleanupRecipeCatalogTest, DeveloperFoldersGoldenTables) {
    // These contexts show no root because each folder is its own context root, unlike the Products
    // entries of the next table.
    EXPECT_EQ(lines(3),
              (Lines{
                  recipe("Library/Developer/Xcode/DerivedData/App-abcdef", "developer",
                         "derivedData xcode recommended recreatable links owner=", "Xcode", test::cacheAge),
                  recipe("Library/Developer/Xcode/DerivedData/ModuleCache.noindex", "developer",
                         "derivedData xcode recommended recreatable links owner=", "Xcode", test::cacheAge),
              }));
    // The context names Products as the root for both the folder and the loose file in it. Files
    // are accepted here, unlike in the recipes that insist on an ordinary folder.
    EXPECT_EQ(lines(4), (Lines{
                            recipe("Library/Developer/Xcode/Products/Debug", "developer",
                                   "xcodeCache xcode recommended recreatable links "
                                   "root=Library/Developer/Xcode/Products owner=",
                                   "Xcode", test::cacheAge),
                            recipe("Library/Developer/Xcode/Products/build.log", "developer",
                                   "xcodeCache xcode recommended recreatable links "
                                   "root=Library/Developer/Xcode/Products owner=",
                                   "Xcode", test::cacheAge),
                        }));
    // Device logs use the same kind of context as Products but are strict, not recreatable.
    EXPECT_EQ(lines(7), (Lines{
                            recipe("Library/Developer/Xcode/iOS Device Logs/iPhone", "developer",
                                   "xcodeCache xcode recommended strict links "
                                   "root=Library/Developer/Xcode/iOS Device Logs owner=",
                                   "Xcode", test::cacheAge),
                        }));
    EXPECT_EQ(lines(9), (Lines{
                            recipe("Library/Developer/CoreSimulator/Caches/dyld", "developer",
                                   "xcodeCache simulator recommended recreatable links "
                                   "root=Library/Developer/CoreSimulator/Caches owner=",
                                   "Simulator", test::cacheAge),
                        }));
    // Only the UUID-named device folder that holds data/tmp: not the other device, the
    // UUID-named file, the folder with another name or the device list.
    EXPECT_EQ(lines(10),
              (Lines{
                  recipe("Library/Developer/CoreSimulator/Devices/" + device1 + "/data/tmp", "developer",
                         "toolCache simulator recommended strict owner=", "Simulator", test::cacheAge),
              }));
    // The store is expected to stay whole: the settings file and the store folder both give a kept
    // line, and nothing is offered for measuring.
    EXPECT_EQ(lines(11), (Lines{
                             kept("Library/pnpm/.modules.yaml", "developer",
                                  "Хранилище pnpm очищается только командой владельца prune", "pnpm",
                                  "unsupportedRecipe", "skip/inventoryOnly"),
                             kept("Library/pnpm/store", "developer",
                                  "Хранилище pnpm очищается только командой владельца prune", "pnpm",
                                  "unsupportedRecipe", "skip/inventoryOnly"),
                         }));
}

TEST_F(CleanupRecipeCatalogTest, HomeToolFoldersGoldenTables) {
    // Three outcomes for one tool: known cache folders are offered, _logs is offered with a
    // protected, strict context and logAge, and the rest is kept. _npx is kept because it was
    // built as a file, and it has an owner name of its own, "npm / npx".
    EXPECT_EQ(lines(13), (Lines{
                             recipe(".npm/_cacache", "developer",
                                    "toolCache npm recommended recreatable owner=", "npm", test::cacheAge),
                             recipe(".npm/_logs", "developer", "toolCache npm protected strict owner=", "npm",
                                    test::logAge),
                             kept(".npm/_npx", "developer", "Рецепт требует обычную папку кэша", "npm / npx",
                                  "unsupportedRecipe", "skip/inventoryOnly"),
                             recipe(".npm/_prebuilds", "developer",
                                    "toolCache npm recommended recreatable owner=", "npm", test::cacheAge),
                             kept(".npm/_update-notifier-last-checked", "developer",
                                  "Настройки и неизвестные данные npm сохраняются", "npm",
                                  "unsupportedRecipe", "skip/inventoryOnly"),
                         }));
    // The build cache is the one entry here that requires selection, and notifications is
    // recommended but manual. The workers entry is a known name built as a file, so its text is
    // about the missing folder and not about the state of the tool.
    EXPECT_EQ(lines(14),
              (Lines{
                  kept(".gradle/caches/Build-cache-1", "developer", "Кэш зависимостей Gradle сохраняется",
                       "Gradle", "unsupportedRecipe", "skip/inventoryOnly"),
                  kept(".gradle/caches/build-cache-", "developer", "Кэш зависимостей Gradle сохраняется",
                       "Gradle", "unsupportedRecipe", "skip/inventoryOnly"),
                  recipe(".gradle/caches/build-cache-17", "developer",
                         "toolCache gradle requiresSelection recreatable owner=", "Gradle", test::cacheAge),
                  kept(".gradle/caches/build-cache-1a", "developer", "Кэш зависимостей Gradle сохраняется",
                       "Gradle", "unsupportedRecipe", "skip/inventoryOnly"),
                  kept(".gradle/caches/modules-2", "developer", "Кэш зависимостей Gradle сохраняется",
                       "Gradle", "unsupportedRecipe", "skip/inventoryOnly"),
                  kept(".gradle/daemon", "developer", "Состояние и процессы Gradle сохраняются", "Gradle",
                       "unsupportedRecipe", "skip/inventoryOnly"),
                  recipe(".gradle/notifications", "developer",
                         "toolCache gradle recommended manual owner=", "Gradle", test::cacheAge),
                  kept(".gradle/workers", "developer", "Рецепт требует обычную папку кэша", "Gradle",
                       "unsupportedRecipe", "skip/inventoryOnly"),
              }));
    // The bare mark in the context of pkg-1 means that it has to be a bare repository. The
    // configuration folder has no recipe and is kept with a text different from the one for
    // working copies.
    EXPECT_EQ(lines(15), (Lines{
                             kept(".cache/swift-package-manager/configuration", "developer",
                                  "Нет подтверждённого рецепта для этих данных пакетов",
                                  "Swift Package Manager", "unsupportedRecipe", "skip/inventoryOnly"),
                             recipe(".cache/swift-package-manager/repositories/pkg-1", "developer",
                                    "toolCache swiftPackageManager recommended recreatable bare owner=",
                                    "Swift Package Manager", test::cacheAge),
                             kept(".cache/swift-package-manager/repositories/work", "developer",
                                  "Рабочие копии пакетов сохраняются", "Swift Package Manager",
                                  "unsupportedRecipe", "skip/inventoryOnly"),
                         }));
}

// A stray file beside the projects, a project without a manifest, an artifact two
// levels deep, a link named build, a shared worktree and a file in the root give no
// target; a project writable by a shared group gives a kept one, and one writable by
// the user's own group an artifact like any other.
TEST_F(CleanupRecipeCatalogTest, AgentWorktreesGoldenTable) {
    // Without the shared group b2/shared would be an ordinary project like d4/own, and the kept
    // line below would have nothing to cause it.
    SORVEL_SKIP_IF_REFUSED(sharedGroupRefusal);
    // The shared project still gives a line, so the user can see why it stays: reason
    // unsafeFilesystem, no owner name, and policies skip/none, the pair also used for media data.
    EXPECT_EQ(lines(16), (Lines{
                             artifact(".codex/worktrees/a1/app/.dart_tool", "app"),
                             artifact(".codex/worktrees/a1/app/build", "app"),
                             artifact(".codex/worktrees/a1/gitfile/build", "gitfile"),
                             kept(".codex/worktrees/b2/shared/build", "projectArtifacts",
                                  test::sharedGroupReason, std::nullopt, "unsafeFilesystem", "skip/none"),
                             artifact(".codex/worktrees/d4/own/build", "own"),
                         }));
}

TEST_F(CleanupRecipeCatalogTest, BrowserGoldenTables) {
    const std::string chrome = "Library/Application Support/Google/Chrome/";
    const std::string chromeContext = "browserCache - recommended recreatable owner=com.google.Chrome";
    const std::string chromeManual = "browserCache - recommended manual owner=com.google.Chrome";
    // Caches of the browser itself come before those of its profiles, which is why ShaderCache
    // precedes Default. Crashpad/completed and Application Cache are manual, the other four
    // recreatable. The cookie journal folder and the Local State file give no line, not even a
    // kept one.
    EXPECT_EQ(
        lines(17),
        (Lines{
            recipe(chrome + "Crashpad/completed", "browsers", chromeManual, "Chrome", test::cacheAge),
            recipe(chrome + "ShaderCache", "browsers", chromeContext, "Chrome", test::cacheAge),
            recipe(chrome + "Default/Application Cache", "browsers", chromeManual, "Chrome", test::cacheAge),
            recipe(chrome + "Default/Code Cache", "browsers", chromeContext, "Chrome", test::cacheAge),
            recipe(chrome + "Default/GPUCache", "browsers", chromeContext, "Chrome", test::cacheAge),
            recipe(chrome + "Profile 2/GPUCache", "browsers", chromeContext, "Chrome", test::cacheAge),
        }));
    const std::string arcContext = "browserCache - recommended recreatable owner=company.thebrowser.Browser";
    // Roots 19 and 20 expect the same context and owner, so the two places differ only in path.
    EXPECT_EQ(lines(19), (Lines{
                             recipe("Library/Application Support/Arc/GrShaderCache", "browsers", arcContext,
                                    "Arc", test::cacheAge),
                         }));
    EXPECT_EQ(lines(20), (Lines{
                             recipe("Library/Application Support/Arc/User Data/Default/DawnCache", "browsers",
                                    arcContext, "Arc", test::cacheAge),
                         }));
    // One line from four folders in the tree: only cache2 in the visible profile counts.
    EXPECT_EQ(lines(21),
              (Lines{
                  recipe("Library/Application Support/Firefox/Profiles/abc.default-release/cache2",
                         "browsers", "browserCache - recommended recreatable owner=org.mozilla.firefox",
                         "Firefox", test::cacheAge),
              }));
}

// The listing of the root itself fails: the scan decides what that means.
TEST_F(CleanupRecipeCatalogTest, ARootThatDoesNotExistFailsTheCall) {
    // These are the roots that no builder creates; with the golden tables they cover numbers 1 to
    // 21. Creating one of them in SetUp would make its turn of the loop fail.
    for (const std::size_t number : {5, 6, 8, 18}) {
        EXPECT_EQ(test::outcome([&] { static_cast<void>(lines(number)); }),
                  "core: Путь недоступен или содержит ссылку")
            << number;
    }
}

TEST_F(CleanupRecipeCatalogTest, AnEmptyRootGivesNoTargets) {
    // The only difference from the failing call on root 5 in the test before: the folder now
    // exists. An existing empty root is a normal result, a missing one is an error.
    home.folder("Library/Developer/Xcode/DocumentationCache");
    EXPECT_TRUE(lines(5).empty());
}

// Every field of a recipe target and its context, for a generic cache and a tool cache
// with a context root.
TEST_F(CleanupRecipeCatalogTest, RecipeTargetsCarryTheirWholeContext) {
    const auto boundary = home.metadata();
    // The record gives com.example.tool an owner, so the checks below can tell the name of an
    // application from a name set by the recipe.
    const auto caches = home.targets(root(1), configuration, {application("com.example.tool", "Tool")});
    const auto tool = std::ranges::find_if(caches, [&](const auto& target) {
        return target.url.path() == home / "Library/Caches/com.example.tool";
    });
    ASSERT_NE(tool, caches.end());
    ASSERT_TRUE(tool->context);
    ASSERT_TRUE(tool->owner);
    EXPECT_EQ(tool->owner->name, "Tool");
    const auto& context = *tool->context;
    // A generic cache is its own context root, so the metadata compared below is that of the
    // target. The device and mount, by contrast, are those of the home.
    EXPECT_EQ(context.root, tool->url);
    EXPECT_TRUE(context.allowsFresh);
    EXPECT_EQ(context.rootMetadata, CleanupDescriptor::entryMetadata(tool->url));
    EXPECT_EQ(context.boundaryDevice, boundary.device);
    EXPECT_EQ(context.boundaryMountID, boundary.mountID);
    // Empty although the owner is "Tool": the name came from the application record, not from the
    // recipe. The Products context below carries "Xcode" here.
    EXPECT_EQ(context.displayName, std::nullopt);
    EXPECT_EQ(context.recreationNote, cacheNote);
    EXPECT_TRUE(context.allowsCacheDatabase);
    EXPECT_FALSE(context.requiresBareRepository);

    const auto developer = home.targets(root(4), configuration);
    ASSERT_FALSE(developer.empty());
    // A reference into the developer list, which has to stay alive while products is used. The
    // check that the list is not empty must come first, since front() needs an element.
    const auto& products = *developer.front().context;
    EXPECT_EQ(products.root.path(), home / "Library/Developer/Xcode/Products");
    EXPECT_EQ(products.rootMetadata, CleanupDescriptor::entryMetadata(products.root));
    EXPECT_EQ(products.displayName, "Xcode");
    EXPECT_FALSE(products.allowsCacheDatabase);
    // outcome() gives an empty string when the call raises nothing, so this expects the context to
    // pass its own validation.
    EXPECT_EQ(test::outcome([&] { products.validateRecipe(configuration); }), "");

    const auto temporary = home.targets(root(12), configuration);
    // The size is checked before indexing because the entries are not alike: element 0 is the kept
    // media folder, which has no context, and element 1 is the scratch folder, whose context is
    // read below.
    ASSERT_EQ(temporary.size(), 2U);
    EXPECT_FALSE(temporary[1].context->allowsFresh);
    EXPECT_FALSE(temporary[1].context->allowsCacheDatabase);
}

// A recipe item inside, or containing, the Deno directory stays, unread.
TEST_F(CleanupRecipeCatalogTest, DenoDataIsKept) {
    // The Deno directory is placed inside _cacache, so the recipe item contains it. _cacache is
    // also the first entry of root 13, which is why the test can look at the front target.
    const auto deno = test::catalogConfiguration(home.home(), home / ".npm/_cacache/deno");
    const auto targets = home.targets(root(13), deno);
    ASSERT_FALSE(targets.empty());
    // Written out in full because kept() prints one text as both protection and note, and here
    // they differ. The reason is sensitiveData, but the policies are measure/inventoryOnly and not
    // skip/none as for media data.
    EXPECT_EQ(
        test::describe(home.home(), targets.front()),
        ".npm/_cacache | developer | - | protected(Каталог Deno содержит постоянные данные и защищён) | "
        "sensitiveData | measure/inventoryOnly | npm | Постоянные данные Deno сохраняются | 2592000");
}

TEST_F(CleanupRecipeCatalogTest, TheDefaultBudgetHoldsTheEntryLimit) {
    // No budget is passed to targets(), so the limit of 5 has to come from the configuration. Root
    // 1 exceeds it easily: the loop in buildLibraryCaches alone makes 13 folders.
    const auto small = test::catalogConfiguration(home.home(), std::nullopt, 5);
    EXPECT_EQ(test::outcome([&] { static_cast<void>(home.targets(root(1), small)); }),
              "decision enumerationLimit: Превышен лимит количества проверяемых объектов");
}

TEST_F(CleanupRecipeCatalogTest, ACancelledBudgetStopsTheCall) {
    std::stop_source stop;
    stop.request_stop();
    // Stop is requested before the budget is used, and with 1000 entries allowed and no deadline
    // nothing else can end the call. One budget serves all three roots, since the token stays
    // stopped. They stand for three kinds of root: caches, worktrees and a browser.
    CleanupTraversalBudget budget(1000, std::nullopt, bootClock(), "", {}, stop.get_token());
    for (const std::size_t number : {1, 16, 17}) {
        EXPECT_EQ(
            test::outcome([&] { static_cast<void>(home.targets(root(number), configuration, {}, &budget)); }),
            "cancelled")
            << number;
    }
}

TEST_F(CleanupRecipeCatalogTest, APassedDeadlineStopsTheCall) {
    auto now = CleanupInstant{};
    // The clock is a lambda that captures now by reference, so the test moves time by changing the
    // variable; a captured copy would stay at the start. now is declared first and therefore
    // outlives the budget.
    CleanupTraversalBudget budget(1000, CleanupDuration(1), [&] { return now; },
                                  "Истекло время проверки файлов", {}, {});
    // Time moves only after the budget is built with a duration of 1, so at 2 the deadline has
    // passed before the first entry is read. The error has the same kind as the entry limit,
    // enumerationLimit, and is told apart by the text given to the constructor.
    now += CleanupDuration(2);
    EXPECT_EQ(test::outcome([&] { static_cast<void>(home.targets(root(14), configuration, {}, &budget)); }),
              "decision enumerationLimit: Истекло время проверки файлов");
}
} // namespace
} // namespace sorvel::cleanup_recipe_catalog_test
