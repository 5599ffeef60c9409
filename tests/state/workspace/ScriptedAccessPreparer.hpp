#pragma once

// The access preparer of the file-access check answered by the test, and the
// refused places it answers with: root ignores mode bits, so a refusal is scripted.

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

#include <state/workspace/WorkspaceStateFixture.hpp>

#include <system/access/MacCleanupAccessChecker.hpp>

namespace sorvel::test {

// The access preparer answered by the test, in turn; the last answer repeats. A
// latched call waits until released or stopped.
class ScriptedPreparer final : public CleanupAccessPreparing {
public:
    using CleanupAccessPreparing::prepareAccess;
    explicit ScriptedPreparer(std::vector<CleanupAccessPreparation> answers)
        : m_answers(std::move(answers)) {}

    CleanupAccessPreparation prepareAccess(std::stop_token stop) override {
        return prepareAccess([](const CleanupScanProgress&) {}, stop);
    }
    CleanupAccessPreparation prepareAccess(const CleanupScanProgressHandler& progress,
                                           std::stop_token stop) override {
        std::size_t call = 0;
        {
            const std::lock_guard lock(m_mutex);
            call = m_calls++;
            m_progress = progress;
        }
        latch.pass(stop);
        const std::lock_guard lock(m_mutex);
        return m_answers.at(std::min(call, m_answers.size() - 1));
    }
    std::size_t calls() const {
        const std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void sendProgress(std::int64_t sequence) {
        CleanupScanProgressHandler handler;
        {
            const std::lock_guard lock(m_mutex);
            handler = m_progress;
        }
        CleanupScanProgress progress;
        progress.phase = CleanupScanProgress::Phase::preparingAccess;
        progress.sequence = sequence;
        handler(progress);
    }

    Latch latch;

private:
    mutable std::mutex m_mutex;
    std::vector<CleanupAccessPreparation> m_answers;
    std::size_t m_calls = 0;
    CleanupScanProgressHandler m_progress;
};

inline std::vector<CleanupAccessIssue> refused(int count) {
    std::vector<CleanupAccessIssue> issues;
    for (int index = 1; index <= count; ++index) {
        issues.push_back({URL::fileURL("/home/u/.cache/place" + std::to_string(index)),
                          CleanupAccessIssue::Operation::enumerate, EACCES});
    }
    return issues;
}

inline std::string refusedLine(int index) {
    return "Система отказала в доступе к объекту очистки: /home/u/.cache/place" + std::to_string(index) +
           ". Проверьте права объекта и повторите проверку. Код ошибки: 13.";
}

} // namespace sorvel::test
