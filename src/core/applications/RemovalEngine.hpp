#pragma once

// The uninstaller's deletion service. prepare() turns the user's selection among
// the scanner's candidates into a validated RemovalPlan and keeps it; remove()
// executes a plan once: every item is validated again with running owners ruled
// out, its path and parent folders must still be the objects recorded at
// preparation, and it is deleted permanently. A bundle the user may not delete
// goes to the privileged path. Every item ends with its own status; remove() never
// throws.
//
// The mutex guards the plans only: validation, removal and the privileged hand-off
// (which waits for an administrator prompt) run unlocked, so cancel() and other
// preparations go on meanwhile. A plan leaves the map before its first check, so
// it runs at most once.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include <core/applications/PrivilegedRemoval.hpp>
#include <core/model/Models.hpp>
#include <core/model/UUID.hpp>
#include <core/policy/FilePolicy.hpp>
#include <core/policy/PhasePrograms.hpp>
#include <core/stores/ExclusionTexts.hpp>
#include <core/stores/WorkspaceExclusionMatching.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view activityServicesMissing =
    "Не подключена проверка запущенных и зарегистрированных приложений";
inline constexpr std::string_view applicationRunning = "Приложение запущено";
inline constexpr std::string_view remainingCopyOrIncomplete =
    "Связанные файлы используются оставшимся экземпляром приложения или инвентаризация неполная";
inline constexpr std::string_view ownerChangedDuringActivityCheck =
    "Владелец изменился во время проверки активности";
inline constexpr std::string_view ownerAbsenceUnproven = "Отсутствие владельца не подтверждено";
inline constexpr std::string_view ownerFound = "Владелец найден";
inline constexpr std::string_view pathChangedSinceConfirmation =
    "Путь или родительская папка изменились после подтверждения";
inline constexpr std::string_view removalCancelled = "Удаление отменено";
inline constexpr std::string_view privilegedSessionMissing = "Помощник удаления не запущен";
inline constexpr std::string_view removalInternalError = "Не удалось удалить файл из-за внутренней ошибки";
} // namespace texts

// The plan's items: the selection ordered by the number of path components, fewest
// first (equal counts keep their order), without every candidate at or inside one
// taken before it.
std::vector<FileCandidate> removalPlanItems(const std::vector<FileCandidate>& selection);

class RemovalEngine {
public:
    using Clock = std::function<Date()>;

    // Any collaborator but the remover may be null. `exclusions` is the shared
    // exclusion store (only its rules of scope `all` stop the uninstaller).
    RemovalEngine(ScanConfiguration configuration, std::shared_ptr<ApplicationActivityChecking> activity,
                  std::shared_ptr<ApplicationRegistrationChecking> registration,
                  std::shared_ptr<FileRemoving> fileRemover,
                  std::shared_ptr<PrivilegedRemovalPreparing> privilegedRemoval, std::uint32_t userID,
                  std::shared_ptr<WorkspaceExclusionMatching> exclusions, Clock now = defaultClock());

    RemovalEngine(const RemovalEngine&) = delete;
    RemovalEngine& operator=(const RemovalEngine&) = delete;

    // CoreError::invalidSelection for an empty, oversized, unknown or duplicated
    // selection before any file is read; otherwise the first validation or ancestor
    // error of any selected candidate, unchanged. Nothing is kept on failure. Every
    // candidate is judged against one reading of the installed programs, taken when the
    // first one needs it; `readingPrograms` is told while it is read.
    RemovalPlan prepare(const std::vector<FileCandidate>& candidates,
                        const std::set<std::string>& selectedIDs, std::stop_token stopToken = {});
    RemovalPlan prepare(const std::vector<FileCandidate>& candidates,
                        const std::set<std::string>& selectedIDs, PhasePrograms::ReadingHook readingPrograms,
                        std::stop_token stopToken);
    // Drops the plan; an unknown id is ignored.
    void cancel(const UUID& planID);
    // The plans prepared and neither removed nor cancelled: each holds what it read
    // until one of the two.
    std::size_t keptPlanCount();
    // Related files and leftovers first, bundles last, each in plan order. The installed
    // programs are read afresh once, before the first deletion, when an item needs them,
    // and that reading judges every item; `readingPrograms` is told while it is read. A
    // stop during it deletes nothing.
    RemovalResult remove(const UUID& planID, std::stop_token stopToken = {});
    RemovalResult remove(const UUID& planID, PhasePrograms::ReadingHook readingPrograms,
                         std::stop_token stopToken);

    static bool isPermissionFailure(const std::exception& error);
    static Clock defaultClock();

private:
    using Ancestors = std::map<std::string, FileIdentity>;
    struct PreparedRemoval {
        RemovalPlan plan;
        std::map<std::string, Ancestors> ancestors;        // by candidate id
        std::map<std::string, RemovalIdentity> identities; // by candidate id
    };

    void validate(const FileCandidate& candidate, const std::set<std::string>& appURLs, bool requireStopped,
                  PhasePrograms& programs, const std::stop_token& stopToken);
    void removeOne(const FileCandidate& item, const PreparedRemoval& prepared,
                   const std::set<std::string>& appURLs, PhasePrograms& programs,
                   const std::stop_token& stopToken);
    void removePrivileged(const FileCandidate& item, const Ancestors& recorded,
                          const std::set<std::string>& appURLs, PhasePrograms& programs,
                          const std::stop_token& stopToken);

    const FilePolicy m_policy;
    const std::shared_ptr<ApplicationActivityChecking> m_activity;
    const std::shared_ptr<ApplicationRegistrationChecking> m_registration;
    const std::shared_ptr<FileRemoving> m_remover;
    const std::shared_ptr<PrivilegedRemovalPreparing> m_privilegedRemoval;
    const std::uint32_t m_userID;
    const std::shared_ptr<WorkspaceExclusionMatching> m_exclusions;
    const Clock m_now;

    std::mutex m_mutex;
    // guarded by m_mutex
    std::map<UUID, PreparedRemoval> m_plans;
};

} // namespace sorvel
