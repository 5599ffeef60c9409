/*
 * Carries out maintenance tasks by starting external programs, turns their exit status and output
 * into a MaintenanceStatus, and appends the results to the stored history. runMaintenance picks
 * the tasks and hands each to perform unless a stop was requested. perform asks
 * maintenanceUnavailableReason first, then weighs privileges, and only then starts a command. The
 * pnpm task is delegated to m_pnpm and has no command here, so the switches treat it apart. An
 * exception from the command runner becomes a failed result, so the tasks after it still get their
 * turn.
 */
#include <algorithm>
#include <chrono>
#include <string>

#include <platform/ExecutableFile.hpp>
#include <system/workspace/CommandOutput.hpp>
#include <system/workspace/WorkspaceService.hpp>

namespace sorvel {

namespace {

constexpr std::string_view maintenanceStopped = "Операция остановлена.";
constexpr std::string_view dnsNeedsRoot =
    "Сброс DNS требует прав администратора. Повышение прав не запрашивалось.";
constexpr std::string_view spotlightNeedsRoot =
    "Перестроение поискового индекса требует прав администратора. Повышение прав не запрашивалось.";
constexpr std::string_view dnsFlushed = "DNS-кэш сброшен.";
constexpr std::string_view spotlightRequested = "Запрос на перестроение индекса передан системе. Индексация "
                                                "выполняется в фоне; её завершение не проверено.";
constexpr std::string_view commandFinished = "Команда завершена.";
constexpr std::string_view historyFailure = "Не удалось сохранить историю обслуживания: ";

struct Command {
    std::string executable;
    std::vector<std::string> arguments;
    double timeout;
    std::int64_t outputLimit;
};

// The command that opens a task. pnpmStore has none and would run into std::unreachable, which is
// undefined behaviour, so perform must have returned for that task before calling this.
Command firstCommand(MaintenanceTask task, const MaintenancePrograms& programs) {
    switch (task) {
    case MaintenanceTask::dns:
        return {programs.dscacheutil, {"-flushcache"}, 15, 16'384};
    case MaintenanceTask::quickLook:
        return {programs.qlmanage, {"-r", "cache"}, 15, 16'384};
    case MaintenanceTask::spotlight:
        return {programs.mdutil, {"-E", "/"}, 15, 16'384};
    case MaintenanceTask::pnpmStore:
        break;
    }
    std::unreachable();
}

// The second half of the dns task, started only after the cache flush exited with 0. With -HUP,
// killall sends SIGHUP in place of its default SIGTERM.
Command responderReload(const MaintenancePrograms& programs) {
    return {programs.killall, {"-HUP", "mDNSResponder"}, 5, 8'192};
}

// Every program the task may start, in the order it starts them.
std::vector<std::string> programsOf(MaintenanceTask task, const MaintenancePrograms& programs) {
    // Keep this in step with firstCommand and responderReload: a program left out would not be
    // checked before the task begins. Because dns lists both of its programs, a missing killall
    // skips the task before the cache is flushed.
    switch (task) {
    case MaintenanceTask::dns:
        return {programs.dscacheutil, programs.killall};
    case MaintenanceTask::quickLook:
        return {programs.qlmanage};
    case MaintenanceTask::spotlight:
        return {programs.mdutil};
    case MaintenanceTask::pnpmStore:
        return {};
    }
    std::unreachable();
}

std::string exitText(std::int32_t status, const std::string& output) {
    return "Команда завершилась с кодом " + std::to_string(status) + ": " + trimmedOutput(output);
}

} // namespace

std::optional<std::string> WorkspaceService::maintenanceUnavailableReason(MaintenanceTask task) const {
    // programsOf is empty for this task, so the loop below would report it as available; the
    // answer has to come from m_pnpm.
    if (task == MaintenanceTask::pnpmStore) {
        return m_pnpm->unavailableReason();
    }
    for (const std::string& program : programsOf(task, m_programs)) {
        if (!platform::isExecutableFile(program)) {
            // The program's name would tell the user nothing; the README names it.
            return "Недоступно в этой системе.";
        }
    }
    // No reason means only that the programs are there. Missing root rights are weighed separately
    // in perform.
    return std::nullopt;
}

// Ends as skipped when a check here stops the task before its first command, as failed when the
// runner throws or a command exits with a non-zero status, and as completed otherwise. It holds no
// lock while a command runs and relies on const members only.
MaintenanceStatus WorkspaceService::perform(MaintenanceTask task, const std::stop_token& stop) {
    if (task == MaintenanceTask::pnpmStore) {
        return m_pnpm->run(stop);
    }
    // A missing program is no question of rights: saying that root is needed would
    // promise a run that cannot happen here.
    if (std::optional<std::string> reason = maintenanceUnavailableReason(task)) {
        return MaintenanceStatus::skipped(std::move(*reason));
    }
    // dns and spotlight are skipped without root before anything starts; quickLook has no such
    // check and runs for any user.
    if (!m_privileged && task == MaintenanceTask::dns) {
        return MaintenanceStatus::skipped(std::string(dnsNeedsRoot));
    }
    if (!m_privileged && task == MaintenanceTask::spotlight) {
        return MaintenanceStatus::skipped(std::string(spotlightNeedsRoot));
    }
    // Both dns commands go through here, so each gets the same stop token along with its own
    // timeout and output limit.
    const auto run = [&](const Command& command) {
        return m_runner->run(URL::fileURL(command.executable), command.arguments, command.timeout,
                             command.outputLimit, stop);
    };
    WorkspaceCommandResult result;
    try {
        result = run(firstCommand(task, m_programs));
    } catch (const std::exception& error) {
        return MaintenanceStatus::failed(error.what());
    }
    // Tested before the switch, so the branches below may take it that the first command
    // succeeded.
    if (result.status != 0) {
        return MaintenanceStatus::failed(exitText(result.status, result.output));
    }
    switch (task) {
    case MaintenanceTask::dns: {
        WorkspaceCommandResult reload;
        try {
            reload = run(responderReload(m_programs));
        } catch (const std::exception& error) {
            return MaintenanceStatus::failed(error.what());
        }
        // The flush has already happened at this point, so the text reports it as done and gives
        // the code of the failed reload alone.
        if (reload.status != 0) {
            return MaintenanceStatus::failed("Кэш dscacheutil сброшен, но mDNSResponder не обновлён (код " +
                                             std::to_string(reload.status) + ").");
        }
        return MaintenanceStatus::completed(std::string(dnsFlushed));
    }
    case MaintenanceTask::quickLook: {
        std::string text = trimmedOutput(result.output);
        return MaintenanceStatus::completed(text.empty() ? std::string(commandFinished) : std::move(text));
    }
    case MaintenanceTask::spotlight: {
        std::string text(spotlightRequested);
        if (const std::string output = trimmedOutput(result.output); !output.empty()) {
            text += "\n" + output;
        }
        return MaintenanceStatus::completed(std::move(text));
    }
    case MaintenanceTask::pnpmStore:
        break;
    }
    std::unreachable();
}

std::vector<MaintenanceResult> WorkspaceService::runMaintenance(const std::vector<MaintenanceTask>& tasks,
                                                                std::stop_token stop) {
    std::vector<MaintenanceResult> results;
    // Walking the fixed list instead of `tasks` sets the order and drops duplicates: a request for
    // spotlight, dns, dns yields one result for each of the two, in the list's order.
    for (const MaintenanceTask task : allMaintenanceTasks) {
        if (std::find(tasks.begin(), tasks.end(), task) == tasks.end()) {
            continue;
        }
        // Asked again before each task. After a stop the remaining selected tasks still get a
        // skipped result, so none of them vanishes from the report.
        MaintenanceStatus status = stop.stop_requested()
                                       ? MaintenanceStatus::skipped(std::string(maintenanceStopped))
                                       : perform(task, stop);
        results.push_back({UUID::random(), std::chrono::system_clock::now(), task, std::move(status)});
    }

    // Taken only once the tasks are done, so a long command does not keep loadMaintenanceHistory
    // waiting.
    std::unique_lock history(m_historyMutex);
    try {
        // When the load throws, the save is not reached, so a history that cannot be read is not
        // overwritten with the new results alone.
        std::vector<MaintenanceResult> stored = loadHistoryLocked(history);
        stored.insert(stored.end(), results.begin(), results.end());
        saveHistoryLocked(history, stored);
    } catch (const std::exception& error) {
        // The extra entry borrows the last task because a result must name one, and back() needs a
        // non-empty vector. It is added after the failed attempt, so it goes to the caller and not
        // into that save.
        if (!results.empty()) {
            const MaintenanceTask last = results.back().task;
            results.push_back({UUID::random(), std::chrono::system_clock::now(), last,
                               MaintenanceStatus::failed(std::string(historyFailure) + error.what())});
        }
    }
    return results;
}

} // namespace sorvel
