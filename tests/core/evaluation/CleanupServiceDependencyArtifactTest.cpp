// A project's node_modules as npm, Yarn and pnpm leave it: package folders whose names
// hold texts like "token", "cookie" or "session", and links in .bin to the packages'
// scripts. Such a folder beside its package.json is offered and deleted, links and
// all, while a secret planted inside it, the project's own name, a link that is not
// what it was, and the same names and links anywhere else still keep what holds them.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/CleanupServiceTesting.hpp>
#include <core/CleanupTreeFixtures.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>
#include <core/model/CleanupDecisionError.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>

namespace sorvel::cleanup_service_dependency_artifact_test {
namespace {

// Each test builds a DependencyProject, a temporary home with one project in it, alters it and
// scans it through the service that the fixture's rig holds. Results are read back from the
// report, as a one-line verdict string or as the candidate itself. Tests that delete pass a
// candidate's id to prepare and the plan's id to remove, then look at what is left on disk. A test
// that changes the tree and still wants it 40 days old has to call ageAll before the next step,
// because writing, linking and unlinking leave fresh dates.
constexpr std::int64_t dependencyAge = 40 * test::daySeconds;

// Unlike the two verdicts below, this one stops before its size part, which withSize adds; the "-"
// stands where a protected entry has its code.
const std::string offeredArtifact = "requiresSelection: Потребуется повторная установка зависимостей | -";
const std::string plantedSecret = "protected: Папка содержит защищённые данные | sensitiveData | no size";
const std::string refusedLink = "protected: Символическая ссылка защищена | unsafeFilesystem | no size";

// home/work/<project>: package.json and src beside a node_modules as an install
// leaves it, a file outside the project that one of its links names, every entry
// dated 40 days back.
class DependencyProject {
public:
    // The rig gets the home's path before that folder exists; the body then creates the tree from
    // the top down. The default project is work/app, and another name changes only that last
    // folder.
    explicit DependencyProject(const std::string& project = "app")
        : m_project("work/" + project), m_rig(test::treeConfiguration(m_folder / "home")) {
        ::chmod(m_folder.path().c_str(), 0755);
        test::makeFolder(m_folder / "home", 0700);
        test::makeFolder(at("work"));
        test::writeFile(at("work/shared.txt"), "the user's own text");
        test::makeFolder(at(m_project));
        test::writeFile(in("package.json"), "{}");
        test::makeFolder(in("src"));
        test::writeFile(in("src/index.js"), "import React from 'react';");
        // Parents stand before their children in this list, so each folder finds its parent
        // already made.
        for (const char* folder :
             {"node_modules", "node_modules/js-tokens", "node_modules/tough-cookie",
              "node_modules/tough-cookie/lib", "node_modules/express-session",
              "node_modules/express-session/session", "node_modules/@babel",
              "node_modules/@babel/plugin-backup", "node_modules/loose-envify", "node_modules/.bin"}) {
            test::makeFolder(in(folder));
        }
        // The sizes of the files written under node_modules add up to the 64 that the first case
        // expects: 26 here, then 6, 5, 6, 19 and 2 bytes. Changing any of these texts changes that
        // number; the links add nothing to it.
        test::writeFile(in("node_modules/js-tokens/index.js"), "module.exports = /tokens/;");
        test::writeFile(in("node_modules/tough-cookie/lib/cookie.js"), "cookie");
        test::writeFile(in("node_modules/express-session/session/store.js"), "store");
        test::writeFile(in("node_modules/@babel/plugin-backup/index.js"), "backup");
        test::writeFile(in("node_modules/loose-envify/cli.js"), "#!/usr/bin/env node");
        test::writeFile(in("node_modules/.package-lock.json"), "{}");
        // The target is relative to .bin, so it resolves to node_modules/loose-envify/cli.js and
        // stays inside the artifact.
        test::makeSymlink("../loose-envify/cli.js", in("node_modules/.bin/loose-envify"));
        // An absolute target outside the project: a deletion that followed this link would reach
        // the user's own file.
        test::makeSymlink(at("work/shared.txt"), in("node_modules/.bin/outside"));
        // Dating comes last, since each entry created above also refreshes the date of the folder
        // that holds it.
        ageAll();
    }

    std::string at(const std::string& relative) const { return m_folder / ("home/" + relative); }
    std::string in(const std::string& relative) const { return at(m_project + "/" + relative); }

    // Every entry of the home, links included, 40 days back.
    void ageAll() const {
        // The iterator does not enter linked folders and does not yield its own root, so the home
        // is dated separately after the loop.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder / "home")) {
            test::dateEntry(entry.path().string(), dependencyAge);
        }
        test::dateEntry(m_folder / "home", dependencyAge);
    }

    CleanupScanReport scan() {
        return m_rig.service.scanManual(URL::fileURL(at(m_project), true), ExclusionScope::projects, {}, {},
                                        {});
    }

    // The verdict of one entry of the project in `report`; "absent" when it has none.
    std::string verdictOf(const CleanupScanReport& report, const std::string& relative) const {
        for (const CleanupCandidate& item : report.items) {
            if (item.url.path() == in(relative)) {
                return test::verdict(item, m_folder / "home/");
            }
        }
        return "absent";
    }

    // Returns a reference into the report, so the report must outlive it. A missing entry throws
    // and so fails the test, where verdictOf would answer "absent".
    const CleanupCandidate& item(const CleanupScanReport& report, const std::string& relative) const {
        for (const CleanupCandidate& candidate : report.items) {
            if (candidate.url.path() == in(relative)) {
                return candidate;
            }
        }
        throw std::runtime_error("no item " + relative);
    }

    CleanupService& service() { return m_rig.service; }

private:
    // Members are built in this order: m_rig's initializer reads m_folder, so the folder must
    // stand first. It is also destroyed last, after the rig that works in it.
    test::TemporaryFolder m_folder;
    std::string m_project;
    test::ServiceRig m_rig;
};

// For example, offeredArtifact with "64" becomes the same text ending in "| - | size 64".
std::string withSize(const std::string& verdict, const std::string& size) {
    return verdict + " | size " + size;
}

TEST(CleanupServiceDependencyArtifact, NamesAPackageManagerWritesAreOfferedAndSecretsStillProtect) {
    struct Case {
        const char* name;
        // Returns void because a failing ASSERT returns without a value. It leaves only this
        // function, so the loop below still goes on to scan.
        std::function<void(DependencyProject&)> arrange;
        // The verdict of node_modules; a size means offered with that size.
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"as an install leaves it", [](DependencyProject&) {}, withSize(offeredArtifact, "64")},
        {"a .env at its top",
         [](DependencyProject& project) { test::writeFile(project.in("node_modules/.env"), "TOKEN=1"); },
         plantedSecret},
        {"an id_rsa in a package",
         [](DependencyProject& project) {
             test::writeFile(project.in("node_modules/js-tokens/id_rsa"), "-----BEGIN-----");
         },
         plantedSecret},
        {"a key file in a package",
         [](DependencyProject& project) {
             test::writeFile(project.in("node_modules/tough-cookie/lib/server.pem"), "-----BEGIN-----");
         },
         plantedSecret},
        {"a credentials folder in a package",
         [](DependencyProject& project) { test::makeFolder(project.in("node_modules/loose-envify/.aws")); },
         plantedSecret},
        {"a database beside its journal",
         [](DependencyProject& project) {
             test::writeFile(project.in("node_modules/express-session/store-wal"), "journal");
         },
         plantedSecret},
        {"no package.json beside it: the names are judged as anywhere else",
         [](DependencyProject& project) { ASSERT_EQ(::unlink(project.in("package.json").c_str()), 0); },
         plantedSecret},
        {"a link with a second name",
         [](DependencyProject& project) {
             // With flags 0, linkat does not follow the symlink but gives the link itself a second
             // hard name, so its link count becomes 2 while its target stays as it was.
             ASSERT_EQ(::linkat(AT_FDCWD, project.in("node_modules/.bin/loose-envify").c_str(), AT_FDCWD,
                                project.in("node_modules/.bin/envify").c_str(), 0),
                       0);
         },
         refusedLink},
        {"a link of another user",
         [](DependencyProject& project) {
             // Giving an entry to another user needs privileges; where that is refused, the case
             // is skipped instead of failed.
             SORVEL_SKIP_IF_REFUSED(test::giveToOwner(project.in("node_modules/.bin/outside"),
                                                      test::nobodyID(), test::nobodyID()));
         },
         refusedLink},
    };
    for (const Case& c : cases) {
        DependencyProject project;
        // Taken before arrange, so that grew tells whether this very case was skipped; the
        // remaining cases still run.
        const test::SkipCount skips;
        c.arrange(project);
        if (skips.grew()) {
            continue;
        }
        // What arrange wrote or removed has fresh dates, and so has the folder around it. Dating
        // all again keeps age from deciding the verdict.
        project.ageAll();
        const CleanupScanReport report = project.scan();
        EXPECT_EQ(project.verdictOf(report, "node_modules"), c.expected) << c.name;
        if (c.expected == withSize(offeredArtifact, "64")) {
            EXPECT_EQ(project.item(report, "node_modules").recreationNote,
                      "Потребуется повторная установка зависимостей");
        }
    }
}

TEST(CleanupServiceDependencyArtifact, TheRulesStayWholeOutsideTheArtifactAndOnItsOwnPath) {
    // The project's own name keeps every rule: a chosen folder named "session-app" is
    // not walked at all.
    DependencyProject named("session-app");
    const CleanupScanReport refused = named.scan();
    EXPECT_TRUE(refused.items.empty());
    // Stops the test here if the map is empty, since begin() could not be dereferenced below.
    ASSERT_EQ(refused.categoryStates.size(), 1u);
    EXPECT_EQ(refused.categoryStates.begin()->second.kind, CleanupCategoryState::Kind::unavailable);
    EXPECT_EQ(refused.categoryStates.begin()->second.reason, "Эта папка содержит защищённые данные");

    // A .dart_tool is a build tool's folder, not a package manager's: a package-like
    // name and a link in it keep it.
    for (const bool link : {false, true}) {
        // A new project for each round, so the package-like name and the link are judged apart,
        // each as the only thing in .dart_tool.
        DependencyProject dart;
        test::writeFile(dart.in("pubspec.yaml"), "name: app");
        test::makeFolder(dart.in(".dart_tool"));
        if (link) {
            // Resolves to the project's own pubspec.yaml: even a link that stays within the
            // project keeps this folder.
            test::makeSymlink("../pubspec.yaml", dart.in(".dart_tool/pubspec"));
        } else {
            test::writeFile(dart.in(".dart_tool/js-tokens"), "tokens");
        }
        dart.ageAll();
        EXPECT_EQ(dart.verdictOf(dart.scan(), ".dart_tool"), link ? refusedLink : plantedSecret) << link;
    }
}

TEST(CleanupServiceDependencyArtifact, OnlyTheArtifactCarriesTheReinstallNote) {
    DependencyProject project;
    const CleanupScanReport report = project.scan();
    // The sources come from the same report as node_modules, so the note is shown to belong to one
    // item and not to the whole scan.
    for (const char* source : {"package.json", "src"}) {
        const CleanupCandidate& item = project.item(report, source);
        EXPECT_EQ(item.eligibility.reason, "Исходники защищены") << source;
        EXPECT_EQ(item.recreationNote, "") << source;
    }
    EXPECT_EQ(project.item(report, "node_modules").recreationNote,
              "Потребуется повторная установка зависимостей");
}

TEST(CleanupServiceDependencyArtifact, ADeletionRemovesTheLinksAndLeavesWhatTheyName) {
    DependencyProject project;
    const CleanupScanReport report = project.scan();
    // Refers into report, which has to stay alive until the id has been handed to prepare.
    const CleanupCandidate& artifact = project.item(report, "node_modules");
    ASSERT_EQ(artifact.eligibility.kind, CleanupEligibility::Kind::requiresSelection)
        << artifact.eligibility.reason;

    const CleanupRemovalPlan plan = project.service().prepare(report, {artifact.id});
    const RemovalResult removed = project.service().remove(plan.id);
    ASSERT_EQ(removed.items.size(), 1u);
    EXPECT_EQ(removed.items[0].status.kind, RemovalStatus::Kind::deleted) << removed.items[0].status.reason;
    EXPECT_FALSE(test::entryExists(project.in("node_modules")));
    // The target of the .bin/outside link is still there with its text, so the link was removed
    // and not followed.
    EXPECT_EQ(test::readFile(project.at("work/shared.txt")), "the user's own text");
    EXPECT_EQ(test::readFile(project.in("package.json")), "{}");
    EXPECT_TRUE(test::entryExists(project.in("src/index.js")));
}

TEST(CleanupServiceDependencyArtifact, ALinkThatNamesAnotherTargetIsReportedNotFollowed) {
    // Puts a link of the same name in the old one's place, now naming package.json instead of
    // shared.txt. Dating all again means the age does not give the change away.
    const auto retarget = [](DependencyProject& project) {
        const std::string link = project.in("node_modules/.bin/outside");
        ASSERT_EQ(::unlink(link.c_str()), 0);
        test::makeSymlink(project.in("package.json"), link);
        project.ageAll();
    };

    // Between the scan and the plan: the plan refuses it.
    {
        DependencyProject project;
        const CleanupScanReport report = project.scan();
        const std::string id = project.item(report, "node_modules").id;
        retarget(project);
        try {
            static_cast<void>(project.service().prepare(report, {id}));
            // Reached only when prepare returns. An exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "a plan was made";
        } catch (const CleanupDecisionError& error) {
            EXPECT_EQ(error.reason(), CleanupDecisionReason::changed);
            EXPECT_STREQ(error.what(), "Файлы изменились после сканирования");
        }
        EXPECT_TRUE(test::entryExists(project.in("node_modules/js-tokens/index.js")));
    }
    // Between the plan and the deletion: nothing is deleted, and neither target is touched.
    {
        DependencyProject project;
        const CleanupScanReport report = project.scan();
        const CleanupRemovalPlan plan =
            project.service().prepare(report, {project.item(report, "node_modules").id});
        // The plan was made while the link still named shared.txt, so remove has to notice the
        // change by itself.
        retarget(project);
        const RemovalResult removed = project.service().remove(plan.id);
        ASSERT_EQ(removed.items.size(), 1u);
        // Here the change is told as the item's status, while prepare throws for it in the block
        // above.
        EXPECT_EQ(removed.items[0].status.kind, RemovalStatus::Kind::skipped);
        EXPECT_EQ(removed.items[0].status.reason, "Файл изменился или не прошёл безопасную проверку");
        // A file in another package is still there: one changed link keeps the rest of the
        // artifact too.
        EXPECT_TRUE(test::entryExists(project.in("node_modules/js-tokens/index.js")));
        // The old target is checked here and the new one, package.json, on the next line.
        EXPECT_EQ(test::readFile(project.at("work/shared.txt")), "the user's own text");
        EXPECT_EQ(test::readFile(project.in("package.json")), "{}");
    }
}

} // namespace
} // namespace sorvel::cleanup_service_dependency_artifact_test
