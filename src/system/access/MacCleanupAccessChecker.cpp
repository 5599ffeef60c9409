#include <cerrno>
#include <string_view>
#include <variant>

#include <core/model/UnicodeText.hpp>
#include <platform/ErrnoText.hpp>
#include <system/access/MacCleanupAccessChecker.hpp>

namespace sorvel {

namespace {

constexpr std::string_view cancelled = "Проверка доступа отменена";
constexpr std::string_view noPreparer =
    "Служба очистки не поддерживает подготовку доступа. Проверка не начата.";
constexpr std::string_view incompletePrefix = "Подготовка доступа не завершена: ";
constexpr std::string_view nothingListed =
    "Не удалось подтвердить доступ к объектам очистки. Повторите проверку.";
constexpr std::size_t describedIssues = 3;

std::string blockedText(const std::vector<CleanupAccessIssue>& issues) {
    if (issues.empty()) {
        return std::string(nothingListed);
    }
    std::string text;
    for (std::size_t index = 0; index < issues.size() && index < describedIssues; ++index) {
        if (index > 0) {
            text += "\n";
        }
        text += MacCleanupAccessChecker::describe(issues[index]);
    }
    if (issues.size() > describedIssues) {
        text += "\nЕщё " + std::to_string(issues.size() - describedIssues) + " объектов недоступно.";
    }
    return text;
}

} // namespace

std::string MacCleanupAccessChecker::describe(const CleanupAccessIssue& issue) {
    // Display only: a path that is not text is shown with replacement characters.
    const std::string path = unicode::replacingInvalidUTF8(issue.url.path());
    const std::string code = std::to_string(issue.code);
    if (issue.code == EACCES || issue.code == EPERM) {
        return "Система отказала в доступе к объекту очистки: " + path +
               ". Проверьте права объекта и повторите проверку. Код ошибки: " + code + ".";
    }
    return "Не удалось проверить объект очистки: " + path + ". Ошибка файловой системы (" + code +
           "): " + platform::errnoText(issue.code) + ". Проверьте доступность объекта и повторите проверку.";
}

CleanupAccessAssessment MacCleanupAccessChecker::checkAccess(std::stop_token stop) {
    return checkAccess(CleanupScanProgressHandler{}, std::move(stop));
}

CleanupAccessAssessment MacCleanupAccessChecker::checkAccess(const CleanupScanProgressHandler& progress,
                                                             std::stop_token stop) {
    if (stop.stop_requested()) {
        return CleanupAccessAssessment::blocked(std::string(cancelled));
    }
    if (!m_preparer) {
        return CleanupAccessAssessment::blocked(std::string(noPreparer));
    }
    const CleanupAccessPreparation preparation = m_preparer->prepareAccess(progress, stop);
    if (stop.stop_requested()) {
        return CleanupAccessAssessment::blocked(std::string(cancelled));
    }
    if (const auto* incomplete = std::get_if<CleanupAccessPreparation::Incomplete>(&preparation.value)) {
        return CleanupAccessAssessment::blocked(std::string(incompletePrefix) + incomplete->reason);
    }
    if (const auto* blocked = std::get_if<CleanupAccessPreparation::Blocked>(&preparation.value)) {
        return CleanupAccessAssessment::blocked(blockedText(blocked->issues));
    }
    return CleanupAccessAssessment::ready();
}

} // namespace sorvel
