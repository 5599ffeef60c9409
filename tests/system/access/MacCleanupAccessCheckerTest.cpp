#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <platform/ErrnoText.hpp>
#include <system/access/MacCleanupAccessChecker.hpp>

namespace sorvel {
namespace {

using Operation = CleanupAccessIssue::Operation;

// Answers what it was given; may stop the caller while it runs, and reports one
// progress value to the handler it was handed.
class FakePreparer final : public CleanupAccessPreparing {
public:
    using CleanupAccessPreparing::prepareAccess;

    CleanupAccessPreparation answer = CleanupAccessPreparation::ready();
    std::stop_source* stopDuring = nullptr;
    int calls = 0;

    CleanupAccessPreparation prepareAccess(std::stop_token stop) override {
        return prepareAccess(CleanupScanProgressHandler{}, std::move(stop));
    }
    CleanupAccessPreparation prepareAccess(const CleanupScanProgressHandler& progress,
                                           std::stop_token) override {
        ++calls;
        if (progress) {
            progress(CleanupScanProgress{});
        }
        if (stopDuring) {
            stopDuring->request_stop();
        }
        return answer;
    }
};

CleanupAccessIssue issue(const std::string& path, std::int32_t code,
                         Operation operation = Operation::metadata) {
    return {URL::fileURL(path), operation, code};
}

std::string refused(const std::string& path, int code) {
    return "Система отказала в доступе к объекту очистки: " + path +
           ". Проверьте права объекта и повторите проверку. Код ошибки: " + std::to_string(code) + ".";
}

TEST(MacCleanupAccessChecker, TurnsThePreparationIntoOneText) {
    const std::string missing = "Не удалось проверить объект очистки: /c. Ошибка файловой системы (2): " +
                                platform::errnoText(ENOENT) +
                                ". Проверьте доступность объекта и повторите проверку.";
    std::vector<CleanupAccessIssue> ten;
    for (int index = 0; index < 10; ++index) {
        ten.push_back(issue("/r" + std::to_string(index), EACCES));
    }
    struct Case {
        const char* name;
        CleanupAccessPreparation preparation;
        CleanupAccessAssessment expected;
    };
    const std::vector<Case> cases = {
        {"ready", CleanupAccessPreparation::ready(), CleanupAccessAssessment::ready()},
        {"incomplete",
         CleanupAccessPreparation::incomplete(
             "Подготовка доступа заняла слишком много времени. Сканирование не запущено."),
         CleanupAccessAssessment::blocked(
             "Подготовка доступа не завершена: Подготовка доступа заняла слишком "
             "много времени. Сканирование не запущено.")},
        {"no issue listed", CleanupAccessPreparation::blocked({}),
         CleanupAccessAssessment::blocked(
             "Не удалось подтвердить доступ к объектам очистки. Повторите проверку.")},
        {"one, EPERM", CleanupAccessPreparation::blocked({issue("/a", EPERM)}),
         CleanupAccessAssessment::blocked(refused("/a", 1))},
        {"three, codes 13, 1 and 2",
         CleanupAccessPreparation::blocked({issue("/a", EACCES), issue("/b", EPERM), issue("/c", ENOENT)}),
         CleanupAccessAssessment::blocked(refused("/a", 13) + "\n" + refused("/b", 1) + "\n" + missing)},
        {"four",
         CleanupAccessPreparation::blocked(
             {issue("/a", EACCES), issue("/b", EPERM), issue("/c", ENOENT), issue("/d", EACCES)}),
         CleanupAccessAssessment::blocked(refused("/a", 13) + "\n" + refused("/b", 1) + "\n" + missing +
                                          "\nЕщё 1 объектов недоступно.")},
        {"ten", CleanupAccessPreparation::blocked(ten),
         CleanupAccessAssessment::blocked(refused("/r0", 13) + "\n" + refused("/r1", 13) + "\n" +
                                          refused("/r2", 13) + "\nЕщё 7 объектов недоступно.")},
        {"the operation does not enter the text",
         CleanupAccessPreparation::blocked(
             {issue("/a", EACCES, Operation::enumerate), issue("/a", EACCES, Operation::openForMetadata)}),
         CleanupAccessAssessment::blocked(refused("/a", 13) + "\n" + refused("/a", 13))},
        {"a path that is not text is shown with replacement characters",
         CleanupAccessPreparation::blocked({issue("/bad\xFFname", EACCES)}),
         CleanupAccessAssessment::blocked(refused("/bad\xEF\xBF\xBDname", 13))},
    };
    for (const Case& c : cases) {
        const auto preparer = std::make_shared<FakePreparer>();
        preparer->answer = c.preparation;
        MacCleanupAccessChecker checker(preparer);
        EXPECT_EQ(checker.checkAccess({}), c.expected) << c.name;
        EXPECT_EQ(preparer->calls, 1) << c.name;
    }
}

TEST(MacCleanupAccessChecker, CancellationAndAMissingPreparerBlock) {
    const auto cancelled = CleanupAccessAssessment::blocked("Проверка доступа отменена");
    const auto preparer = std::make_shared<FakePreparer>();
    MacCleanupAccessChecker checker(preparer);

    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(checker.checkAccess(before.get_token()), cancelled);
    EXPECT_EQ(preparer->calls, 0) << "the preparer is not asked";

    std::stop_source during;
    preparer->stopDuring = &during;
    EXPECT_EQ(checker.checkAccess(during.get_token()), cancelled) << "even though it answered ready";
    EXPECT_EQ(preparer->calls, 1);

    EXPECT_EQ(MacCleanupAccessChecker(nullptr).checkAccess({}),
              CleanupAccessAssessment::blocked(
                  "Служба очистки не поддерживает подготовку доступа. Проверка не начата."));
}

TEST(MacCleanupAccessChecker, TheHandlerGoesToThePreparerAndTheDefaultNeverCallsIt) {
    const auto preparer = std::make_shared<FakePreparer>();
    MacCleanupAccessChecker checker(preparer);
    int received = 0;
    EXPECT_EQ(checker.checkAccess([&](const CleanupScanProgress&) { ++received; }, {}),
              CleanupAccessAssessment::ready());
    EXPECT_EQ(received, 1);

    class PlainChecker final : public CleanupAccessChecking {
    public:
        using CleanupAccessChecking::checkAccess;
        CleanupAccessAssessment checkAccess(std::stop_token) override {
            return CleanupAccessAssessment::ready();
        }
    };
    PlainChecker plain;
    EXPECT_EQ(plain.checkAccess([&](const CleanupScanProgress&) { ++received; }, {}),
              CleanupAccessAssessment::ready());
    EXPECT_EQ(received, 1);
}

} // namespace
} // namespace sorvel
