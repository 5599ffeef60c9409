/*
 * Turns what goes wrong while open files are listed into one failure value with a Russian sentence
 * for the user. Thrown errors enter through classify, which maps them by type; a refused listing
 * enters through inventoryFailure, which reads its text again to tell a missing descriptor type
 * from general damage. Both fall back to malformedInventory when nothing more exact applies. What
 * the budget's timeout throws is a failure or a cancellation that classify recognises.
 */
#include <algorithm>
#include <chrono>
#include <utility>

#include <core/model/UnicodeScalars.hpp>
#include <system/activity/CleanupHandleProbeFailure.hpp>

namespace sorvel {

namespace {

using FailureKind = CleanupHandleProbeFailure::Kind;
using Stage = CleanupHandleProbeFailure::DescriptorStage;

// `stage` is dereferenced for descriptorProof, so that kind must come with one; the other kinds
// ignore it. A new enumerator needs its own case, since falling through to std::unreachable is
// undefined behaviour.
std::string_view reasonOf(FailureKind kind, std::optional<Stage> stage) {
    switch (kind) {
    case FailureKind::descriptorProof:
        switch (*stage) {
        case Stage::beforeIdentity:
            return "Не удалось подтвердить процесс перед проверкой дескрипторов";
        case Stage::threadWorkingDirectory:
            return "Не удалось исключить рабочие каталоги потоков процесса";
        case Stage::descriptorListError:
            return "Системная проверка файловых дескрипторов завершилась ошибкой";
        case Stage::descriptorListNonempty:
            return "Системная проверка обнаружила неучтённые файловые дескрипторы";
        // The kernel has no ports that carry a file between processes here; the
        // proof reads the file-backed memory mappings in their place.
        case Stage::fileportListError:
            return "Системная проверка отображений файлов в память завершилась ошибкой";
        case Stage::fileportListNonempty:
            return "Системная проверка обнаружила неучтённые отображения файлов в память";
        case Stage::afterIdentity:
            return "Процесс изменился или стал недоступен во время проверки дескрипторов";
        case Stage::processQueryMismatch:
            return "Повторная инвентаризация дескрипторов не подтвердила процесс";
        }
        std::unreachable();
        break;
    case FailureKind::capability:
        return "Полная инвентаризация открытых файлов недоступна";
    case FailureKind::timeout:
        return "Проверка открытых файлов превысила время ожидания";
    case FailureKind::outputLimit:
        return "Инвентаризация открытых файлов превысила допустимый объём";
    case FailureKind::malformedInventory:
        return "Инвентаризация открытых файлов неполная или некорректная";
    case FailureKind::missingDescriptorType:
        return "Система не сообщила тип открытого файлового дескриптора";
    case FailureKind::cancellation:
        return "Проверка открытых файлов отменена";
    case FailureKind::unresolvedVnode:
        return "Система не смогла определить путь открытого vnode-дескриптора";
    }
    std::unreachable();
}

// The empty check is needed because all_of holds for an empty range: "12" passes, "cwd" and the
// empty text do not.
bool allNumbers(std::string_view text) {
    const auto scalars = unicode::scalars(text);
    return scalars && !scalars->empty() && std::ranges::all_of(*scalars, unicode::isNumeric);
}

} // namespace

CleanupHandleProbeFailure::CleanupHandleProbeFailure(FailureKind kind, std::optional<DescriptorStage> stage)
    : Error(std::string(reasonOf(kind, stage))), m_kind(kind), m_stage(stage) {
}

// Each name is spelled as its enumerator. A new stage needs a case here and in reasonOf, and a
// place in the header's EnumCases list.
std::string_view rawValue(CleanupHandleProbeFailure::DescriptorStage stage) {
    switch (stage) {
    case Stage::beforeIdentity:
        return "beforeIdentity";
    case Stage::threadWorkingDirectory:
        return "threadWorkingDirectory";
    case Stage::descriptorListError:
        return "descriptorListError";
    case Stage::descriptorListNonempty:
        return "descriptorListNonempty";
    case Stage::fileportListError:
        return "fileportListError";
    case Stage::fileportListNonempty:
        return "fileportListNonempty";
    case Stage::afterIdentity:
        return "afterIdentity";
    case Stage::processQueryMismatch:
        return "processQueryMismatch";
    }
    std::unreachable();
}

// From a partial inventory only the failure is returned; the paths and identities it saw stay with
// the error. A command error of a kind not named in the switch leaves it and ends as
// malformedInventory.
CleanupHandleProbeFailure CleanupHandleProbeFailure::classify(const std::exception& error) {
    if (const auto* partial = dynamic_cast<const CleanupPartialHandleInventory*>(&error)) {
        return partial->failure;
    }
    if (const auto* failure = dynamic_cast<const CleanupHandleProbeFailure*>(&error)) {
        return *failure;
    }
    if (dynamic_cast<const CancellationError*>(&error) != nullptr) {
        return cancellation();
    }
    if (const auto* command = dynamic_cast<const WorkspaceCommandError*>(&error)) {
        switch (command->kind()) {
        case WorkspaceCommandError::Kind::timedOut:
            return timeout();
        case WorkspaceCommandError::Kind::outputLimit:
            return outputLimit();
        case WorkspaceCommandError::Kind::cancelled:
            return cancellation();
        }
    }
    return malformedInventory();
}

// Rethrows to recover the type, then uses the overload above. The pointer must not be null, as
// std::rethrow_exception requires. An object not derived from std::exception becomes
// malformedInventory.
CleanupHandleProbeFailure CleanupHandleProbeFailure::classify(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& caught) {
        return classify(caught);
    } catch (...) {
        return malformedInventory();
    }
}

CleanupHandleProbeFailure CleanupHandleProbeFailure::inventoryFailure(const WorkspaceCommandResult& result) {
    const std::string_view output = result.output;
    // The literal starts with a NUL, so without the explicit length 2 the view would be empty and
    // every output would pass this test. The three bytes are U+FFFD in UTF-8, the replacement
    // character for text that could not be decoded.
    if (result.status != 0 || !output.ends_with(std::string_view("\0\n", 2)) ||
        output.find("\xEF\xBF\xBD") != std::string_view::npos) {
        return malformedInventory();
    }
    std::size_t start = 0;
    while (start < output.size()) {
        const auto end = std::min(output.find('\n', start), output.size());
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        if (!line.starts_with('f')) {
            continue;
        }
        // In a line of "f12", NUL, "n/tmp/a", NUL, the first NUL is at 3, so two characters, "12",
        // are taken. With no NUL the count is huge and substr takes the rest of the line.
        const std::string_view descriptor = line.substr(1, line.find('\0') - 1);
        bool named = false;
        bool typed = false;
        std::size_t piece = 0;
        // Checks each NUL-separated field by its first letter; the line above sets `named` but not
        // `typed`. A final NUL leaves an empty field at line.size(), where substr is still valid
        // and matches nothing.
        while (piece <= line.size()) {
            const auto stop = std::min(line.find('\0', piece), line.size());
            named = named || line.substr(piece).starts_with('n');
            typed = typed || line.substr(piece).starts_with('t');
            piece = stop + 1;
        }
        if (allNumbers(descriptor) && named && !typed) {
            return missingDescriptorType();
        }
    }
    return malformedInventory();
}

// The stop request is tested first, so a cancelled run reports cancellation even when its time is
// also up. With a cap of 2, 5 s left give 2 and 0.5 s give 0.5, while 0.04 s throw.
double CleanupHandleInventoryBudget::timeout(double cap, const std::stop_token& stop) const {
    if (stop.stop_requested()) {
        throw CancellationError();
    }
    const std::chrono::duration<double> remaining = deadline - now();
    if (remaining.count() <= 0 || remaining.count() < 0.05) {
        throw CleanupHandleProbeFailure::timeout();
    }
    return std::min(remaining.count(), cap);
}

} // namespace sorvel
