#pragma once

// The rules of the one-click cleanup screen: the states of a run, which page and
// footer the screen shows, the heading, the block of the current state, the result
// section, the command bar, the detail page the user opened and how changes of the
// run move it, and the page of the file-access check.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <core/model/RawValue.hpp>
#include <core/model/UUID.hpp>
#include <core/progress/CleanupStreamingModels.hpp>

namespace sorvel {

enum class SmartCleanupState { ready, preparingAccess, running, stopping, completed, stopped, failed };
template <>
struct EnumCases<SmartCleanupState> {
    static constexpr std::array all{SmartCleanupState::ready,     SmartCleanupState::preparingAccess,
                                    SmartCleanupState::running,   SmartCleanupState::stopping,
                                    SmartCleanupState::completed, SmartCleanupState::stopped,
                                    SmartCleanupState::failed};
};
std::string_view rawValue(SmartCleanupState state);

// Busy while the access is prepared, the run runs or stops.
bool isBusy(SmartCleanupState state);

// A completed run that neither removed nor failed on anything. `progress` is the live
// snapshot, else the result's; none when there is neither.
bool completedWithoutRemoval(SmartCleanupState state, const CleanupStreamingProgress* progress);

std::string_view smartCleanupTitle(SmartCleanupState state, bool withoutRemoval);
std::string_view smartCleanupSubtitle(SmartCleanupState state, bool withoutRemoval);

// The page the user opened: the main page, the items left for their choice, the
// full report.
enum class SmartCleanupDetail { summary, manual, report };
template <>
struct EnumCases<SmartCleanupDetail> {
    static constexpr std::array all{SmartCleanupDetail::summary, SmartCleanupDetail::manual,
                                    SmartCleanupDetail::report};
};
std::string_view rawValue(SmartCleanupDetail detail);

// The detail page with its moves. The screen tells every published value it sees;
// only a change moves the page, never the first value.
class SmartCleanupDetailState {
public:
    SmartCleanupDetail detail() const noexcept { return m_detail; }

    // "К результату очистки".
    void showSummary() noexcept { m_detail = SmartCleanupDetail::summary; }
    // "Посмотреть объекты" of the choice card on the main page.
    void showManual() noexcept;
    // The footer's "Отчёт", on the main page or the report.
    void showReport() noexcept;

    // A run that is started again, or back at the start, returns to the main page.
    void observeState(SmartCleanupState state) noexcept;
    // The report of the items left for the user's choice went away: its page closes.
    // A report replaced by another leaves the page open.
    void observeReport(const std::optional<UUID>& reportID) noexcept;

private:
    SmartCleanupDetail m_detail = SmartCleanupDetail::summary;
    std::optional<SmartCleanupState> m_state;
    bool m_reportSeen = false;
    std::optional<UUID> m_reportID;
};

// What fills the screen under the file-access strip.
enum class SmartCleanupPage { accessCheck, summary, manual, report };
enum class SmartCleanupFooterKind { none, cleanupFooter, smartFooter };

struct SmartCleanupLayout {
    SmartCleanupPage page = SmartCleanupPage::summary;
    bool backButton = false; // "К результату очистки"
    SmartCleanupFooterKind footer = SmartCleanupFooterKind::smartFooter;

    bool operator==(const SmartCleanupLayout&) const = default;
};
// A detail page whose data is missing shows the main page, under the back button.
SmartCleanupLayout smartCleanupLayout(SmartCleanupState state, SmartCleanupDetail detail, bool hasReport,
                                      bool hasResult);

// The block of the current state on the main page.
enum class SmartCleanupBlock { ready, note, progress, result, nothing };
SmartCleanupBlock smartCleanupBlock(SmartCleanupState state, bool hasProgress, bool hasResult);
// The note shown when a run has no progress at all: the window's message, or the
// fixed text.
std::string smartCleanupNote(const std::optional<std::string>& message);
// The note under the result on deletions whose open-file check was limited; none for 0.
std::optional<std::string> limitedDeletionNote(std::size_t count);

// The command bar under the main page and the report.
struct SmartCleanupFooterInputs {
    SmartCleanupState state = SmartCleanupState::ready;
    bool hasResult = false;
    bool withoutRemoval = false;
    bool cleanupPreparing = false;
    bool cleanupRemoving = false;
};

struct SmartCleanupFooterFace {
    std::string_view title;
    std::string_view subtitle;
    bool busy = false;         // one stop button, else the report and start buttons
    std::string_view stopText; // while busy
    bool stopEnabled = false;
    bool reportButton = false;  // "Отчёт"
    std::string_view startText; // "Начать очистку" or "Новая очистка"
    bool startEnabled = false;

    bool operator==(const SmartCleanupFooterFace&) const = default;
};
SmartCleanupFooterFace smartCleanupFooterFace(const SmartCleanupFooterInputs& inputs);

// The page of the file-access check that runs before a cleanup starts.
struct SmartCleanupAccessInputs {
    bool checking = false;
    std::optional<std::string> currentPath{}; // of the running check
    std::optional<std::string> error{};       // the last refusal or failure
    bool hasRefusedPlaces = false;            // places the file manager can show
    std::optional<std::string> revealError{}; // the controller's
};

struct SmartCleanupAccessFace {
    std::string_view title;
    bool checkingCard = false; // smartTexts::checkingFolders and the path
    std::optional<std::string> checkingPath;
    std::optional<std::string> errorNote;
    bool settingsCard = false; // smartTexts::accessHint, the reveal button, the controller's error
    bool revealButton = false; // smartTexts::revealPlaces
    std::optional<std::string> revealError;
    bool retryButton = false; // "Проверить снова"

    bool operator==(const SmartCleanupAccessFace&) const = default;
};
SmartCleanupAccessFace smartCleanupAccessFace(const SmartCleanupAccessInputs& inputs);

namespace smartTexts {
inline constexpr std::string_view back = "К результату очистки";
inline constexpr std::string_view choiceTitle = "Требуют вашего выбора";
inline constexpr std::string_view choiceDetail =
    "Эти объекты не удалялись автоматически. Проверьте причины и выберите нужное.";
inline constexpr std::string_view choiceButton = "Посмотреть объекты";

inline constexpr std::string_view readyLabel = "ПРОВЕРКА + ОЧИСТКА";
inline constexpr std::string_view readyTitle = "Освободите место без лишних шагов";
inline constexpr std::string_view readyText =
    "Sorvel проверит пересоздаваемые кэши программ. Подходящие "
    "объекты начнут удаляться сразу — ждать окончания всей проверки "
    "не нужно.";
inline constexpr std::array<std::string_view, 3> readySteps{"① Подтверждение", "② Проверка доступа",
                                                            "③ Очистка и отчёт"};
struct ReadyCard {
    std::string_view title;
    std::string_view value;
    std::string_view detail;
};
inline constexpr std::array<ReadyCard, 2> readyCards{{
    {"Удаляется автоматически", "Пересоздаваемые кэши",
     "Только подходящие пересоздаваемые объекты после повторной проверки."},
    {"Остаётся под вашим контролем", "Ручной выбор",
     "Личные файлы, проекты и установщики требуют отдельного действия."},
}};
inline constexpr std::string_view readyNote = "Используемые, защищённые, изменившиеся и исключённые объекты "
                                              "пропускаются. Для некоторых пересоздаваемых кэшей проверка "
                                              "использования в системе может быть ограничена.";

inline constexpr std::string_view consentTitle = "Начать умную очистку?";
inline constexpr std::string_view consentText =
    "Подходящие пересоздаваемые кэши будут удаляться навсегда во время "
    "проверки. Они не попадут в Корзину; отменить выполненное "
    "удаление нельзя.";
inline constexpr std::string_view consentNote = "Проверяем пересоздаваемые кэши программ. Используемые, "
                                                "защищённые и исключённые объекты сохраняем. Объекты, "
                                                "требующие ручного выбора, не удаляем автоматически.";
inline constexpr std::string_view consentWarning = "Для некоторых точных пересоздаваемых кэшей система не "
                                                   "позволяет полностью проверить использование. Их удаление "
                                                   "может прервать работу программы. Такие удаления будут "
                                                   "отдельно отмечены в отчёте.";
inline constexpr std::string_view cancel = "Отмена";
inline constexpr std::string_view start = "Начать очистку";

inline constexpr std::string_view accessSubtitle = "Очистка ещё не началась";
inline constexpr std::string_view checkingFolders = "Проверяем папки очистки";
inline constexpr std::string_view accessHint =
    "Проверьте владельца и права папки. Полная инструкция доступна по ссылке «Доступ к файлам…».";
inline constexpr std::string_view revealPlaces = "Показать в файловом менеджере";
inline constexpr std::string_view accessNote =
    "Проверка доступа ничего не удаляет. Если доступ проверить не удалось, очистка не начнётся.";
inline constexpr std::string_view retry = "Проверить снова";
} // namespace smartTexts

} // namespace sorvel
