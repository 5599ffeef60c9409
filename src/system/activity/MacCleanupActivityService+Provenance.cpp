/*
 * Asks git whether a generated folder holds tracked files: active means the index lists some,
 * inactive means it lists none, and unknown carries a reason. Each check is a chain of steps in
 * which a failed one throws Refusal, and the public method turns that into its answer. The project
 * check needs only the repository root and the index. The worktree check also wants the folder
 * confirmed as ignored, and compares metadata and repository paths from before and after, so
 * inactive is given only when none of these changed.
 */
#include <optional>

#include <sys/stat.h>

#include <core/policy/PathSpelling.hpp>
#include <core/recipes/CleanupWorktreeArtifacts.hpp>
#include <system/activity/CleanupGitIgnoreMatch.hpp>
#include <system/activity/MacCleanupActivityService.hpp>
#include <system/activity/MetadataPath.hpp>
#include <system/activity/WorktreeMetadata.hpp>

namespace sorvel {

namespace {

using ProvenanceArguments = std::vector<std::string>;

// Applies to each run, not to a whole check: the worktree check makes up to eight runs, so it may
// take about 24 seconds.
constexpr double gitTimeout = 3;
constexpr std::int64_t answerLimit = 65'536;
// A list of tracked files can be much longer than a path or an ignore match, so it gets 16 times
// the room of answerLimit.
constexpr std::int64_t indexLimit = 1'048'576;

const URL& git() {
    static const URL url = URL::fileURL("/usr/bin/git");
    return url;
}

CleanupProbeState unknownProvenance(std::string_view reason) {
    return CleanupProbeState::unknown(std::string(reason));
}

// A refusal of a step: the answer the whole check gives.
struct Refusal {
    // Refusal does not derive from std::exception, so the handlers for that type in these helpers
    // let it pass up to the public method.
    CleanupProbeState answer;
};

[[noreturn]] void refuse(std::string_view reason) {
    throw Refusal{unknownProvenance(reason)};
}

// One git run of a check; a run that throws (time-out, output limit, a stop, a
// failed start) ends the check as unavailable.
class GitRuns {
public:
    // Keeps references only, so the runner and the stop token must outlive this object.
    GitRuns(WorkspaceCommandRunning& runner, const std::stop_token& stop) : m_runner(runner), m_stop(stop) {}

    WorkspaceCommandResult run(const ProvenanceArguments& arguments, std::int64_t limit) {
        try {
            return m_runner.run(git(), arguments, gitTimeout, limit, m_stop);
        } catch (const std::exception&) {
            refuse(texts::provenanceUnavailable);
        }
    }

private:
    WorkspaceCommandRunning& m_runner;
    const std::stop_token& m_stop;
};

// The prefix is taken by value and the longer copy returned, so one base list can serve several
// runs.
ProvenanceArguments joined(ProvenanceArguments prefix, std::initializer_list<std::string> rest) {
    prefix.insert(prefix.end(), rest.begin(), rest.end());
    return prefix;
}

std::vector<WorktreeMetadata> reading(const std::vector<URL>& urls) {
    try {
        return safeWorktreeMetadata(urls);
    } catch (const std::exception&) {
        refuse(texts::provenanceUnavailable);
    }
}

// Turns "/a/b\n" into "/a/b" and gives an empty view for blank text. The result points into the
// argument, which must outlive it.
std::string_view trimmedProvenance(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

CleanupProbeState projectProvenanceSteps(WorkspaceCommandRunning& runner, const URL& url,
                                         const std::stop_token& stop) {
    const std::string name = url.lastPathComponent();
    if (name != "node_modules" && name != ".dart_tool") {
        refuse(texts::unknownArtifact);
    }
    const URL artifact = PathSpelling::lexicalURL(url);
    const URL project = artifact.deletingLastPathComponent();
    if (!MetadataPath::observation(project)) {
        refuse(texts::provenanceUnavailable);
    }
    GitRuns runs(runner, stop);
    const WorkspaceCommandResult top = runs.run(
        {"-c", "core.fsmonitor=false", "-C", project.path(), "rev-parse", "--show-toplevel"}, answerLimit);
    if (top.status != 0) {
        refuse(texts::gitOwnershipUnconfirmed);
    }
    const std::string root = PathSpelling::lexicalURL(URL::fileURL(trimmedProvenance(top.output))).path();
    const std::string projectPath = project.path();
    // The file-system root holds every path; any other root holds what lies below it.
    const std::string below = root == "/" ? root : root + "/";
    // With root "/a/b", below is "/a/b/", so "/a/b/c" passes and "/a/bc" is refused. The leading
    // slash is tested on git's own output, because root has already been through URL handling.
    if (!trimmedProvenance(top.output).starts_with('/') ||
        (projectPath != root && !projectPath.starts_with(below))) {
        refuse(texts::gitRootInvalid);
    }
    const std::string artifactPath = artifact.path();
    // For root "/a" and artifact "/a/b/node_modules", the three characters of "/a/" are dropped
    // and "b/node_modules" remains. The test above ensures that the artifact path starts with
    // below.
    const std::string relative = artifactPath.substr(below.size());
    // Literal pathspecs keep characters such as * or [ in a folder name from acting as patterns.
    const WorkspaceCommandResult files = runs.run(
        {"--literal-pathspecs", "-c", "core.fsmonitor=false", "-C", root, "ls-files", "-z", "--", relative},
        indexLimit);
    if (files.status != 0) {
        refuse(texts::gitIndexUnavailable);
    }
    // ls-files succeeds with empty output when nothing matches, so any output means at least one
    // tracked file.
    return files.output.empty() ? CleanupProbeState::inactive() : CleanupProbeState::active();
}

CleanupProbeState worktreeProvenanceSteps(WorkspaceCommandRunning& runner, const URL& url,
                                          const std::stop_token& stop) {
    if (!CleanupWorktreeArtifacts::supports(url)) {
        refuse(texts::unknownArtifact);
    }
    if (!MetadataPath::observation(url)) {
        refuse(texts::provenanceUnavailable);
    }
    struct stat record {};
    const std::string artifactPath = url.path();
    // lstat does not follow a link, so a symbolic link to a folder is refused as well.
    if (::lstat(artifactPath.c_str(), &record) != 0 || !S_ISDIR(record.st_mode)) {
        refuse(texts::artifactFolderUnavailable);
    }
    const URL project = url.deletingLastPathComponent();
    const std::string projectPath = project.path();
    const std::string name = url.lastPathComponent();
    const URL projectFolder = URL::fileURL(projectPath, true);
    const std::vector<URL> projectWatch{projectFolder, projectFolder.appendingPathComponent("pubspec.yaml"),
                                        projectFolder.appendingPathComponent(".git")};
    const std::vector<URL> ignoreWatch{projectFolder, projectFolder.appendingPathComponent(".gitignore")};
    // These readings must come before the first git run; a change made between that run and a
    // later reading would go unnoticed.
    const auto projectFirst = reading(projectWatch);
    const auto ignoreFirst = reading(ignoreWatch);

    GitRuns runs(runner, stop);
    // Fixed settings override the repository's own, so ignore patterns match case exactly and
    // non-ASCII names are printed without escapes.
    const ProvenanceArguments worktree{"-c", "core.fsmonitor=false", "-c", "core.ignoreCase=false",
                                       "-c", "core.quotePath=false", "-C", projectPath};
    const WorkspaceCommandResult top =
        runs.run(joined(worktree, {"rev-parse", "--show-toplevel"}), answerLimit);
    // Compared whole and untrimmed: the project must itself be the top of the worktree, spelled as
    // git spells it. A subfolder of a repository is refused.
    if (top.status != 0 || top.output != projectPath + "\n") {
        refuse(texts::gitRootUnconfirmed);
    }
    const WorkspaceCommandResult gitDirectory =
        runs.run(joined(worktree, {"rev-parse", "--absolute-git-dir"}), answerLimit);
    if (gitDirectory.status != 0 || !gitDirectory.output.starts_with('/') ||
        !gitDirectory.output.ends_with('\n')) {
        refuse(texts::gitDirectoryUnconfirmed);
    }
    // The tests above guarantee at least a slash and a newline, so the subtraction cannot wrap and
    // removes just the newline.
    const std::string gitPath = gitDirectory.output.substr(0, gitDirectory.output.size() - 1);
    const URL gitFolder = URL::fileURL(gitPath, true);
    const std::vector<URL> indexWatch{gitFolder, gitFolder.appendingPathComponent("index")};
    const auto indexFirst = reading(indexWatch);

    // Ties the following runs to the git directory just confirmed, instead of letting each one
    // search for it again.
    const ProvenanceArguments gitDir =
        joined(worktree, {"--git-dir=" + gitPath, "--work-tree=" + projectPath});
    // Git prints a path here only for a split index, whose entries partly live in a second file
    // that indexWatch does not cover.
    const WorkspaceCommandResult shared =
        runs.run(joined(gitDir, {"rev-parse", "--path-format=absolute", "--shared-index-path"}), answerLimit);
    if (shared.status != 0 || !shared.output.empty()) {
        refuse(texts::gitSplitIndexUnsupported);
    }
    // Ignoring case also finds an entry tracked as "Node_Modules" when the folder is
    // "node_modules". The literal-pathspecs option is left out because it would switch this prefix
    // off.
    const WorkspaceCommandResult tracked =
        runs.run(joined(gitDir, {"ls-files", "-z", "--", ":(icase,literal)" + name}), indexLimit);
    if (tracked.status != 0) {
        refuse(texts::gitIndexUnavailable);
    }
    // Active returns without the closing comparisons, which only inactive has to pass.
    if (!tracked.output.empty()) {
        return CleanupProbeState::active();
    }
    // The ignore rule must hold both with exact case and with case ignored; the later ignoreCase
    // setting overrides the earlier one. check-ignore exits with a nonzero status when nothing
    // matches, so that is refused too.
    for (const ProvenanceArguments& ignore :
         {joined(gitDir, {"check-ignore", "--verbose", "--no-index", "--", name}),
          joined(gitDir,
                 {"-c", "core.ignoreCase=true", "check-ignore", "--verbose", "--no-index", "--", name})}) {
        const WorkspaceCommandResult answer = runs.run(ignore, answerLimit);
        if (answer.status != 0 || !CleanupGitIgnoreMatch::rootIgnoreMatches(answer.output, name)) {
            refuse(texts::gitArtifactUnconfirmed);
        }
    }
    const WorkspaceCommandResult topAgain =
        runs.run(joined(worktree, {"rev-parse", "--show-toplevel"}), answerLimit);
    if (topAgain.status != 0 || topAgain.output != top.output) {
        refuse(texts::projectMetadataChanged);
    }
    const WorkspaceCommandResult gitDirectoryAgain =
        runs.run(joined(worktree, {"rev-parse", "--absolute-git-dir"}), answerLimit);
    if (gitDirectoryAgain.status != 0 || gitDirectoryAgain.output != gitDirectory.output) {
        refuse(texts::projectMetadataChanged);
    }
    // Read after the last git run, so a difference seen in the index, the ignore file or the
    // project discards the answers gathered in between.
    if (reading(indexWatch) != indexFirst || reading(ignoreWatch) != ignoreFirst ||
        reading(projectWatch) != projectFirst) {
        refuse(texts::projectMetadataChanged);
    }
    return CleanupProbeState::inactive();
}

} // namespace

CleanupProbeState MacCleanupActivityService::projectProvenance(const URL& url) {
    return projectProvenance(url, {});
}

CleanupProbeState MacCleanupActivityService::projectProvenance(const URL& url, std::stop_token stop) {
    try {
        return projectProvenanceSteps(*m_runner, url, stop);
    } catch (const Refusal& refusal) {
        return refusal.answer;
    }
}

CleanupProbeState MacCleanupActivityService::worktreeArtifactProvenance(const URL& url) {
    return worktreeArtifactProvenance(url, {});
}

CleanupProbeState MacCleanupActivityService::worktreeArtifactProvenance(const URL& url,
                                                                        std::stop_token stop) {
    try {
        return worktreeProvenanceSteps(*m_runner, url, stop);
    } catch (const Refusal& refusal) {
        return refusal.answer;
    }
}

} // namespace sorvel
