/*
 * Runs one pnpm store prune after a chain of checks and turns the outcome into a status. run picks
 * the executable, records its identity, makes the private context and hands over to runChecked,
 * which asks pnpm for its version and store and then tests the store's place, exclusions and use.
 * The store questions and checks are repeated just before the prune, because the commands in
 * between take time. Helpers refuse by throwing Refusal, and run alone turns exceptions into
 * statuses.
 */
#include <regex>

#include <system/activity/MacCleanupActivityService.hpp>
#include <system/workspace/CommandOutput.hpp>
#include <system/workspace/PnpmMaintenance.hpp>

namespace sorvel {

namespace {

constexpr std::string_view noTrustedPnpm =
    "Установленный доверенный pnpm не найден. Установка и загрузка инструментов не выполнялись.";
constexpr std::string_view noPnpmHere = "Недоступно в этой системе: не найден установленный pnpm.";
constexpr std::string_view versionRefusal =
    "Установленный pnpm не подтвердил версию; обслуживание пропущено.";
constexpr std::string_view ambiguousStore = "pnpm не вернул однозначный абсолютный путь хранилища.";
constexpr std::string_view unsafeStore = "Путь хранилища pnpm не прошёл проверку безопасности.";
constexpr std::string_view excludedStore = "Хранилище pnpm пересекается с исключением очистки.";
constexpr std::string_view pinnedRefusal = "pnpm не подтвердил закреплённый путь хранилища.";
constexpr std::string_view configurationChanged =
    "Конфигурация хранилища pnpm изменилась; повторите проверку.";
constexpr std::string_view changedDuringCheck = "pnpm или хранилище изменились во время проверки.";
constexpr std::string_view pnpmActive =
    "pnpm сейчас используется. Завершите его работу и повторите обслуживание.";
constexpr std::string_view pnpmUnknown = "Не удалось достоверно проверить активные процессы pnpm.";
constexpr std::string_view storeOpen =
    "В хранилище pnpm открыты файлы. Завершите использующие их процессы и повторите обслуживание.";
constexpr std::string_view storeUnknown = "Не удалось достоверно проверить открытые файлы хранилища pnpm.";
constexpr std::string_view pnpmStopped = "Операция остановлена.";
constexpr std::string_view failurePrefix = "Не удалось безопасно выполнить обслуживание pnpm: ";
constexpr std::string_view pruned =
    "pnpm store prune завершён. Неиспользуемые пакеты обработаны; освобождённый объём не измерялся.";

// A run makes four queries before the prune, one for the version and three for the store path, so
// its pnpm commands are given at most 4 * 5 + 60 = 80 in total.
constexpr double queryTimeout = 5;
constexpr double pruneTimeout = 60;

// A path whose standardised form is itself: no ".", "..", doubled or trailing "/".
bool isStandardAbsolutePath(std::string_view text) {
    // A line break inside the text means that pnpm printed more than one path, for example a
    // warning before it, so the whole answer is rejected.
    if (!text.starts_with('/') ||
        text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
        return false;
    }
    if (text == "/") {
        return true;
    }
    if (text.ends_with('/') || text.find("//") != std::string_view::npos) {
        return false;
    }
    std::size_t start = 1;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        // Only whole components count: "/a/../b" is refused, while "/a/.pnpm-store" passes.
        if (part == "." || part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

// "store" must directly follow "pnpm": /home/u/.local/share/pnpm/store/v10 qualifies and
// /home/u/pnpm/data/store does not. A .pnpm-store component qualifies at any depth.
bool isStoreLocation(const std::vector<std::string>& parts) {
    for (std::size_t index = 0; index < parts.size(); ++index) {
        if (parts[index] == ".pnpm-store" ||
            (parts[index] == "pnpm" && index + 1 < parts.size() && parts[index + 1] == "store")) {
            return true;
        }
    }
    return false;
}

} // namespace

PnpmMaintenance::PnpmMaintenance(std::shared_ptr<WorkspaceCommandRunning> runner,
                                 std::shared_ptr<WorkspaceExclusionMatching> exclusions, URL home,
                                 std::optional<std::vector<URL>> candidates,
                                 std::shared_ptr<CleanupActivityChecking> activity,
                                 std::optional<std::string> temporaryFolder)
    : m_runner(std::move(runner)), m_exclusions(std::move(exclusions)), m_home(std::move(home)),
      m_candidates(std::move(candidates)), m_activity(std::move(activity)),
      m_temporaryFolder(std::move(temporaryFolder)) {
}

// Asks pnpm which store it would use. An empty prefix gets its own choice, and a --store-dir
// prefix gets the store that this folder leads to. A failed command and an answer that is not one
// plain absolute path are refused alike.
URL PnpmMaintenance::storePath(const URL& executable, const CommandContext& context,
                               const std::vector<std::string>& prefix, const std::stop_token& stop) const {
    std::vector<std::string> arguments = prefix;
    arguments.push_back("--config.cache-dir=" + context.cache());
    arguments.push_back("store");
    arguments.push_back("path");
    const WorkspaceCommandResult result = command(executable, arguments, context, queryTimeout, stop);
    const std::string text = trimmedOutput(result.output);
    if (result.status != 0 || !isStandardAbsolutePath(text)) {
        throw Refusal(std::string(ambiguousStore));
    }
    return URL::fileURL(text, true);
}

// The slash after the home path excludes the home folder itself. safeAncestors starts at the
// store, so the store and each folder above it are checked; identity then requires that the store
// be a folder of the user.
PnpmMaintenance::Identity PnpmMaintenance::validateStore(const URL& store) const {
    const std::string path = store.path();
    if (!isStoreLocation(store.pathComponents()) || !path.starts_with(m_home.path() + "/") ||
        !safeAncestors(store, true)) {
        throw Refusal(std::string(unsafeStore));
    }
    return identity(store, true);
}

// Looks first for a running pnpm, then for open files in the store, since another program may hold
// files while no pnpm runs. An unknown answer refuses just as an active one does: the prune needs
// proof that the store is idle.
void PnpmMaintenance::ensureIdle(const URL& store) const {
    const std::shared_ptr<CleanupActivityChecking> checker =
        m_activity ? m_activity : std::make_shared<MacCleanupActivityService>(m_runner);
    switch (checker->producerActivity(store, CleanupCacheProducer::pnpm).kind) {
    case CleanupProbeState::Kind::inactive:
        break;
    case CleanupProbeState::Kind::active:
        throw Refusal(std::string(pnpmActive));
    case CleanupProbeState::Kind::unknown:
        throw Refusal(std::string(pnpmUnknown));
    }
    switch (checker->openHandles(store).kind) {
    case CleanupProbeState::Kind::inactive:
        return;
    case CleanupProbeState::Kind::active:
        throw Refusal(std::string(storeOpen));
    case CleanupProbeState::Kind::unknown:
        throw Refusal(std::string(storeUnknown));
    }
}

// The order of steps is the point here: each check must pass before the next command, and nothing
// changes the store until the last one. A failed check leaves by exception.
MaintenanceStatus PnpmMaintenance::runChecked(const CommandContext& context, const URL& executable,
                                              const Identity& executableIdentity,
                                              const std::stop_token& stop) const {
    // "9.12.3" and "10.0.0-rc.1" match, while "9.12" or a version with extra text around it does
    // not.
    static const std::regex version(R"(^\d+\.\d+\.\d+(?:[-+][A-Za-z0-9.-]+)?$)");
    const WorkspaceCommandResult reported = command(executable, {"--version"}, context, queryTimeout, stop);
    if (reported.status != 0 || !std::regex_match(trimmedOutput(reported.output), version)) {
        throw Refusal(std::string(versionRefusal));
    }
    const URL store = storePath(executable, context, {}, stop);
    const Identity storeIdentity = validateStore(store);
    // Kept as a lambda because it runs twice, the second time to notice an exclusion added in the
    // meantime.
    const auto ensureNotExcluded = [&] {
        if (m_exclusions->matches(store, ExclusionScope::clean)) {
            throw Refusal(std::string(excludedStore));
        }
    };
    ensureNotExcluded();
    ensureIdle(store);

    static const std::regex versionFolder(R"(^v\d+$)");
    // The version folder is dropped because --store-dir names the folder above it: for
    // .../pnpm/store/v10 the pinned folder is .../pnpm/store. A store without such a last
    // component is pinned as it is.
    const std::string storeFolder = std::regex_match(store.lastPathComponent(), versionFolder)
                                        ? store.deletingLastPathComponent().path()
                                        : store.path();
    // Proves that the pinned folder leads back to the store that was checked; otherwise the prune
    // could work on a different one.
    if (storePath(executable, context, {"--store-dir", storeFolder}, stop) != store) {
        throw Refusal(std::string(pinnedRefusal));
    }
    // Asked once more without the pin, to see whether pnpm's own choice has moved since the first
    // answer.
    if (storePath(executable, context, {}, stop) != store) {
        throw Refusal(std::string(configurationChanged));
    }
    ensureNotExcluded();
    ensureIdle(store);
    // Compares both identities with those taken at the start, so a replaced pnpm or store stops
    // the run. The store's place and owners are checked again on the way.
    if (validateStore(store) != storeIdentity || identity(executable, false) != executableIdentity) {
        throw Refusal(std::string(changedDuringCheck));
    }
    // The last point at which a stop leaves the store untouched; after this the token is only
    // passed along with the prune.
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    const WorkspaceCommandResult prune = command(
        executable, {"--store-dir", storeFolder, "--config.cache-dir=" + context.cache(), "store", "prune"},
        context, pruneTimeout, stop);
    // A failed status rather than a skipped one, because the prune was started and may have done
    // part of its work.
    if (prune.status != 0) {
        return MaintenanceStatus::failed("pnpm store prune завершился с кодом " +
                                         std::to_string(prune.status) + ".");
    }
    return MaintenanceStatus::completed(std::string(pruned));
}

// Makes the same search as run, so both agree on whether a pnpm is there, and starts no process.
std::optional<std::string> PnpmMaintenance::unavailableReason() const {
    for (const URL& candidate : executableCandidates()) {
        if (trustedExecutable(candidate)) {
            return std::nullopt;
        }
    }
    return std::string(noPnpmHere);
}

MaintenanceStatus PnpmMaintenance::run(std::stop_token stop) {
    try {
        std::optional<URL> executable;
        for (const URL& candidate : executableCandidates()) {
            // The assignment is intended: the first candidate that passes is kept and ends the
            // search.
            if ((executable = trustedExecutable(candidate))) {
                break;
            }
        }
        if (!executable) {
            throw Refusal(std::string(noTrustedPnpm));
        }
        // Taken before the first command, so that runChecked can notice a change made at any time
        // during its queries.
        const Identity executableIdentity = identity(*executable, false);
        const CommandContext context = commandContext();
        // Its destructor removes the context on return and on exception alike. It holds a
        // reference, so it must be declared after context, to be destroyed before it.
        struct Removal {
            const CommandContext& context;
            ~Removal() { removeContext(context); }
        } removal{context};
        return runChecked(context, *executable, executableIdentity, stop);
    } catch (const Refusal& refusal) {
        // Refusal derives from a general error type, so its handler has to stand before the one
        // for std::exception; otherwise refusals would be reported as failures.
        return MaintenanceStatus::skipped(refusal.what());
    } catch (const CancellationError&) {
        return MaintenanceStatus::skipped(std::string(pnpmStopped));
    } catch (const std::exception& error) {
        return MaintenanceStatus::failed(std::string(failurePrefix) + error.what());
    }
}

} // namespace sorvel
