/*
 * Runs the real git in throwaway repositories to check when the activity service calls a build
 * artifact inactive, active or unknown, and how it answers when the evidence falls short. A
 * fixture holds the temporary folder, the redirected HOME and a runner that records each git run
 * and can act after it or rewrite its result. Table tests build a project, ask the service and
 * compare states; others change files or answers in the middle of a check. Direct tests of two
 * helpers follow: the parser of check-ignore output and the reader of file metadata.
 */
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <core/GitFixture.hpp>
#include <platform/FileReadError.hpp>
#include <support/AccountFixtures.hpp>
#include <support/Privileges.hpp>
#include <support/TemporaryFolder.hpp>
#include <system/ActivityFakes.hpp>
#include <system/activity/CleanupGitIgnoreMatch.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/WorktreeMetadata.hpp>

namespace sorvel::cleanup_git_provenance_test {
namespace {

using State = CleanupProbeState;

const State unavailable = State::unknown("Проверка происхождения артефакта недоступна");
const State unconfirmed = State::unknown("Git не подтверждает пересоздаваемый артефакт");
const State changed = State::unknown("Метаданные проекта или индекс Git изменились");
const State rootUnconfirmed = State::unknown("Корень Git не подтверждён");
const State splitIndex = State::unknown("Разделённый индекс Git не поддерживается");
const State unknownArtifact = State::unknown("Неизвестный артефакт");

// HOME and XDG_CONFIG_HOME of this process point into the test folder while it
// lives: the runner passes them to git, which reads the global configuration and
// excludes from there.
class ScopedHome {
public:
    explicit ScopedHome(const std::string& home) {
        // Git looks for .gitconfig under HOME and for git/ignore under XDG_CONFIG_HOME, so both
        // have to move. An unset variable is kept as nullopt, apart from one set to an empty
        // value.
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        point(home);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;
    // Puts back what the constructor saved, however often point was called since; a variable that
    // was unset is removed again. The environment belongs to the whole process, so a value left
    // behind would reach later tests.
    ~ScopedHome() {
        for (const auto& [name, value] : m_saved) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    // May be called repeatedly: .config is made only when it is not there yet, and the saved
    // values stay those of the constructor.
    void point(const std::string& home) {
        if (!test::entryExists(home + "/.config")) {
            test::makeFolder(home + "/.config");
        }
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Runs the real git and lets a test act after one of its runs, or replace an
// answer.
class InterceptingRunner final : public WorkspaceCommandRunning {
public:
    using Hook =
        std::function<void(const std::vector<std::string>& arguments, WorkspaceCommandResult& result)>;

    WorkspaceCommandResult run(const URL& executable, const std::vector<std::string>& arguments,
                               double timeout, std::int64_t outputLimit, std::stop_token stop) override {
        runs.push_back(arguments);
        WorkspaceCommandResult result =
            m_runner.run(executable, arguments, timeout, outputLimit, std::move(stop));
        // The hook gets the finished result by reference: the real git has run, and what the hook
        // writes is what the service sees.
        if (after) {
            after(arguments, result);
        }
        return result;
    }

    bool contains(const std::vector<std::string>& arguments, const std::string& word) const {
        return std::ranges::find(arguments, word) != arguments.end();
    }

    Hook after;
    std::vector<std::vector<std::string>> runs;

private:
    WorkspaceCommandRunner m_runner;
};

// Public, so that the table's set-up functions can build through it.
class GitProvenanceTest : public ::testing::Test {
public:
    void git(const std::string& directory, std::vector<std::string> arguments) {
        // With -C and the directory in front, arguments[2] is the git command, which the failure
        // message names. A failed ASSERT leaves just this method, and the caller goes on.
        arguments.insert(arguments.begin(), {"-C", directory});
        ASSERT_EQ(test::runGit(folder.path(), arguments), 0) << arguments[2] << " in " << directory;
    }

    // A Flutter project with its own repository: pubspec.yaml and .gitignore
    // committed, and an empty build folder.
    void flutterProject(const std::string& path, const std::string& ignore = "build/\n.dart_tool/\n") {
        test::makeFolder(path);
        git(path, {"init", "-q"});
        test::writeFile(path + "/pubspec.yaml", "name: app\n");
        test::writeFile(path + "/.gitignore", ignore);
        git(path, {"add", "pubspec.yaml", ".gitignore"});
        git(path, {"commit", "-q", "-m", "start"});
        test::makeFolder(path + "/build");
    }

    // A repository with node_modules ignored by its root .gitignore.
    void nodeRepository(const std::string& path) {
        test::makeFolder(path);
        git(path, {"init", "-q"});
        test::writeFile(path + "/.gitignore", "node_modules/\n");
        git(path, {"add", ".gitignore"});
        git(path, {"commit", "-q", "-m", "start"});
    }

    std::unique_ptr<MacCleanupActivityService> service(WorkspaceCommandRunning& through) {
        return std::make_unique<MacCleanupActivityService>(test::borrowedRunner(through));
    }

    State worktree(const std::string& path, std::stop_token stop = {}) {
        return service(runner)->worktreeArtifactProvenance(URL::fileURL(path), std::move(stop));
    }

    State project(const std::string& path) { return service(runner)->projectProvenance(URL::fileURL(path)); }

    test::TemporaryFolder folder;
    // Declared after folder, whose path it needs, and so destroyed before it: the variables are
    // restored while the folder still exists.
    ScopedHome home{folder.path()};
    InterceptingRunner runner;
};

TEST_F(GitProvenanceTest, WorktreeArtifactTable) {
    const test::SharedTestGroup groups;
    using Setup = std::function<std::string(GitProvenanceTest&, const std::string& base)>;
    struct Case {
        const char* name;
        Setup setup;
        State expected;
    };
    const std::vector<Case> cases{
        {"ignored and untracked",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             return b + "/p/build";
         },
         State::inactive()},
        {".dart_tool",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             test::makeFolder(b + "/p/.dart_tool");
             return b + "/p/.dart_tool";
         },
         State::inactive()},
        {"a tracked file in build",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             test::writeFile(b + "/p/build/kept.txt");
             // -f is needed because .gitignore names build/; without it git refuses to add the
             // file. Being ignored does not help an artifact that holds a tracked file.
             t.git(b + "/p", {"add", "-f", "build/kept.txt"});
             return b + "/p/build";
         },
         State::active()},
        {"a tracked file spelled in another case",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             // Build and build are two folders here. The index names Build/kept.txt and the
             // question is about build, so the answer depends on the case-insensitive pathspec
             // given to ls-files.
             test::makeFolder(b + "/p/Build");
             test::writeFile(b + "/p/Build/kept.txt");
             t.git(b + "/p", {"add", "-f", "Build/kept.txt"});
             return b + "/p/build";
         },
         State::active()},
        {"ignored only by info/exclude",
         [](auto& t, const std::string& b) {
             // The root .gitignore names other/ alone, so info/exclude is the source check-ignore
             // reports. That file is not part of the commits, and a match from it does not confirm
             // the artifact.
             t.flutterProject(b + "/p", "other/\n");
             test::writeFile(b + "/p/.git/info/exclude", "build/\n");
             return b + "/p/build";
         },
         unconfirmed},
        {"ignored only by the global excludes",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p", "other/\n");
             // Comes before the files are written: point makes the .config folder they go into.
             // The loop points HOME back before the next case.
             t.home.point(b);
             test::makeFolder(b + "/.config/git");
             test::writeFile(b + "/.config/git/ignore", "build/\n");
             return b + "/p/build";
         },
         unconfirmed},
        {"ignored only by core.excludesFile",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p", "other/\n");
             t.home.point(b);
             test::writeFile(b + "/excludes", "build/\n");
             test::writeFile(b + "/.gitconfig", "[core]\n\texcludesFile = " + b + "/excludes\n");
             return b + "/p/build";
         },
         unconfirmed},
        {"a negated pattern",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p", "build/\n!build/\n");
             return b + "/p/build";
         },
         unconfirmed},
        {"ignored only in another case",
         [](auto& t, const std::string& b) {
             // Build/ matches build only with core.ignoreCase=true. The check asks both ways, and
             // one yes out of two is not enough.
             t.flutterProject(b + "/p", "Build/\n");
             return b + "/p/build";
         },
         unconfirmed},
        {"a split index",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             // The entries are then spread over .git/index and a shared file beside it. rev-parse
             // --shared-index-path prints that file's path, which is the sign to refuse.
             t.git(b + "/p", {"update-index", "--split-index"});
             return b + "/p/build";
         },
         splitIndex},
        {"a sub-folder of a larger repository",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/r");
             test::makeFolder(b + "/r/p");
             test::writeFile(b + "/r/p/pubspec.yaml");
             test::writeFile(b + "/r/p/.gitignore", "build/\n");
             // An empty .git folder is there to be found, but git does not take it for a
             // repository and goes up to r. The top level is then r and not p, which gives a
             // different refusal from the next case, where .git is absent.
             test::makeFolder(b + "/r/p/.git");
             test::makeFolder(b + "/r/p/build");
             return b + "/r/p/build";
         },
         rootUnconfirmed},
        {"a sub-folder without .git",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/r");
             test::makeFolder(b + "/r/p");
             test::writeFile(b + "/r/p/pubspec.yaml");
             test::writeFile(b + "/r/p/.gitignore", "build/\n");
             test::makeFolder(b + "/r/p/build");
             return b + "/r/p/build";
         },
         unavailable},
        {"outside any repository",
         [](auto&, const std::string& b) {
             test::makeFolder(b + "/p");
             test::writeFile(b + "/p/pubspec.yaml");
             test::writeFile(b + "/p/.gitignore", "build/\n");
             test::makeFolder(b + "/p/.git");
             test::makeFolder(b + "/p/build");
             return b + "/p/build";
         },
         rootUnconfirmed},
        {"a linked worktree",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/main");
             // In a linked worktree .git is a file that points into the main repository. The
             // checkout brings pubspec.yaml and .gitignore along, so only build has to be made.
             t.git(b + "/main", {"worktree", "add", "-q", b + "/linked"});
             test::makeFolder(b + "/linked/build");
             return b + "/linked/build";
         },
         State::inactive()},
        {"a hard-linked .gitignore",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             // A second name outside the project now leads to the same file, so its link count is
             // 2 and its content can be changed without going through the project.
             EXPECT_EQ(::link((b + "/p/.gitignore").c_str(), (b + "/second").c_str()), 0);
             return b + "/p/build";
         },
         unavailable},
        {"a .gitignore a group shared with another user may write",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             // The mode is 0664 here and in the next case; only the group differs. Group write
             // access counts against the file when the group is shared, not by itself.
             EXPECT_EQ(::chmod((b + "/p/.gitignore").c_str(), 0664), 0);
             EXPECT_EQ(test::giveSharedGroup(b + "/p/.gitignore"), "");
             return b + "/p/build";
         },
         unavailable},
        {"a .gitignore only the user's own group may write",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             EXPECT_EQ(::chmod((b + "/p/.gitignore").c_str(), 0664), 0);
             return b + "/p/build";
         },
         State::inactive()},
        {"no pubspec.yaml",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             EXPECT_EQ(::unlink((b + "/p/pubspec.yaml").c_str()), 0);
             return b + "/p/build";
         },
         unavailable},
        {"no .gitignore",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             EXPECT_EQ(::unlink((b + "/p/.gitignore").c_str()), 0);
             return b + "/p/build";
         },
         unavailable},
        {"build a link",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             EXPECT_EQ(::rmdir((b + "/p/build").c_str()), 0);
             test::makeFolder(b + "/elsewhere");
             test::makeSymlink(b + "/elsewhere", b + "/p/build");
             return b + "/p/build";
         },
         unavailable},
        {"build a file",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             EXPECT_EQ(::rmdir((b + "/p/build").c_str()), 0);
             test::writeFile(b + "/p/build");
             return b + "/p/build";
         },
         State::unknown("Каталог артефакта недоступен")},
        {"build missing",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             EXPECT_EQ(::rmdir((b + "/p/build").c_str()), 0);
             return b + "/p/build";
         },
         unavailable},
        {"node_modules",
         [](auto& t, const std::string& b) {
             t.flutterProject(b + "/p");
             // The folder exists and the project is complete; the worktree form just does not know
             // this name, while the project form in ProjectArtifactTable accepts it.
             test::makeFolder(b + "/p/node_modules");
             return b + "/p/node_modules";
         },
         unknownArtifact},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string base = folder / ("case" + std::to_string(index++));
        test::makeFolder(base);
        // Undoes a previous case's point before setup runs git, which would otherwise read that
        // case's configuration.
        home.point(folder.path());
        const std::string artifact = c.setup(*this, base);
        EXPECT_EQ(worktree(artifact), c.expected) << c.name;
    }
}

TEST_F(GitProvenanceTest, AChangeWhileTheCheckRunsIsCaught) {
    using Change = std::function<void(const std::string& project)>;
    const std::vector<std::pair<const char*, Change>> changes{
        {".gitignore edited",
         [](const std::string& p) {
             test::writeFile(p + "/.gitignore", "build/\n# note\n");
         }},
        {"pubspec.yaml edited",
         [](const std::string& p) {
             test::writeFile(p + "/pubspec.yaml", "name: other\n");
         }},
        {"the index touched",
         [](const std::string& p) {
             // Only the times change, to 1,000,000 seconds after the epoch; the entries stay the
             // same. The check must notice by the file's metadata, since git's answers would show
             // no difference.
             const timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
             EXPECT_EQ(::utimensat(AT_FDCWD, (p + "/.git/index").c_str(), times, 0), 0);
         }},
        {"the project folder changed",
         [](const std::string& p) {
             test::writeFile(p + "/new.txt");
         }},
    };
    int index = 0;
    for (const auto& [name, change] : changes) {
        const std::string project = folder / ("p" + std::to_string(index++));
        flutterProject(project);
        bool changedOnce = false;
        runner.after = [&](const std::vector<std::string>& arguments, WorkspaceCommandResult&) {
            // ls-files runs in the middle of the check, so the change falls between the first look
            // at the project and the last. The flag limits it to one time and later proves that
            // the hook ran.
            if (!changedOnce && runner.contains(arguments, "ls-files")) {
                changedOnce = true;
                change(project);
            }
        };
        EXPECT_EQ(worktree(project + "/build"), changed) << name;
        EXPECT_TRUE(changedOnce) << name;
        // The hook refers to variables of this loop round and must go before they do. The second
        // check then finds the changed project at rest, so the refusal above came from the change
        // during the check, not from the new content.
        runner.after = nullptr;
        EXPECT_EQ(worktree(project + "/build"), State::inactive()) << name << ", once still";
    }
}

TEST_F(GitProvenanceTest, EachRunIsAskedAsPlanned) {
    flutterProject(folder / "p");
    const std::string project = folder / "p";
    EXPECT_EQ(worktree(project + "/build"), State::inactive());
    // ASSERT, because the lines below index up to run 7. The order is: top level, git directory,
    // shared index, tracked files, two ignore questions, then two closing runs.
    ASSERT_EQ(runner.runs.size(), 8U);
    const std::vector<std::string> prefix{"-c", "core.fsmonitor=false", "-c", "core.ignoreCase=false",
                                          "-c", "core.quotePath=false", "-C", project};
    const auto tail = [&](std::size_t run, std::size_t from) {
        return std::vector<std::string>(runner.runs[run].begin() + static_cast<std::ptrdiff_t>(from),
                                        runner.runs[run].end());
    };
    // The prefix is 8 arguments long: three -c pairs, then -C with the project. Of runs 6 and 7
    // nothing beyond it is compared here.
    for (const std::size_t run : {0U, 1U, 6U, 7U}) {
        EXPECT_EQ(std::vector<std::string>(runner.runs[run].begin(), runner.runs[run].begin() + 8), prefix);
    }
    EXPECT_EQ(tail(0, 8), (std::vector<std::string>{"rev-parse", "--show-toplevel"}));
    EXPECT_EQ(tail(1, 8), (std::vector<std::string>{"rev-parse", "--absolute-git-dir"}));
    EXPECT_EQ(tail(2, 10),
              (std::vector<std::string>{"rev-parse", "--path-format=absolute", "--shared-index-path"}));
    // Once both places are confirmed they are given to git, so it does not search for a repository
    // again.
    EXPECT_EQ(runner.runs[2][8], "--git-dir=" + project + "/.git");
    EXPECT_EQ(runner.runs[2][9], "--work-tree=" + project);
    // literal switches off wildcards, and icase finds Build/ too. -z ends names with a zero byte
    // and leaves them unquoted.
    EXPECT_EQ(tail(3, 10), (std::vector<std::string>{"ls-files", "-z", "--", ":(icase,literal)build"}));
    EXPECT_EQ(tail(4, 10),
              (std::vector<std::string>{"check-ignore", "--verbose", "--no-index", "--", "build"}));
    // The same question with case ignored. Of two -c settings of one key git takes the later, so
    // this one overrides a false set before it.
    EXPECT_EQ(tail(5, 10), (std::vector<std::string>{"-c", "core.ignoreCase=true", "check-ignore",
                                                     "--verbose", "--no-index", "--", "build"}));
}

TEST_F(GitProvenanceTest, AnswersThatDoNotProveRefuse) {
    flutterProject(folder / "p");
    const std::string artifact = folder / "p/build";
    struct Case {
        const char* name;
        const char* word;
        WorkspaceCommandResult replacement;
        State expected;
    };
    // Each row replaces the answer of the runs that hold its word; the other runs keep git's own.
    // In the ls-files answer even a warning counts as a tracked file, hence active, while
    // check-ignore must print the match line and nothing else. A directory answer without its line
    // end is not accepted.
    const std::vector<Case> cases{
        {"no absolute path format", "--shared-index-path", {129, "usage: git rev-parse\n"}, splitIndex},
        {"a shared index path", "--shared-index-path", {0, "/x/sharedindex.1\n"}, splitIndex},
        {"a failing index", "ls-files", {128, ""}, State::unknown("Индекс Git недоступен")},
        {"a warning in the index answer", "ls-files", {0, "warning: x\n"}, State::active()},
        {"a warning beside the match",
         "check-ignore",
         {0, "warning: x\n.gitignore:1:build/\tbuild\n"},
         unconfirmed},
        {"another top level", "--show-toplevel", {0, "/elsewhere\n"}, rootUnconfirmed},
        {"a git directory without a line end",
         "--absolute-git-dir",
         {0, "/x/.git"},
         State::unknown("Каталог Git не подтверждён")},
    };
    for (const Case& c : cases) {
        runner.after = [&](const std::vector<std::string>& arguments, WorkspaceCommandResult& result) {
            if (runner.contains(arguments, c.word)) {
                result = c.replacement;
            }
        };
        EXPECT_EQ(worktree(artifact), c.expected) << c.name;
    }

    int topLevels = 0;
    runner.after = [&](const std::vector<std::string>& arguments, WorkspaceCommandResult& result) {
        // The left side filters first, so only top-level runs are counted. The first keeps git's
        // answer; the second, made after the index and ignore runs, names q instead of p and must
        // read as a change, not as an unconfirmed root.
        if (runner.contains(arguments, "--show-toplevel") && ++topLevels == 2) {
            result.output = folder / "q\n";
        }
    };
    EXPECT_EQ(worktree(artifact), changed) << "the second top level differs";
}

TEST_F(GitProvenanceTest, AStoppedRunIsDoubt) {
    flutterProject(folder / "p");
    std::stop_source source;
    source.request_stop();
    EXPECT_EQ(worktree(folder / "p/build", source.get_token()), unavailable);
    test::ScriptedRunner failing{{test::StartFailure{}}};
    EXPECT_EQ(service(failing)->worktreeArtifactProvenance(URL::fileURL(folder / "p/build")), unavailable);
}

TEST_F(GitProvenanceTest, ProjectArtifactTable) {
    const std::string repository = folder / "r";
    nodeRepository(repository);
    test::makeFolder(repository + "/node_modules");
    test::writeFile(repository + "/node_modules/untracked.js");
    // p* is a real folder name that, read as a wildcard, would also match pX.
    for (const char* app : {"app", "p*", "pX", "tracked"}) {
        test::makeFolder(repository + "/" + app);
        test::makeFolder(repository + "/" + app + "/node_modules");
        test::writeFile(repository + "/" + app + "/node_modules/index.js");
    }
    git(repository, {"add", "-f", "pX/node_modules/index.js", "tracked/node_modules/index.js"});
    // Not named in this repository's .gitignore: the project form calls it inactive because
    // nothing in it is tracked.
    test::makeFolder(repository + "/.dart_tool");
    test::makeFolder(folder / "outside");
    test::makeFolder(folder / "outside/node_modules");

    struct Case {
        std::string path;
        State expected;
    };
    // The x in /tracked/./x/../node_modules does not exist, so the path has to be cleaned as text
    // before it is used. p* stays inactive although pX holds a tracked file. build is unknown
    // here, while the worktree form accepts it.
    const std::vector<Case> cases{
        {repository + "/node_modules", State::inactive()},
        {repository + "/app/node_modules", State::inactive()},
        {repository + "/tracked/node_modules", State::active()},
        {repository + "/tracked/./x/../node_modules", State::active()},
        {repository + "/pX/node_modules", State::active()},
        {repository + "/p*/node_modules", State::inactive()},
        {repository + "/.dart_tool", State::inactive()},
        {folder / "outside/node_modules", State::unknown("Принадлежность Git не подтверждена")},
        {repository + "/build", unknownArtifact},
        {repository + "/missing/node_modules", unavailable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(project(c.path), c.expected) << c.path;
    }

    runner.after = [&](const std::vector<std::string>& arguments, WorkspaceCommandResult& result) {
        if (runner.contains(arguments, "--show-toplevel")) {
            result.output = folder / "elsewhere\n";
        }
    };
    EXPECT_EQ(project(repository + "/node_modules"), State::unknown("Некорректный корень Git"));
    runner.after = [&](const std::vector<std::string>& arguments, WorkspaceCommandResult& result) {
        if (runner.contains(arguments, "ls-files")) {
            // Only the status changes; an empty listing with a failing status must not read as
            // nothing tracked.
            result.status = 128;
        }
    };
    EXPECT_EQ(project(repository + "/node_modules"), State::unknown("Индекс Git недоступен"));
    runner.after = nullptr;
    // The run list goes on across the checks above, so its last entry belongs to the check just
    // made. --literal-pathspecs is what keeps p* from matching pX.
    const auto& last = runner.runs.back();
    EXPECT_EQ(
        std::vector<std::string>(last.begin(), last.begin() + 5),
        (std::vector<std::string>{"--literal-pathspecs", "-c", "core.fsmonitor=false", "-C", repository}));
}

TEST(GitIgnoreMatch, OnlyTheRootIgnoreFileByAPositivePattern) {
    struct Case {
        std::string output;
        bool expected;
    };
    // Accepted form: source, line number, pattern, a tab, the path, one line end. Just the first
    // two colons separate, so in 12:a:b the pattern is a:b. The source must be exactly .gitignore;
    // the number must be plain digits, above 0 and not too large to hold; the pattern must not be
    // empty or begin with an exclamation mark; the path must equal build, case included.
    const std::vector<Case> cases{
        {".gitignore:1:build/\tbuild\n", true},
        {".gitignore:12:a:b\tbuild\n", true},
        {".gitignore:1:build/\tbuild", false},
        {".gitignore:1:build/\tbuild\n\n", false},
        {".gitignore:1:build/\tbuild\r\n", false},
        {".gitignore:1:build/\tbuild\tx\n", false},
        {".gitignore:1:build/\tBuild\n", false},
        {".gitignore:1:build/ build\n", false},
        {".git/info/exclude:1:build/\tbuild\n", false},
        {"sub/.gitignore:1:build/\tbuild\n", false},
        {"/home/u/.config/git/ignore:1:build/\tbuild\n", false},
        {".gitignore:0:build/\tbuild\n", false},
        {".gitignore::build/\tbuild\n", false},
        {".gitignore:+1:build/\tbuild\n", false},
        {".gitignore:1a:build/\tbuild\n", false},
        {".gitignore:99999999999999999999999:build/\tbuild\n", false},
        {".gitignore:1:\tbuild\n", false},
        {".gitignore:1\tbuild\n", false},
        {".gitignore:1:!build/\tbuild\n", false},
        {"::\tbuild\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanupGitIgnoreMatch::rootIgnoreMatches(c.output, "build"), c.expected) << c.output;
    }
}

class WorktreeMetadataTest : public ::testing::Test {
protected:
    WorktreeMetadataTest() {
        test::makeFolder(project);
        test::writeFile(project + "/file");
        test::makeFolder(project + "/folder");
    }

    // Returns nullopt when the paths are accepted and the exception's text when they are refused,
    // so EXPECT_TRUE on it means refused.
    std::optional<std::string> refusal(const std::vector<std::string>& paths) {
        std::vector<URL> urls;
        for (const std::string& path : paths) {
            urls.push_back(URL::fileURL(path));
        }
        try {
            safeWorktreeMetadata(urls);
            return std::nullopt;
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    }

    test::TemporaryFolder folder;
    const std::string project = folder / "p";
};

TEST_F(WorktreeMetadataTest, ReadsOnlyWhatTheUserAloneControls) {
    // The first path must be a folder and the second a file; later ones may be either, and a
    // repeated path is accepted.
    EXPECT_FALSE(refusal({project, project + "/file", project + "/folder", project + "/file"}));
    EXPECT_TRUE(refusal({}));
    EXPECT_TRUE(refusal({project + "/./", project + "/file"})) << "an already canonical first path";
    EXPECT_TRUE(refusal({project, project + "/folder"})) << "the second entry must be a file";
    EXPECT_TRUE(refusal({project + "/file"})) << "the first entry must be a folder";
    EXPECT_TRUE(refusal({project, project + "/missing"}));

    // The mode bits decide: root could write the folder in spite of 0500, and the paths are
    // refused all the same.
    ASSERT_EQ(::chmod((project + "/folder").c_str(), 0500), 0);
    EXPECT_TRUE(refusal({project, project + "/file", project + "/folder"}))
        << "a folder its owner cannot write";
    ASSERT_EQ(::chmod((project + "/folder").c_str(), 0757), 0);
    EXPECT_TRUE(refusal({project, project + "/file", project + "/folder"})) << "a folder others may write";
    ASSERT_EQ(::chmod((project + "/folder").c_str(), 0755), 0);

    if (test::isRoot()) {
        ASSERT_EQ(::chown((project + "/file").c_str(), test::nobodyID(), test::nobodyID()), 0);
        EXPECT_TRUE(refusal({project, project + "/file"})) << "another owner";
        ASSERT_EQ(::chown((project + "/file").c_str(), 0, 0), 0);
    }
    EXPECT_FALSE(refusal({project, project + "/file"}));
}

TEST_F(WorktreeMetadataTest, RefusesProtectiveFlagsAndOtherMounts) {
    if (const std::string refused = test::setAppendOnly(project + "/file", true); !refused.empty()) {
        GTEST_SKIP() << "the file system refused the append-only attribute: " << refused;
    }
    // EXPECT and not ASSERT: the test has to go on and clear the attribute, because Linux does not
    // let an append-only file be deleted.
    EXPECT_TRUE(refusal({project, project + "/file"}));
    ASSERT_EQ(test::setAppendOnly(project + "/file", false), "");
    EXPECT_FALSE(refusal({project, project + "/file"}));

    if (const std::string refused = test::mountTmpfs(project + "/folder"); !refused.empty()) {
        GTEST_SKIP() << "the sandbox refused a tmpfs: " << refused;
    }
    // Gives the new mount's root the mode of an ordinary folder; one that others may write would
    // be refused for its mode and prove nothing about the mount.
    ASSERT_EQ(::chmod((project + "/folder").c_str(), 0755), 0);
    EXPECT_TRUE(refusal({project, project + "/file", project + "/folder"})) << "another file system";
    test::unmount(project + "/folder");
}

TEST_F(WorktreeMetadataTest, ABindMountOfTheSameFileSystemIsAnotherMount) {
    test::makeFolder(folder / "source");
    if (const std::string refused = test::bindMount(folder / "source", project + "/folder");
        !refused.empty()) {
        GTEST_SKIP() << "the sandbox refused a bind mount: " << refused;
    }
    // A bind mount keeps the device number of its source, so comparing device numbers would miss
    // it; the refusal needs the mount itself to be told apart.
    EXPECT_TRUE(refusal({project, project + "/file", project + "/folder"}));
    test::unmount(project + "/folder");
}

} // namespace
} // namespace sorvel::cleanup_git_provenance_test
