/*
 * Builds an AppState whose scans are answered from memory, so that benchmarks can time its work on
 * repeatable data. A caller makes a BenchFolder, passes it to benchState and then asks the state
 * for a refresh or a module; the state's jobs call BenchModules, and the results wait as posted
 * events until deliverUntil, or the caller's own loop, sends them. The folder has to outlive the
 * state, whose stores have their paths inside it. The system inventory and the startup control
 * give empty answers.
 */
#pragma once

// The uninstaller's view model over a scanner that makes its answers up, for the
// benchmarks: `count` applications with names of several scripts and numbers, three
// related files each (the first application `bigGroup` caches more), `count`
// leftover groups. Nothing on disk is scanned; the stores live in a fresh folder.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <app/state/uninstaller/AppState.hpp>
#include <core/applications/NativeFileRemover.hpp>
#include <core/stores/HistoryStore.hpp>

namespace sorvel::bench {

// The word cycles with the index and the number jumps about, so names do not come in sorted order:
// index 1 gives "Tool 7919", index 13 gives "Zeta 2947" (102,947 cut to its last five digits). The
// numbers are all different for the first 100,000 indexes, because 7919 shares no factor with
// 100,000.
inline std::string benchName(std::size_t index) {
    static const char* const words[] = {"Редактор", "Tool", "Почта", "Studio",
                                        "Ёлка",     "Zeta", "Архив", "alpha"};
    return std::string(words[index % 8]) + " " + std::to_string((index * 7919) % 100'000);
}

// No method changes the two counts, so the same request gets the same answer however often it is
// repeated. The stop tokens are not looked at: a scan that was asked to stop still runs to its
// end.
class BenchModules final : public ModuleScanning {
public:
    BenchModules(std::size_t count, std::size_t bigGroup) : m_count(count), m_bigGroup(bigGroup) {}

    ApplicationInventory scanApplications(std::stop_token) override {
        ApplicationInventory inventory;
        inventory.isComplete = true;
        inventory.applications.reserve(m_count);
        for (std::size_t index = 0; index < m_count; ++index) {
            const std::string path = "/Applications/App " + std::to_string(index) + ".app";
            // The dates lie an hour apart in index order, so no two applications tie on them.
            inventory.applications.push_back(
                {path, URL::fileURL(path, true), "org.example.app" + std::to_string(index), benchName(index),
                 std::nullopt, std::nullopt, Date(std::chrono::seconds(index * 3600)), std::nullopt, false});
        }
        return inventory;
    }

    // Builds the report from the record alone, without needing an earlier scan. The bundle itself
    // comes first, then its cache and its preferences.
    RelatedFilesReport scanRelatedFiles(const ApplicationRecord& application, std::stop_token) override {
        RelatedFilesReport report{application, {}, {}};
        const auto add = [&](const std::string& path, FileCategory category, std::uint64_t size,
                             CandidateEligibility eligibility) {
            // The shown name is what follows the last slash: "/Applications/App 3.app" gives "App
            // 3.app". A path without a slash would be kept whole, since npos + 1 wraps to 0.
            report.candidates.push_back({path, URL::fileURL(path), path.substr(path.rfind('/') + 1),
                                         application.bundleIdentifier, category, size, false,
                                         std::move(eligibility), std::nullopt, std::nullopt});
        };
        // Sizes are taken from a hash of the id, so they look unordered but stay the same when an
        // application is scanned again within a run: 1,000 to 900,000,999 bytes for the bundle, 0
        // to 49,999,999 for the cache.
        const std::uint64_t seed = std::hash<std::string>{}(application.id);
        add(application.id, FileCategory::application, 1000 + seed % 900'000'000,
            CandidateEligibility::confirmed());
        add("/home/u/Library/Caches/" + application.bundleIdentifier, FileCategory::cache, seed % 50'000'000,
            CandidateEligibility::confirmed());
        // The one ambiguous candidate of each report, so that both kinds of eligibility occur.
        add("/home/u/Library/Preferences/" + application.bundleIdentifier + ".plist",
            FileCategory::preferences, 400,
            CandidateEligibility::ambiguous("Регистрация владельца не подтверждена"));
        // Only the first application gets the extra files, and they lie below the cache folder
        // already added above. With `bigGroup` at 0 it has three candidates like the others.
        if (application.id == "/Applications/App 0.app") {
            for (std::size_t file = 0; file < m_bigGroup; ++file) {
                add("/home/u/Library/Caches/" + application.bundleIdentifier + "/part" + std::to_string(file),
                    FileCategory::cache, 4096, CandidateEligibility::confirmed());
            }
        }
        return report;
    }

    LeftoversReport scanLeftovers(const ApplicationInventory&, ApplicationRegistrationChecking&,
                                  std::stop_token) override {
        LeftoversReport report;
        for (std::size_t index = 0; index < m_count; ++index) {
            const std::string id = "org.gone." + std::to_string(index);
            const std::string path = "/home/u/Library/Caches/" + id;
            // One cache folder per group, its size growing with the index: group 0 has 0 bytes,
            // group 5 has 5,000. The arguments play no part, so the groups do not depend on which
            // applications were found.
            report.groups.push_back(
                {id,
                 id,
                 id,
                 {{path, URL::fileURL(path, true), id, id, FileCategory::cache, index * 1000, false,
                   CandidateEligibility::confirmed(), std::nullopt, std::nullopt}},
                 true});
        }
        return report;
    }

    // Throws rather than making up a record, so a benchmark that comes to need this call does not
    // go on with invented data.
    ApplicationRecord inspectApplication(const URL&, std::stop_token) override {
        throw std::runtime_error("not in the benchmark");
    }

private:
    std::size_t m_count;
    std::size_t m_bigGroup;
};

class BenchSystemInventory final : public SystemModuleScanning {
public:
    SystemInventory startupItems(const std::vector<ApplicationRecord>&, std::stop_token) override {
        return {};
    }
    SystemInventory extensions(const std::vector<ApplicationRecord>&, std::stop_token) override { return {}; }
};

class BenchStartupControl final : public StartupControlServicing {
public:
    std::map<std::string, StartupControlSnapshot> inspect(const std::vector<SystemItem>&,
                                                          std::stop_token) override {
        return {};
    }
    StartupControlResult setEnabled(bool, const SystemItem&, std::stop_token) override { return {}; }
};

// A fresh folder for the stores, removed at the end.
struct BenchFolder {
    BenchFolder() {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/sorvel-bench-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    // Pass the folder by reference: a copy would remove the same directory when it is destroyed.
    ~BenchFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

inline std::unique_ptr<AppState> benchState(const BenchFolder& folder, std::size_t count,
                                            std::size_t bigGroup = 0) {
    // The removal engine and the view model get this same store, so both work with one set of
    // exclusions.
    auto exclusions = std::make_shared<ExclusionStore>(URL::fileURL(folder.path + "/Library", true));
    MacSystemServiceCollaborators services{.metadata = nullptr,
                                           .registration = nullptr,
                                           .activity = nullptr,
                                           .processes = [] { return ApplicationProcessList(); },
                                           .desktop = std::make_shared<NoDesktopOpener>(),
                                           .trashFolder = URL::fileURL(folder.path + "/Trash", true),
                                           .quitTiming = {}};
    auto system = std::make_shared<MacSystemService>(std::move(services));
    const ScanConfiguration configuration({URL::fileURL(folder.path + "/Applications", true)},
                                          URL::fileURL(folder.path + "/Library", true), {},
                                          "org.example.bench", 3, 100'000);
    AppStateCollaborators collaborators;
    collaborators.system = system;
    collaborators.engine = std::make_shared<RemovalEngine>(
        configuration, system, system, std::make_shared<NativeFileRemover>(), nullptr, 0, exclusions);
    // Fixed locales keep the order of the mixed Cyrillic and Latin names from depending on the
    // user's settings.
    collaborators.collationLocale = "ru_RU.UTF-8";
    collaborators.dateLocale = "ru_RU.UTF-8";
    return std::make_unique<AppState>(
        std::make_shared<HistoryStore>(URL::fileURL(folder.path + "/data", true), std::nullopt), exclusions,
        std::make_shared<BenchModules>(count, bigGroup), std::make_shared<BenchSystemInventory>(),
        std::make_shared<BenchStartupControl>(), std::move(collaborators));
}

// Delivers queued results to the view model until `done` holds; the time spent in
// the deliveries that changed something, each on its own, goes to `step`.
template <class Done, class Step>
void deliverUntil(AppState& state, Done done, Step step) {
    // `done` is asked before anything is delivered, so nothing is sent if it already holds. There
    // is no time limit: a condition that never comes true keeps the loop running.
    while (!done()) {
        QElapsedTimer timer;
        timer.start();
        // Sends only the events posted to this state, on the calling thread; those for other
        // objects stay queued.
        QCoreApplication::sendPostedEvents(&state);
        // The time is in nanoseconds and is read before the wait below, so waiting for the jobs is
        // not part of it.
        step(timer.nsecsElapsed());
        state.jobs().waitForIdle(1);
    }
}

} // namespace sorvel::bench
