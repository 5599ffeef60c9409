#pragma once

// The file-access check of the application. It walks nothing itself: the access
// preparer (the cleanup service) walks every root and candidate target, and the
// checker turns its answer into the assessment and the text the user reads. It
// keeps no state between calls and sets no time limit: both belong to the preparer.
//
// A value: copies share the preparer, and a checker may be used from several
// threads at once as far as its preparer allows.

#include <memory>
#include <stop_token>
#include <string_view>

#include <core/service/CleanupServiceProtocols.hpp>
#include <system/access/CleanupAccessAssessment.hpp>
#include <system/access/CleanupAccessChecking.hpp>

namespace sorvel {

namespace texts {
inline constexpr std::string_view accessCheckCancelled = "Проверка доступа отменена";
inline constexpr std::string_view accessPreparationUnsupported =
    "Служба очистки не поддерживает подготовку доступа. Проверка не начата.";
inline constexpr std::string_view accessPreparationUnfinished = "Подготовка доступа не завершена: ";
inline constexpr std::string_view accessUnconfirmed =
    "Не удалось подтвердить доступ к объектам очистки. Повторите проверку.";
} // namespace texts

class MacCleanupAccessChecker final : public CleanupAccessChecking {
public:
    // Without a preparer every check answers that access preparation is unsupported.
    explicit MacCleanupAccessChecker(std::shared_ptr<CleanupAccessPreparing> preparer = nullptr)
        : m_preparer(std::move(preparer)) {}

    const std::shared_ptr<CleanupAccessPreparing>& preparer() const noexcept { return m_preparer; }

    CleanupAccessAssessment checkAccess(std::stop_token stop) override;
    // The handler goes to the preparer unchanged; the checker reports nothing itself.
    CleanupAccessAssessment checkAccess(const CleanupScanProgressHandler& progress,
                                        std::stop_token stop) override;

private:
    std::shared_ptr<CleanupAccessPreparing> m_preparer;
};

} // namespace sorvel
