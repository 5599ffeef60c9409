/*
 * Checks how the access checker turns a preparer's answer into the assessment a user reads: ready,
 * or blocked with a Russian text and the refused URLs. A scripted preparer gives a set answer and
 * records its calls, which tests read once checkAccess has returned. Table tests go through a
 * helper that builds a new preparer and checker for each answer; tests of cancellation and
 * progress keep the preparer to look at its counters. The last tests cover the interface's default
 * progress form and the equality the other expectations rest on.
 */
#include <cerrno>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <core/model/CleanupModels.hpp>
#include <core/service/CleanupServiceProtocols.hpp>
#include <system/access/MacCleanupAccessChecker.hpp>

namespace sorvel::mac_cleanup_access_checker_test {
namespace {

using Operation = CleanupAccessIssue::Operation;

// Answers with a set preparation, runs `during` while it prepares, and records how
// it was called.
class ScriptedPreparer final : public CleanupAccessPreparing {
public:
    explicit ScriptedPreparer(CleanupAccessPreparation answer) : m_answer(std::move(answer)) {}

    // Counts the call and passes it on with a handler that does nothing, so one plain call raises
    // both counters. A test that finds plainCalls at 0 therefore knows the checker used the form
    // with progress.
    CleanupAccessPreparation prepareAccess(std::stop_token stop) override {
        ++plainCalls;
        return prepareAccess([](const CleanupScanProgress&) {}, std::move(stop));
    }
    CleanupAccessPreparation prepareAccess(const CleanupScanProgressHandler& progress,
                                           std::stop_token stop) override {
        ++calls;
        handedHandler = static_cast<bool>(progress);
        // A default-made token has no stop state and gives false here, so true means that a token
        // tied to a stop source came through.
        handedStop = stop.stop_possible();
        // Runs before the answer goes back, so what it does, such as a stop request, happens while
        // checkAccess is still waiting. An empty hook is skipped, since calling an empty
        // std::function throws.
        if (during) {
            during(progress);
        }
        return m_answer;
    }

    std::function<void(const CleanupScanProgressHandler&)> during;
    int calls = 0;
    int plainCalls = 0;
    bool handedHandler = false;
    bool handedStop = false;

private:
    CleanupAccessPreparation m_answer;
};

CleanupAccessIssue issue(const std::string& path, std::int32_t code,
                         Operation operation = Operation::metadata) {
    return CleanupAccessIssue{URL::fileURL(path), operation, code};
}

std::vector<CleanupAccessIssue> refusedPlaces(int count) {
    std::vector<CleanupAccessIssue> issues;
    for (int index = 1; index <= count; ++index) {
        issues.push_back(issue("/home/user/Library/Caches/place" + std::to_string(index), EACCES));
    }
    return issues;
}

// The whole line expected for the place of the same number in refusedPlaces, which counts from 1;
// the 13 at its end is the value of EACCES.
std::string refusedLine(int index) {
    return "Система отказала в доступе к объекту очистки: /home/user/Library/Caches/place" +
           std::to_string(index) + ". Проверьте права объекта и повторите проверку. Код ошибки: 13.";
}

std::vector<URL> urlsOf(const std::vector<CleanupAccessIssue>& issues) {
    std::vector<URL> urls;
    for (const CleanupAccessIssue& issue : issues) {
        urls.push_back(issue.url);
    }
    return urls;
}

// Runs one check on a new preparer and checker. Its token has no stop source, so cancellation
// cannot affect the result.
CleanupAccessAssessment check(CleanupAccessPreparation preparation) {
    auto preparer = std::make_shared<ScriptedPreparer>(std::move(preparation));
    MacCleanupAccessChecker checker(preparer);
    return checker.checkAccess(std::stop_token{});
}

TEST(MacCleanupAccessChecker, DescribesTheFirstThreeRefusedPlacesAndCountsTheRest) {
    const std::string first3 = refusedLine(1) + "\n" + refusedLine(2) + "\n" + refusedLine(3);
    struct Case {
        int count;
        std::string expected;
    };
    // With no issue at all a general text stands in for the list. Up to three places there is no
    // counting line; from the fourth on it gives the count minus 3: 4 leaves 1 with the singular
    // form, 10 leaves 7 with the plural.
    const std::vector<Case> cases = {
        {0, "Не удалось подтвердить доступ к объектам очистки. Повторите проверку."},
        {1, refusedLine(1)},
        {3, first3},
        {4, first3 + "\nЕщё 1 объект недоступен."},
        {10, first3 + "\nЕщё 7 объектов недоступно."},
    };
    for (const Case& c : cases) {
        // Every refused place is kept, in order, beyond the three the text names.
        EXPECT_EQ(check(CleanupAccessPreparation::blocked(refusedPlaces(c.count))),
                  CleanupAccessAssessment::blocked(c.expected, urlsOf(refusedPlaces(c.count))))
            << c.count << " issues";
    }
}

TEST(MacCleanupAccessChecker, EachLineDependsOnTheCodeAndThePathOnly) {
    struct Case {
        CleanupAccessIssue issue;
        std::string expected;
    };
    // EPERM (1) and EACCES (13) share the refusal wording and differ in the number; ENOENT (2)
    // gets the file system wording with a description of the error. The operations vary across the
    // rows, and no expected text mentions them.
    const std::vector<Case> cases = {
        {issue("/home/user/Library/Logs/tool", EPERM, Operation::enumerate),
         "Система отказала в доступе к объекту очистки: /home/user/Library/Logs/tool. Проверьте права "
         "объекта и повторите проверку. Код ошибки: 1."},
        {issue("/home/user/Library/Logs/tool", EACCES, Operation::openForMetadata),
         "Система отказала в доступе к объекту очистки: /home/user/Library/Logs/tool. Проверьте права "
         "объекта и повторите проверку. Код ошибки: 13."},
        {issue("/home/user/.cache/gone", ENOENT),
         "Не удалось проверить объект очистки: /home/user/.cache/gone. Ошибка файловой системы (2): нет "
         "такого файла или папки. Проверьте доступность объекта и повторите проверку."},
        // The path is shown decoded, and a name that is not UTF-8 readably.
        {issue("/home/user/Кэш с пробелом", EACCES),
         "Система отказала в доступе к объекту очистки: /home/user/Кэш с пробелом. Проверьте права "
         "объекта и повторите проверку. Код ошибки: 13."},
        {issue("/home/user/bad\xff", EACCES),
         "Система отказала в доступе к объекту очистки: /home/user/bad\uFFFD. Проверьте права объекта и "
         "повторите проверку. Код ошибки: 13."},
    };
    for (const Case& c : cases) {
        // The text shows the byte 0xff as U+FFFD, but the URL expected back is the issue's own, so
        // the replacement affects the text alone.
        EXPECT_EQ(check(CleanupAccessPreparation::blocked({c.issue})),
                  CleanupAccessAssessment::blocked(c.expected, {c.issue.url}))
            << c.issue.url.absoluteString();
    }

    // Two refusals of one place by different operations read the same.
    const std::vector<CleanupAccessIssue> both = {issue("/home/user/x", EACCES, Operation::metadata),
                                                  issue("/home/user/x", EACCES, Operation::enumerate)};
    const auto twice = check(CleanupAccessPreparation::blocked(both));
    const std::string line = "Система отказала в доступе к объекту очистки: /home/user/x. Проверьте права "
                             "объекта и повторите проверку. Код ошибки: 13.";
    // Nothing is merged: two issues give the line twice and the URL twice.
    EXPECT_EQ(twice, CleanupAccessAssessment::blocked(line + "\n" + line, urlsOf(both)));
}

TEST(MacCleanupAccessChecker, ReadyAndIncompletePreparations) {
    EXPECT_EQ(check(CleanupAccessPreparation::ready()), CleanupAccessAssessment::ready());
    // An incomplete preparation becomes a blocked assessment: a fixed prefix, then the preparer's
    // reason as it is. No URLs are expected, since no place was refused.
    EXPECT_EQ(check(CleanupAccessPreparation::incomplete(
                  "Подготовка доступа заняла слишком много времени. Сканирование не запущено.")),
              CleanupAccessAssessment::blocked("Подготовка доступа не завершена: Подготовка доступа заняла "
                                               "слишком много времени. Сканирование не запущено."));
    EXPECT_EQ(check(CleanupAccessPreparation::incomplete("Проверка отменена")),
              CleanupAccessAssessment::blocked("Подготовка доступа не завершена: Проверка отменена"));
}

TEST(MacCleanupAccessChecker, WithoutAPreparerNothingIsChecked) {
    MacCleanupAccessChecker checker;
    EXPECT_EQ(checker.checkAccess(std::stop_token{}),
              CleanupAccessAssessment::blocked(
                  "Служба очистки не поддерживает подготовку доступа. Проверка не начата."));
    // Cancellation is looked at first.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(checker.checkAccess(stop.get_token()),
              CleanupAccessAssessment::blocked("Проверка доступа отменена"));
}

TEST(MacCleanupAccessChecker, ACancelledCheckNeverReachesThePreparer) {
    auto preparer = std::make_shared<ScriptedPreparer>(CleanupAccessPreparation::ready());
    MacCleanupAccessChecker checker(preparer);
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(checker.checkAccess(stop.get_token()),
              CleanupAccessAssessment::blocked("Проверка доступа отменена"));
    EXPECT_EQ(preparer->calls + preparer->plainCalls, 0);
}

TEST(MacCleanupAccessChecker, ACancellationDuringThePreparationWinsOverItsAnswer) {
    // Ready, blocked and incomplete must all give way, so the token has to be looked at again
    // after the preparer returns; a look beforehand would still find no stop.
    for (const CleanupAccessPreparation& answer :
         {CleanupAccessPreparation::ready(), CleanupAccessPreparation::blocked(refusedPlaces(2)),
          CleanupAccessPreparation::incomplete("Проверка отменена")}) {
        auto preparer = std::make_shared<ScriptedPreparer>(answer);
        std::stop_source stop;
        preparer->during = [&](const CleanupScanProgressHandler&) {
            stop.request_stop();
        };
        MacCleanupAccessChecker checker(preparer);
        // The blocked answer holds two places, yet the expected assessment names none: the
        // preparer's result is dropped as a whole.
        EXPECT_EQ(checker.checkAccess(stop.get_token()),
                  CleanupAccessAssessment::blocked("Проверка доступа отменена"));
        EXPECT_EQ(preparer->calls, 1);
        EXPECT_TRUE(preparer->handedStop) << "the preparer can see the stop itself";
    }
}

TEST(MacCleanupAccessChecker, HandsTheCallersHandlerToThePreparerUnchanged) {
    auto preparer = std::make_shared<ScriptedPreparer>(CleanupAccessPreparation::ready());
    CleanupScanProgress sent{};
    sent.sequence = 7;
    // The hook stays set for both checks below, so the second one also calls whatever handler it
    // is handed.
    preparer->during = [&](const CleanupScanProgressHandler& progress) {
        progress(sent);
    };
    std::vector<std::int64_t> received;
    MacCleanupAccessChecker checker(preparer);
    EXPECT_EQ(
        checker.checkAccess([&](const CleanupScanProgress& value) { received.push_back(value.sequence); },
                            std::stop_token{}),
        CleanupAccessAssessment::ready());
    EXPECT_EQ(received, std::vector<std::int64_t>{7});

    // Without a handler the preparer still gets one to call, which ignores it.
    EXPECT_EQ(checker.checkAccess(std::stop_token{}), CleanupAccessAssessment::ready());
    // The hook has called progress(sent) again, this time on a handler that is not empty; an empty
    // one would have thrown std::bad_function_call.
    EXPECT_TRUE(preparer->handedHandler);
    EXPECT_EQ(preparer->calls, 2);
    EXPECT_EQ(preparer->plainCalls, 0);
    EXPECT_EQ(received.size(), 1u);

    // A copy shares the preparer.
    const MacCleanupAccessChecker copy = checker;
    EXPECT_EQ(copy.preparer(), checker.preparer());
}

TEST(MacCleanupAccessChecker, TheDefaultProgressFormNeverCallsTheHandler) {
    // Overrides the plain form alone. Declaring it hides the inherited overloads of that name, and
    // the using-declaration brings the progress form back, so that the call below reaches the
    // base's default.
    class PlainChecker final : public CleanupAccessChecking {
    public:
        using CleanupAccessChecking::checkAccess;
        CleanupAccessAssessment checkAccess(std::stop_token) override {
            ++calls;
            return CleanupAccessAssessment::ready();
        }
        int calls = 0;
    };
    PlainChecker checker;
    int handled = 0;
    // The default form runs the plain check once and returns its result; the handler is accepted
    // but not called.
    EXPECT_EQ(checker.checkAccess([&](const CleanupScanProgress&) { ++handled; }, std::stop_token{}),
              CleanupAccessAssessment::ready());
    EXPECT_EQ(checker.calls, 1);
    EXPECT_EQ(handled, 0);
}

TEST(CleanupAccessAssessment, EqualByCaseAndReason) {
    EXPECT_EQ(CleanupAccessAssessment::ready(), CleanupAccessAssessment::ready());
    EXPECT_EQ(CleanupAccessAssessment::blocked("a"), CleanupAccessAssessment::blocked("a"));
    EXPECT_NE(CleanupAccessAssessment::blocked("a"), CleanupAccessAssessment::blocked("b"));
    // An empty reason is still blocked: the case takes part in the comparison, not just the text.
    EXPECT_NE(CleanupAccessAssessment::blocked(""), CleanupAccessAssessment::ready());
}

} // namespace
} // namespace sorvel::mac_cleanup_access_checker_test
