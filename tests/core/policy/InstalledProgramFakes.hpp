#pragma once

// A list of installed programs the test sets and may change between two readings,
// with the records the machine's reader would give for a desktop entry, a Flatpak
// application and a program on PATH.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <core/policy/InstalledProgramsReading.hpp>

namespace sorvel::test {

class FakePrograms final : public InstalledProgramsReading {
public:
    InstalledPrograms installedPrograms(std::stop_token) const override {
        const std::lock_guard lock(m_mutex);
        ++m_reads;
        return m_answer;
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
    mutable int m_reads = 0;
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
    if (program.starts_with('/')) {
        entry.programPath = program;
    }
    return entry;
}

inline InstalledProgram flatpakApplication(const std::string& id) {
    return {id, {id}, {id}, std::nullopt, std::string(flatpakSource)};
}

// A program on PATH, its path shown with `home` as "~".
inline InstalledProgram programOnPath(const std::string& path, const std::string& home = {}) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return {name, {name}, {}, path, programSource(path, home)};
}

} // namespace sorvel::test
