#pragma once

// What the window's message line says when a deletion or a maintenance run of the
// workspace has ended, and in which tone: an outcome in which everything asked
// for was done is no warning. The figures are the ones the result carries: the
// sizes of the items deleted, the tasks by their outcome.

#include <span>
#include <string>

#include <core/model/Models.hpp>
#include <system/workspace/WorkspaceModels.hpp>

namespace sorvel {

enum class MessageTone { warning, done };

struct OutcomeMessage {
    std::string text;
    MessageTone tone = MessageTone::warning;

    bool operator==(const OutcomeMessage&) const = default;
};

// "Операция завершена: освобождено <size>. …", with the items that stayed counted
// ("; не удалено: <count>"), "не менее" before a size that lacks some deleted
// item's, and "ни один объект не удалён" when nothing went. Done only when every
// item was deleted.
OutcomeMessage cleanupOutcome(const RemovalResult& result);

// "Обслуживание завершено." followed by the task titles that ran, were skipped and
// failed, and the failure to keep the history when the run reports one. Done only
// when every task ran.
OutcomeMessage maintenanceOutcome(std::span<const MaintenanceResult> results);

} // namespace sorvel
