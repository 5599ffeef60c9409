#pragma once

// What the fixed-target scan tests share: a fixture home with a service over it, a
// progress record, checkers whose scan snapshots can be told apart or held, and a
// report as lines of text relative to the home, so that a table compares whole
// reports: items with their verdicts, category states, warnings and refused places.

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <core/CleanupServiceTesting.hpp>
#include <core/GitFixture.hpp>
#include <core/RecipeCatalogFixture.hpp>
#include <core/ScriptedActivityChecker.hpp>
#include <core/evaluation/EvaluationFixtures.hpp>

namespace sorvel::test {

inline constexpr std::int64_t oldEntry = 60 * daySeconds;

// Every scan snapshot handed out in turn (the last one again once they run out),
// each counted, so that the evaluations and the final check can be told apart.
class SequencedScanSnapshots final : public ScriptedActivityChecker, public CleanupScanActivitySnapshotting {
public:
    explicit SequencedScanSnapshots(std::vector<std::shared_ptr<CleanupActivityChecking>> snapshots)
        : m_snapshots(std::move(snapshots)) {}

    // The next snapshot waits until release().
    void holdSnapshot() {
        const std::lock_guard lock(m_lock);
        m_hold = true;
        m_released = false;
        m_waiting = false;
    }
    void waitUntilSnapshotHeld() {
        std::unique_lock lock(m_lock);
        m_changed.wait(lock, [this] { return m_waiting; });
    }
    void releaseSnapshot() {
        {
            const std::lock_guard lock(m_lock);
            m_released = true;
        }
        m_changed.notify_all();
    }

    std::shared_ptr<CleanupActivityChecking> scanActivitySnapshot() override {
        std::unique_lock lock(m_lock);
        if (std::exchange(m_hold, false)) {
            m_waiting = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
        }
        const std::size_t index = std::min(m_handedOut, m_snapshots.size() - 1);
        ++m_handedOut;
        return m_snapshots[index];
    }
    std::size_t handedOut() const {
        const std::lock_guard lock(m_lock);
        return m_handedOut;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    const std::vector<std::shared_ptr<CleanupActivityChecking>> m_snapshots;
    // guarded by m_lock
    std::size_t m_handedOut = 0;
    bool m_hold = false;
    bool m_waiting = false;
    bool m_released = false;
};

// Every progress value a scan sent, in order.
class ProgressRecord {
public:
    CleanupScanProgressHandler handler() {
        return [this](const CleanupScanProgress& progress) {
            const std::lock_guard lock(m_lock);
            m_values.push_back(progress);
        };
    }
    std::vector<CleanupScanProgress> values() const {
        const std::lock_guard lock(m_lock);
        return m_values;
    }

private:
    mutable std::mutex m_lock;
    std::vector<CleanupScanProgress> m_values;
};

inline std::string stateText(const CleanupCategoryState& state) {
    switch (state.kind) {
    case CleanupCategoryState::Kind::partial:
        return "partial(" + state.reason + ")";
    case CleanupCategoryState::Kind::unavailable:
        return "unavailable(" + state.reason + ")";
    case CleanupCategoryState::Kind::failed:
        return "failed(" + state.reason + ")";
    case CleanupCategoryState::Kind::complete:
        return "complete";
    }
    return "?";
}

// "item <path> | <category> | <eligibility> | <reason> | <size>", then "state …",
// "warning …" and "denied …" lines, paths relative to the home ("~" for the home
// itself, the full path outside it, "~" for the home in texts). Categories in
// declaration order.
inline std::vector<std::string> reportLines(const CleanupScanReport& report, const std::string& home) {
    const auto path = [&](const URL& url) {
        return url.path() == home ? std::string("~") : relativeTo(home, url);
    };
    std::vector<std::string> lines;
    for (const CleanupCandidate& item : report.items) {
        lines.push_back("item " + path(item.url) + " | " + std::string(rawValue(item.category)) + " | " +
                        eligibilityText(item.eligibility) + " | " +
                        (item.decisionReason ? std::string(rawValue(*item.decisionReason)) : "-") + " | " +
                        (item.size ? std::to_string(*item.size) : "-") + (item.sizeIsPartial ? "+" : ""));
    }
    for (const auto& [category, state] : report.categoryStates) {
        lines.push_back("state " + std::string(rawValue(category)) + " | " + stateText(state));
    }
    for (const ScanWarning& warning : report.warnings) {
        lines.push_back("warning " + (warning.path ? path(*warning.path) : std::string("-")) + " | " +
                        warning.message);
    }
    for (const URL& denied : report.accessDeniedPaths) {
        lines.push_back("denied " + path(denied));
    }
    for (std::string& line : lines) {
        line = shortened(std::move(line), home);
    }
    return lines;
}

// The lines without the categories that ended complete, for tables that look at what
// went wrong.
inline std::vector<std::string> withoutComplete(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines) {
        if (!line.ends_with("| complete")) {
            result.push_back(line);
        }
    }
    return result;
}

// An entry of the home dated long ago (a file is made when the name is not there yet).
inline void oldFile(const CatalogHome& home, const std::string& relative,
                    const std::string& contents = "abc") {
    home.file(relative, contents);
    dateEntry(home / relative, oldEntry);
}
inline void oldFolder(const CatalogHome& home, const std::string& relative) {
    oldFile(home, relative + "/data");
    dateEntry(home / relative, oldEntry);
}

// A fixture home and a service over it with scripted rules and the given checker.
// Measurements come from the measuring walk unless a hook is given.
struct ScanRig {
    explicit ScanRig(
        std::shared_ptr<ScriptedActivityChecker> checker = std::make_shared<ScriptedActivityChecker>(),
        CleanupService::Measurement measurement = {}, std::int64_t maxDepth = 16)
        : rig(catalogConfiguration(home.home(), std::nullopt, 10'000, maxDepth), std::move(checker),
              std::move(measurement)) {}
    // A service over the fixture home with the configuration `configure` makes of it.
    template <class Configure>
    requires std::is_invocable_r_v<CleanupConfiguration, Configure, const std::string&>
    explicit ScanRig(Configure&& configure, std::shared_ptr<ScriptedActivityChecker> checker =
                                                std::make_shared<ScriptedActivityChecker>())
        : rig(configure(home.home()), std::move(checker)) {}

    void oldFile(const std::string& relative, const std::string& contents = "abc") const {
        test::oldFile(home, relative, contents);
    }
    void age(const std::string& relative, std::int64_t secondsAgo = oldEntry) const {
        dateEntry(home / relative, secondsAgo);
    }

    CleanupScanReport scan(CleanupScanMode mode = CleanupScanMode::files, std::stop_token stop = {},
                           const std::vector<ApplicationRecord>& applications = {}) {
        return rig.service.scan(mode, applications, progress.handler(), std::move(stop));
    }
    std::vector<std::string> lines(const CleanupScanReport& report) const {
        return reportLines(report, home.home());
    }

    CatalogHome home;
    ServiceRig rig;
    ProgressRecord progress;
};

// A home with something in every root family, dated so that most of it may go: the
// Library caches (an owned cache, a kept media cache, tool caches, a cache with a
// sensitive entry), logs, developer folders, a young temporary folder with old
// entries, the home's tool folders, an agent worktree made by the real git, and
// browser caches.
inline void buildEveryRootFamily(const CatalogHome& home) {
    for (const std::string folder :
         {"Library/Caches/com.example.tool", "Library/Caches/com.apple.Music",
          "Library/Caches/Homebrew/downloads", "Library/Caches/pip/wheels", "Library/Caches/go-build",
          "Library/Logs/CoreSimulator", "Library/Developer/Xcode/DerivedData/App-abcdef",
          "Library/Developer/CoreSimulator/Caches/dyld", ".npm/_cacache", ".gradle/caches/build-cache-1"}) {
        oldFolder(home, folder);
    }
    oldFile(home, "Library/Caches/loose.bin");
    oldFile(home, "Library/Caches/com.example.notes/a");
    oldFile(home, "Library/Caches/com.example.notes/b");
    oldFile(home, "Library/Caches/com.example.notes/cookies.sqlite");
    dateEntry(home / "Library/Caches/com.example.notes", oldEntry);
    oldFile(home, "Library/Logs/app.log");
    oldFile(home, "tmp/scratch/a");
    oldFile(home, "tmp/scratch/b");
    oldFile(home, "tmp/old.txt");

    // An agent's worktree of a Flutter project: private folders, a real repository
    // and its build folder.
    home.folder(".codex/worktrees/a1", 0700);
    home.folder(".codex", 0700);
    home.folder(".codex/worktrees", 0700);
    home.file(".codex/worktrees/a1/app/pubspec.yaml", "name: app\n");
    home.folder(".codex/worktrees/a1/app", 0700);
    runGit(home.home(), {"-C", home / ".codex/worktrees/a1/app", "init", "-q"});
    oldFolder(home, ".codex/worktrees/a1/app/build");

    oldFolder(home, "Library/Application Support/Google/Chrome/Default/Code Cache");
    oldFolder(home, "Library/Application Support/Firefox/Profiles/abc.default-release/cache2");
}

} // namespace sorvel::test
