#pragma once

// Stand-ins for the workspace service's collaborators: an exclusion matcher that
// records every question and answers from a set of paths (with a hook that runs
// while the question is pending), and a pnpm maintenance that returns a fixed
// status, and the errno of a PosixError.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include <core/stores/StoreError.hpp>
#include <core/stores/WorkspaceExclusionMatching.hpp>
#include <platform/PosixError.hpp>
#include <system/workspace/PnpmMaintaining.hpp>

namespace sorvel::test {

class RecordingMatcher final : public WorkspaceExclusionMatching {
public:
    explicit RecordingMatcher(std::set<std::string> excluded = {}) : m_excluded(std::move(excluded)) {}

    bool matches(const URL& url, ExclusionScope scope) override {
        questions.push_back(url.path());
        scopes.push_back(scope);
        if (whilePending) {
            whilePending(url.path());
        }
        return m_excluded.contains(url.path());
    }

    std::vector<std::string> questions;
    std::vector<ExclusionScope> scopes;
    // Runs inside every question with the path asked about; may throw.
    std::function<void(const std::string&)> whilePending;

private:
    std::set<std::string> m_excluded;
};

class FixedPnpm final : public PnpmMaintaining {
public:
    explicit FixedPnpm(MaintenanceStatus answer) : m_answer(std::move(answer)) {}

    MaintenanceStatus run(std::stop_token stop) override {
        ++runs;
        sawStop = stop.stop_requested();
        return m_answer;
    }

    int runs = 0;
    bool sawStop = false;

private:
    MaintenanceStatus m_answer;
};

// The errno of the PosixError or StoreError the body throws; 0 when it throws none.
inline int errnoOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const platform::PosixError& error) {
        return error.code();
    } catch (const StoreError& error) {
        return error.code();
    }
    return 0;
}

} // namespace sorvel::test
