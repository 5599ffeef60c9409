// The projects tab's scan of real projects, run by an ordinary user over the real
// activity service (git, lsof, the kernel's leases): a git repository whose
// node_modules is untracked and one whose .gitignore lists it, each installed as npm
// leaves it (package folders named js-tokens and the like, links in .bin to their
// scripts, one link to a file outside the project). Both artifacts are offered and
// deleted on confirmation, while the scan's own open folders and a folder this
// program holds open inside one never count as a use; a second process of the user
// holding a file there, or a secret planted there, keeps the artifact, while another
// user's process working there does not.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/GitFixture.hpp>
#include <core/service/CleanupServiceScanSupport.hpp>
#include <platform/UniqueFd.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/HoldingChild.hpp>
#include <system/PatientActivity.hpp>

namespace sorvel::project_folder_scan_test {
namespace {

using test::HoldingChild;

void giveAwayTree(const std::string& root) {
    ASSERT_EQ(::lchown(root.c_str(), test::nobodyID(), test::nobodyID()), 0) << root;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        ASSERT_EQ(::lchown(entry.path().c_str(), test::nobodyID(), test::nobodyID()), 0) << entry.path();
    }
}

void ageTree(const std::string& root) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        test::dateEntry(entry.path().string(), test::oldEntry);
    }
    test::dateEntry(root, test::oldEntry);
}

// package.json and src committed; node_modules as an install of react leaves it.
void layOutProject(const test::CatalogHome& home, const std::string& project, bool ignored) {
    home.file(project + "/package.json", R"({"name":"app","dependencies":{"react":"18.3.1"}})");
    home.file(project + "/src/main.jsx", "import React from 'react';\n");
    if (ignored) {
        home.file(project + "/.gitignore", "node_modules/\n");
    }
    ASSERT_EQ(test::runGit(home.home(), {"-C", home / project, "init", "-q"}), 0);
    ASSERT_EQ(test::runGit(home.home(), {"-C", home / project, "add", "."}), 0);
    ASSERT_EQ(test::runGit(home.home(), {"-C", home / project, "commit", "-q", "-m", "start"}), 0);
    const std::string modules = project + "/node_modules";
    home.file(modules + "/react/index.js", "module.exports = require('./cjs/react.js');\n");
    home.file(modules + "/react/package.json", R"({"name":"react"})");
    home.file(modules + "/js-tokens/index.js", "module.exports = /tokens/g;\n");
    home.file(modules + "/js-tokens/package.json", R"({"name":"js-tokens"})");
    home.file(modules + "/loose-envify/cli.js", "#!/usr/bin/env node\n");
    home.file(modules + "/loose-envify/package.json", R"({"name":"loose-envify","bin":"cli.js"})");
    home.file(modules + "/.package-lock.json", "{}");
    home.folder(modules + "/.bin");
    test::makeSymlink("../loose-envify/cli.js", home / (modules + "/.bin/loose-envify"));
    test::makeSymlink(home / "notes.txt", home / (modules + "/.bin/notes"));
}

std::string verdictOf(const CleanupScanReport& report, const std::string& path) {
    const auto item = std::ranges::find_if(
        report.items, [&](const CleanupCandidate& candidate) { return candidate.url.path() == path; });
    if (item == report.items.end()) {
        return "not listed";
    }
    const bool offered = item->eligibility.kind == CleanupEligibility::Kind::requiresSelection;
    return (offered ? "offered: " : "kept: ") + item->eligibility.reason;
}

// A fixture home with the user's notes, for real git and lsof; root becomes its owner.
class ProjectFolderScan : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::isRoot()) {
            GTEST_SKIP() << "needs root to become another user";
        }
        if (::access("/usr/bin/git", X_OK) != 0 || ::access("/usr/bin/lsof", X_OK) != 0) {
            GTEST_SKIP() << "git or lsof is not installed";
        }
        home.file("notes.txt", "the user's own notes");
    }

    // The service over the real activity checks, made where the owner runs it.
    CleanupService ownersService() const {
        // git reads the user's own configuration, not root's.
        ::setenv("HOME", home.home().c_str(), 1);
        // What the programs answer, however busy the machine: no bound of the scan or
        // of the open-file check is spent waiting for them (PatientActivity.hpp).
        const auto activity = test::patientActivityService(std::make_shared<test::FixedApplications>());
        return CleanupService(test::catalogConfiguration(home.home()), activity,
                              [] { return std::vector<ExclusionRule>{}; }, {}, test::stillClock(), {}, {});
    }

    test::CatalogHome home;
};

TEST_F(ProjectFolderScan, AnOrdinaryUsersProjectsGiveUpTheirDependenciesAndKeepWhatIsHeldOrSecret) {
    const std::vector<std::pair<std::string, bool>> projects{{"projects/webapp", false},
                                                             {"projects/site", true}};
    for (const auto& [project, ignored] : projects) {
        layOutProject(home, project, ignored);
        if (HasFatalFailure()) {
            return;
        }
        ageTree(home / project);
    }
    giveAwayTree(home.home());

    const std::string verdict = test::runAsNobody([&]() -> std::string {
        CleanupService service = ownersService();
        std::string failures;
        const auto expect = [&](const std::string& what, const std::string& actual,
                                const std::string& wanted) {
            if (actual != wanted) {
                failures += what + " reads \"" + actual + "\", not \"" + wanted + "\"; ";
            }
        };
        for (const auto& [project, ignored] : projects) {
            const std::string modules = home / (project + "/node_modules");
            const auto scan = [&] {
                return service.scanManual(URL::fileURL(home / project, true), ExclusionScope::projects, {},
                                          {}, {});
            };
            const auto planted = [&](const std::string& relative) {
                const std::string secret = modules + "/" + relative;
                test::writeFile(secret, "-----BEGIN OPENSSH PRIVATE KEY-----");
                test::dateEntry(secret, test::oldEntry);
                const std::string reading = verdictOf(scan(), modules);
                ::unlink(secret.c_str());
                test::dateEntry(std::filesystem::path(secret).parent_path().string(), test::oldEntry);
                return reading;
            };
            expect(project + " with a .env", planted(".env"), "kept: Папка содержит защищённые данные");
            expect(project + " with an id_rsa", planted("react/id_rsa"),
                   "kept: Папка содержит защищённые данные");
            {
                // Another process of the same user, holding one file of a package.
                const std::string held = modules + "/react/index.js";
                HoldingChild holder([&] { return ::open(held.c_str(), O_RDONLY) >= 0; });
                if (holder.refused()) {
                    return "the holder did not start";
                }
                expect(project + " held by another process", verdictOf(scan(), modules),
                       "kept: Файл используется");
            }
            // This program's own hold of a folder inside it, as a scan holds the folders
            // it walks (the project folder among them), open through the scan and the
            // deletion.
            const UniqueFd own(::open((modules + "/js-tokens").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            const CleanupScanReport report = scan();
            expect(project, verdictOf(report, modules),
                   "offered: Потребуется повторная установка зависимостей");
            const auto item = std::ranges::find_if(report.items, [&](const CleanupCandidate& candidate) {
                return candidate.url.path() == modules;
            });
            if (item == report.items.end() ||
                item->eligibility.kind != CleanupEligibility::Kind::requiresSelection) {
                continue;
            }
            try {
                const CleanupRemovalPlan plan = service.prepare(report, {item->id});
                const RemovalResult removed = service.remove(plan.id);
                if (removed.items.size() != 1 ||
                    removed.items[0].status.kind != RemovalStatus::Kind::deleted) {
                    failures += project + " was not deleted: " +
                                (removed.items.empty() ? "no item" : removed.items[0].status.reason) + "; ";
                }
            } catch (const std::exception& error) {
                failures += project + " had no plan: " + error.what() + "; ";
            }
            if (test::entryExists(modules)) {
                failures += project + "/node_modules stayed; ";
            }
            for (const char* kept : {"/package.json", "/src/main.jsx", "/.git/HEAD"}) {
                if (!test::entryExists(home / (project + kept))) {
                    failures += project + kept + " was deleted; ";
                }
            }
        }
        if (test::readFile(home / "notes.txt") != "the user's own notes") {
            failures += "the file a link named changed; ";
        }
        return failures;
    });
    EXPECT_EQ(verdict, "");
}

// In a home open to its group (0750, as Ubuntu makes it), a process of another user
// (root's) working in a package folder is merely there: the dependencies are offered
// and deleted, and the process goes on in a deleted folder.
TEST_F(ProjectFolderScan, AnotherUsersProcessInTheDependenciesOfAnOpenHomeKeepsNothing) {
    // The checks after the body look at what it did: without it there is nothing to check.
    SORVEL_SKIP_IF_REFUSED(test::otherUsersFolderRefusal());
    const std::string project = "projects/site";
    layOutProject(home, project, true);
    if (HasFatalFailure()) {
        return;
    }
    ageTree(home / project);
    ASSERT_EQ(::chmod(home.home().c_str(), 0750), 0);
    giveAwayTree(home.home());
    const std::string modules = home / (project + "/node_modules");
    const std::string package = modules + "/js-tokens";
    HoldingChild visitor([&] { return ::chdir(package.c_str()) == 0; });
    ASSERT_FALSE(visitor.refused());

    const std::string verdict = test::runAsNobody([&]() -> std::string {
        CleanupService service = ownersService();
        const CleanupScanReport report =
            service.scanManual(URL::fileURL(home / project, true), ExclusionScope::projects, {}, {}, {});
        const std::string reading = verdictOf(report, modules);
        if (reading != "offered: Потребуется повторная установка зависимостей") {
            return "node_modules reads " + reading;
        }
        const auto item = std::ranges::find_if(
            report.items, [&](const CleanupCandidate& candidate) { return candidate.url.path() == modules; });
        const RemovalResult removed = service.remove(service.prepare(report, {item->id}).id);
        if (removed.items.size() != 1 || removed.items[0].status.kind != RemovalStatus::Kind::deleted) {
            return "node_modules was not deleted: " +
                   (removed.items.empty() ? "no item" : removed.items[0].status.reason);
        }
        return test::entryExists(modules) ? "node_modules stayed" : "";
    });
    EXPECT_EQ(verdict, "");
    EXPECT_NO_THROW(visitor.openOneMore());
    std::error_code error;
    const std::string cwd =
        std::filesystem::read_symlink("/proc/" + std::to_string(visitor.pid()) + "/cwd", error).string();
    EXPECT_TRUE(cwd.ends_with("/js-tokens (deleted)")) << cwd;
    EXPECT_EQ(visitor.finish(), 0);
}

} // namespace
} // namespace sorvel::project_folder_scan_test
