#pragma once

// Fakes for the removal engine's collaborators, and an engine over the scanner
// fixture's folders.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <core/applications/NativeFileRemover.hpp>
#include <core/applications/RemovalEngine.hpp>
#include <core/applications/ScannerFixture.hpp>

namespace sorvel::test {

class FakeActivity final : public ApplicationActivityChecking {
public:
    bool isApplicationRunning(const std::string& bundleIdentifier, const URL& location) override {
        asked.push_back(location.path());
        // While the owner is asked about: a wait inside the validation.
        if (onAsk) {
            onAsk(location);
        }
        return runningIdentifiers.contains(bundleIdentifier);
    }

    std::function<void(const URL&)> onAsk;
    std::set<std::string> runningIdentifiers;
    std::vector<std::string> asked;
};

// The real permanent remover unless a script takes the URL.
class ScriptedRemover final : public FileRemoving {
public:
    void removeItem(const URL& url, const RemovalIdentity& expected) override {
        removed.push_back(url.path());
        if (script && script(url)) {
            return;
        }
        NativeFileRemover(beforeUnlink).removeItem(url, expected);
    }

    // Returns true when it handled the URL itself (or throws).
    std::function<bool(const URL&)> script;
    // Handed to the real remover.
    NativeFileRemover::BeforeUnlink beforeUnlink;
    std::vector<std::string> removed;
};

// Records every request and counts commits and cancels across its sessions.
class FakePrivilegedRemoval final : public PrivilegedRemovalPreparing {
public:
    class Session final : public PrivilegedRemovalSession {
    public:
        explicit Session(FakePrivilegedRemoval& owner) : m_owner(owner) {}
        void removeItem() override {
            ++m_owner.commits;
            if (m_owner.onCommit) {
                m_owner.onCommit();
            }
            if (m_owner.commitError) {
                throw *m_owner.commitError;
            }
        }
        void cancel() noexcept override { ++m_owner.cancels; }

    private:
        FakePrivilegedRemoval& m_owner;
    };

    std::unique_ptr<PrivilegedRemovalSession> prepareRemoval(const PrivilegedRemovalRequest& request,
                                                             std::stop_token) override {
        requests.push_back(request);
        // While the administrator prompt is shown: the longest wait of a removal.
        if (onPrepare) {
            onPrepare(request);
        }
        if (prepareError) {
            throw *prepareError;
        }
        return std::make_unique<Session>(*this);
    }

    std::vector<PrivilegedRemovalRequest> requests;
    std::optional<PrivilegedRemovalError> prepareError;
    std::optional<PrivilegedRemovalError> commitError;
    std::function<void(const PrivilegedRemovalRequest&)> onPrepare;
    std::function<void()> onCommit;
    int commits = 0;
    int cancels = 0;
};

inline std::set<std::string> idsOf(const std::vector<FileCandidate>& candidates) {
    std::set<std::string> ids;
    for (const FileCandidate& candidate : candidates) {
        ids.insert(candidate.id);
    }
    return ids;
}

// "name | status: reason" per item result.
inline std::vector<std::string> outcomesOf(const RemovalResult& result) {
    std::vector<std::string> lines;
    for (const RemovalItemResult& item : result.items) {
        std::string status;
        switch (item.status.kind) {
        case RemovalStatus::Kind::deleted:
            status = "deleted";
            break;
        case RemovalStatus::Kind::trashed:
            status = "trashed";
            break;
        case RemovalStatus::Kind::skipped:
            status = "skipped: " + item.status.reason;
            break;
        case RemovalStatus::Kind::failed:
            status = "failed: " + item.status.reason;
            break;
        }
        lines.push_back(item.originalURL.lastPathComponent() + " | " + status);
    }
    return lines;
}

struct RemovalFixture : ApplicationsFixture {
    std::unique_ptr<RemovalEngine> engine(std::shared_ptr<WorkspaceExclusionMatching> exclusions = nullptr,
                                          bool withServices = true, int count = 100'000) const {
        return std::make_unique<RemovalEngine>(
            configuration(3, count), withServices ? activity : nullptr,
            withServices ? std::shared_ptr<ApplicationRegistrationChecking>(registration) : nullptr, remover,
            privileged, 501, std::move(exclusions));
    }

    // The related-files report's candidates of the bundle at `path`.
    std::vector<FileCandidate> relatedOf(const std::string& path) const {
        const auto scanning = scanner();
        return scanning->scanRelatedFiles(scanning->inspectApplication(folderURL(path))).candidates;
    }

    std::shared_ptr<FakeActivity> activity = std::make_shared<FakeActivity>();
    std::shared_ptr<ScriptedRemover> remover = std::make_shared<ScriptedRemover>();
    std::shared_ptr<FakePrivilegedRemoval> privileged = std::make_shared<FakePrivilegedRemoval>();
};

} // namespace sorvel::test
