/*
 * Asks the access preparer once and reduces its answer to either a ready assessment or a blocked
 * one carrying the text the user reads. A call passes the cancellation and preparer checks first,
 * then the preparer walks the targets, and its variant answer is mapped to an assessment. Refused
 * places become both readable lines and a list of URLs. The stop token is asked before and after
 * the walk, so cancelled work does not come out as ready or refused.
 */
#include <cerrno>
#include <cstddef>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <core/model/CleanupModels.hpp>
#include <core/model/RussianCount.hpp>
#include <core/model/UnicodeText.hpp>
#include <platform/ErrnoText.hpp>
#include <system/access/MacCleanupAccessChecker.hpp>

namespace sorvel {

namespace {

// The preflight shows this many refused places; the rest are only counted.
constexpr std::size_t describedIssues = 3;

// One line per refused place. The path is for reading only, so a name that is not
// UTF-8 is shown with replacement characters; the operation does not enter the text.
std::string describe(const CleanupAccessIssue& issue) {
    const std::string path = unicode::replacingInvalidUTF8(issue.url.path());
    const std::string code = std::to_string(issue.code);
    // Both codes mean a refusal, so the text advises checking permissions; other codes carry the
    // system's own error text instead.
    if (issue.code == EACCES || issue.code == EPERM) {
        return "Система отказала в доступе к объекту очистки: " + path +
               ". Проверьте права объекта и повторите проверку. Код ошибки: " + code + ".";
    }
    return "Не удалось проверить объект очистки: " + path + ". Ошибка файловой системы (" + code +
           "): " + platform::errnoText(issue.code) + ". Проверьте доступность объекта и повторите проверку.";
}

std::string describe(const std::vector<CleanupAccessIssue>& issues) {
    std::string text;
    for (std::size_t index = 0; index < issues.size() && index < describedIssues; ++index) {
        if (index > 0) {
            text += '\n';
        }
        text += describe(issues[index]);
    }
    if (issues.size() > describedIssues) {
        // The guard above keeps this unsigned subtraction at 1 or more. With 5 issues, three lines
        // are followed by one that counts the other 2.
        text += "\nЕщё " +
                russianCount(static_cast<long long>(issues.size() - describedIssues),
                             counted::objectsUnavailable) +
                ".";
    }
    return text;
}

CleanupAccessAssessment assessment(const CleanupAccessPreparation& preparation) {
    if (const auto* blocked = std::get_if<CleanupAccessPreparation::Blocked>(&preparation.value)) {
        // Without issues the description would be an empty text, so a general message stands in
        // and no URLs are attached.
        if (blocked->issues.empty()) {
            return CleanupAccessAssessment::blocked(std::string(texts::accessUnconfirmed));
        }
        // Every refused URL is passed on, including those beyond the three that the text
        // describes.
        std::vector<URL> refused;
        refused.reserve(blocked->issues.size());
        for (const CleanupAccessIssue& issue : blocked->issues) {
            refused.push_back(issue.url);
        }
        return CleanupAccessAssessment::blocked(describe(blocked->issues), std::move(refused));
    }
    if (const auto* incomplete = std::get_if<CleanupAccessPreparation::Incomplete>(&preparation.value)) {
        return CleanupAccessAssessment::blocked(std::string(texts::accessPreparationUnfinished) +
                                                incomplete->reason);
    }
    // Whatever is neither Blocked nor Incomplete counts as ready, so a new alternative in the
    // variant needs its own branch above.
    return CleanupAccessAssessment::ready();
}

} // namespace

CleanupAccessAssessment MacCleanupAccessChecker::checkAccess(std::stop_token stop) {
    return checkAccess([](const CleanupScanProgress&) {}, std::move(stop));
}

CleanupAccessAssessment MacCleanupAccessChecker::checkAccess(const CleanupScanProgressHandler& progress,
                                                             std::stop_token stop) {
    // Asked before the preparer check, so a call already cancelled reports cancellation even where
    // there is no preparer.
    if (stop.stop_requested()) {
        return CleanupAccessAssessment::blocked(std::string(texts::accessCheckCancelled));
    }
    if (!m_preparer) {
        return CleanupAccessAssessment::blocked(std::string(texts::accessPreparationUnsupported));
    }
    // The token is passed without a move because it is asked again below.
    const CleanupAccessPreparation preparation = m_preparer->prepareAccess(progress, stop);
    // A stop that came while the preparer worked wins over whatever it found.
    if (stop.stop_requested()) {
        return CleanupAccessAssessment::blocked(std::string(texts::accessCheckCancelled));
    }
    return assessment(preparation);
}

} // namespace sorvel
