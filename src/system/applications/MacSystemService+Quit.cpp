/*
 * Asks the processes of a set of applications to quit and waits, up to a deadline, until none of
 * them is left. A protected application refuses the whole request before the process list is read;
 * a process that does not take the request refuses it only after the others were asked. The wait
 * then looks again at intervals, and when it ends without an answer a last reading of the list
 * decides between completed and timed out.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <unistd.h>

#include <platform/BootClock.hpp>
#include <system/applications/MacSystemService.hpp>

namespace sorvel {

namespace {

std::string processName(const ApplicationProcess& process) {
    return process.localizedName().value_or("Процесс " + std::to_string(process.processIdentifier()));
}

std::vector<std::string> applicationNames(const std::vector<ApplicationRecord>& applications) {
    std::vector<std::string> names;
    for (const ApplicationRecord& application : applications) {
        names.push_back(application.name);
    }
    return names;
}

// Sleeps for `duration` unless a stop comes first; true when it was stopped.
bool sleepUnlessStopped(std::chrono::nanoseconds duration, const std::stop_token& stop) {
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // The predicate is constantly false, so a spurious wake-up cannot shorten the sleep: only the
    // duration or a stop ends it.
    wakeUp.wait_for(lock, stop, duration, [] { return false; });
    return stop.stop_requested();
}

} // namespace

QuitResult MacSystemService::requestQuit(const std::vector<ApplicationRecord>& applications,
                                         std::stop_token stop) {
    std::vector<std::string> refusals;
    for (const ApplicationRecord& application : applications) {
        if (application.isProtected) {
            refusals.push_back(application.name);
        }
    }
    if (!refusals.empty()) {
        return QuitResult::refused(std::move(refusals));
    }

    ApplicationProcessList asked;
    try {
        asked = matchingProcesses(applications);
    } catch (const std::exception&) {
        // Processes that cannot be seen cannot be asked, and their end could not be
        // told.
        return QuitResult::refused(applicationNames(applications));
    }
    const pid_t self = ::getpid();
    for (const std::unique_ptr<ApplicationProcess>& process : asked) {
        if (process->isTerminated()) {
            continue;
        }
        // Asking itself to end would cut off the answer, so this process is reported as a refusal,
        // and the loop still goes on to ask the rest.
        if (process->processIdentifier() == self) {
            refusals.push_back(process->localizedName().value_or("Sorvel"));
        } else if (!process->terminate()) {
            refusals.push_back(processName(*process));
        }
    }
    if (!refusals.empty()) {
        return QuitResult::refused(std::move(refusals));
    }

    const auto deadline = platform::BootClock::now() + m_collaborators.quitTiming.wait;
    while (platform::BootClock::now() < deadline) {
        // The processes already held are tested first, and the list is read again only once all of
        // them have ended, because an instance started meanwhile is not in `asked`. With nothing
        // to ask, all_of is true for the empty list, so the first round can complete without
        // sleeping.
        const bool allEnded = std::all_of(asked.begin(), asked.end(),
                                          [](const auto& process) { return process->isTerminated(); });
        if (allEnded) {
            try {
                if (matchingProcesses(applications).empty()) {
                    return QuitResult::completed();
                }
            } catch (const std::exception&) {
                // Unreadable now: not known to be over, so the wait goes on.
            }
        }
        if (sleepUnlessStopped(m_collaborators.quitTiming.interval, stop)) {
            break;
        }
    }

    // Reached at the deadline or by a stop. The last processes may have ended since the previous
    // round, so completed is still possible here.
    std::vector<std::string> running;
    try {
        for (const std::unique_ptr<ApplicationProcess>& process : matchingProcesses(applications)) {
            running.push_back(processName(*process));
        }
    } catch (const std::exception&) {
        return QuitResult::timedOut(applicationNames(applications));
    }
    return running.empty() ? QuitResult::completed() : QuitResult::timedOut(std::move(running));
}

} // namespace sorvel
