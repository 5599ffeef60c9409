#pragma once

// A list of installed programs the test sets and may change between two readings,
// with the records the machine's reader would give for a desktop entry, a Flatpak
// application and a program on PATH. The list can hold its readings as a slow folder
// would, until the test lets them go or their stop comes.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <core/policy/InstalledProgramsReading.hpp>

namespace sorvel::test {

class FakePrograms final : public InstalledProgramsReading {
public:
    InstalledPrograms installedPrograms(std::stop_token stopToken) const override {
        // Made before the lock is taken: a stop already requested runs it at once.
        const std::stop_callback wake(stopToken, [this] {
            const std::lock_guard inner(m_mutex);
            m_changed.notify_all();
        });
        std::unique_lock lock(m_mutex);
        ++m_reads;
        if (m_holding) {
            ++m_held;
            m_changed.notify_all();
            const int release = m_releases;
            m_changed.wait(lock, [&] { return stopToken.stop_requested() || m_releases > release; });
            if (m_releases == release) {
                // As the machine's reader ends on a stop: incomplete, without a warning.
                ++m_endedByStop;
                m_changed.notify_all();
                return {{}, {}, false};
            }
        }
        return m_answer;
    }

    // Every reading from now on waits until release() or its stop.
    void hold() {
        const std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    // Lets the readings waiting now go, each with the answer; later ones still wait.
    void release() {
        const std::lock_guard lock(m_mutex);
        ++m_releases;
        m_changed.notify_all();
    }
    // Readings no longer wait; those waiting now go.
    void stopHolding() {
        const std::lock_guard lock(m_mutex);
        m_holding = false;
        ++m_releases;
        m_changed.notify_all();
    }
    // The readings that came to wait, and those of them a stop ended.
    int held() const {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }
    int endedByStop() const {
        const std::lock_guard lock(m_mutex);
        return m_endedByStop;
    }
    // Waits on this thread until `count` readings have come to wait; false when they do
    // not come while the test would still wait (the test then fails rather than hangs).
    bool waitUntilHeld(int count) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_held >= count; });
    }
    bool waitUntilEndedByStop(int count) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [&] { return m_endedByStop >= count; });
    }

    void set(InstalledPrograms answer) {
        const std::lock_guard lock(m_mutex);
        m_answer = std::move(answer);
    }
    void add(InstalledProgram program) {
        const std::lock_guard lock(m_mutex);
        m_answer.programs.push_back(std::move(program));
    }
    int reads() const {
        const std::lock_guard lock(m_mutex);
        return m_reads;
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    mutable int m_reads = 0;
    mutable int m_held = 0;
    mutable int m_endedByStop = 0;
    bool m_holding = false;
    int m_releases = 0;
    InstalledPrograms m_answer;
};

// `<id>.desktop` with its Name (when given) and the program its Exec runs.
inline InstalledProgram desktopEntry(const std::string& id, std::optional<std::string> name,
                                     const std::string& program,
                                     std::optional<std::string> windowClass = {}) {
    InstalledProgram entry{name.value_or(id), {id}, {id}, std::nullopt, desktopEntrySource(id)};
    if (name) {
        entry.names.push_back(*name);
    }
    if (windowClass) {
        entry.names.push_back(*windowClass);
    }
    entry.names.push_back(program.substr(program.rfind('/') + 1));
    entry.fileNames.push_back(entry.names.back());
    if (program.starts_with('/')) {
        entry.programPath = program;
    }
    return entry;
}

// `<id>.desktop` as the reader gives an entry it could not read whole: its id claims,
// and the list is incomplete for `unreadNames`.
inline InstalledProgram unreadDesktopEntry(const std::string& id, std::vector<std::string> unreadNames) {
    return {id, {id}, {id}, std::nullopt, desktopEntrySource(id), std::move(unreadNames)};
}

inline InstalledProgram flatpakApplication(const std::string& id) {
    return {id, {id}, {id}, std::nullopt, std::string(flatpakSource)};
}

// A program on PATH, its path shown with `home` as "~".
inline InstalledProgram programOnPath(const std::string& path, const std::string& home = {}) {
    const std::string name = path.substr(path.rfind('/') + 1);
    InstalledProgram program{name, {name}, {}, path, programSource(path, home)};
    program.fileNames = {name};
    return program;
}

} // namespace sorvel::test
