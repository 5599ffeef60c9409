/*
 * Holds the rules and texts for switching a component's autostart and for listing system
 * components. One builder makes a launch agent whose autostart state, capability, revision and
 * system permission a test can vary. Autostart and system permission are separate facts: the first
 * decides whether and how the switch is offered, and the badge shows one or the other depending on
 * the tab. The details pane and the notices are checked against whole strings, including the
 * variants for a system without the launch tool.
 */
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <app/presentation/system/StartupControlPresentation.hpp>
#include <app/presentation/system/SystemItemPresentation.hpp>

namespace sorvel {
namespace {

using State = StartupAutostartState;
using Capability = StartupControlCapability;
using StartupControlPresentation::actionNote;
using StartupControlPresentation::canControl;

// The path serves both as the item's first argument and as its URL, and the owner is filled in
// with a name and an identifier. The permission status defaults to unknown, so tests of the switch
// need not mention it.
SystemItem startupItem(State state, Capability capability, std::optional<std::string> revision,
                       SystemItemStatus status = SystemItemStatus::unknown) {
    return SystemItem::make("/home/me/Library/LaunchAgents/com.example.agent.plist",
                            URL::fileURL("/home/me/Library/LaunchAgents/com.example.agent.plist"),
                            "com.example.agent", SystemItemKind::launchAgent, "Example", "com.example",
                            status, std::nullopt,
                            StartupControlSnapshot{state, capability, std::nullopt, revision});
}

TEST(StartupControlPresentation, CanControlOnlyDirectItemsWithARevisionAndAKnownState) {
    struct Case {
        State state;
        Capability capability;
        std::optional<std::string> revision;
        bool expected;
    };
    // Control needs all three at once: direct capability, a revision and a known state. Rows three
    // to five each break exactly one of them, which shows that none can make up for another; the
    // last breaks two.
    const Case cases[] = {
        {State::enabled, Capability::direct, "r1", true},
        {State::disabled, Capability::direct, "r1", true},
        {State::unknown, Capability::direct, "r1", false},
        {State::enabled, Capability::direct, std::nullopt, false},
        {State::enabled, Capability::systemSettings, "r1", false},
        {State::disabled, Capability::systemSettings, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canControl(startupItem(c.state, c.capability, c.revision)), c.expected)
            << rawValue(c.state) << " " << rawValue(c.capability) << " " << c.revision.value_or("none");
    }
}

TEST(StartupControlPresentation, ActionNoteForEachStateAndCapability) {
    struct Case {
        State state;
        Capability capability;
        const char* expected;
    };
    // The note has two independent parts. The state picks the first sentence, and direct
    // capability adds a second line saying that the system permission stays as it is.
    const Case cases[] = {
        {State::enabled, Capability::direct,
         "Отключение запретит будущие автоматические запуски. Работающий процесс продолжит работу.\n"
         "Системное разрешение не изменится."},
        {State::enabled, Capability::systemSettings,
         "Отключение запретит будущие автоматические запуски. Работающий процесс продолжит работу."},
        {State::disabled, Capability::direct,
         "Включение разрешает последующие запуски и не запускает компонент сейчас.\n"
         "Системное разрешение не изменится."},
        {State::disabled, Capability::systemSettings,
         "Включение разрешает последующие запуски и не запускает компонент сейчас."},
        {State::unknown, Capability::direct,
         "Сначала подтвердите состояние повторной проверкой.\nСистемное разрешение не изменится."},
        {State::unknown, Capability::systemSettings, "Сначала подтвердите состояние повторной проверкой."},
    };
    for (const Case& c : cases) {
        const StartupControlSnapshot snapshot{c.state, c.capability, std::nullopt, "r1"};
        // Leaving out the second argument has to mean that the launch tool is there, as the
        // state's own note is expected.
        EXPECT_EQ(actionNote(snapshot), c.expected) << rawValue(c.state) << " " << rawValue(c.capability);
        // Without the launch tool nothing is switched, whatever the snapshot says.
        EXPECT_EQ(
            actionNote(snapshot, false),
            "В этой системе Sorvel не переключает автозапуск: службы запуска этих компонентов здесь нет.");
    }
}

TEST(StartupControlPresentation, ResultsSwitchAndConfirmation) {
    using StartupControlPresentation::resultColor;
    using StartupControlPresentation::resultTitle;
    using Verification = StartupChangeVerification;
    // The same enabled snapshot is used with each verification, so the titles show that the state
    // is named only once confirmed; otherwise the title speaks of the failed confirmation or the
    // rejected change. The result's message does not enter the title.
    const StartupControlSnapshot enabled{State::enabled, Capability::direct, std::nullopt, "r1"};
    EXPECT_EQ(resultTitle({enabled, Verification::confirmed, "Готово"}), "Автозапуск включён");
    EXPECT_EQ(
        resultTitle({{State::disabled, Capability::direct, std::nullopt, "r1"}, Verification::confirmed, ""}),
        "Автозапуск отключён");
    EXPECT_EQ(resultTitle({enabled, Verification::notConfirmed, ""}), "Состояние подтвердить не удалось");
    EXPECT_EQ(resultTitle({enabled, Verification::rejected, ""}), "Изменение не выполнено");
    // Both halves of each pair are equal, unlike the badge colours further down.
    EXPECT_EQ(resultColor(Verification::confirmed), (ColorPair{0xA9E8C3, 0xA9E8C3}));
    EXPECT_EQ(resultColor(Verification::notConfirmed), (ColorPair{0xF9D89D, 0xF9D89D}));
    EXPECT_EQ(resultColor(Verification::rejected), (ColorPair{0xFFBDB7, 0xFFBDB7}));

    EXPECT_EQ(StartupControlPresentation::stateText(State::unknown), "Состояние автозапуска неизвестно");
    // The title names what the switch will do, so it is the opposite of the current state.
    EXPECT_EQ(StartupControlPresentation::switchTitle(State::enabled), "Отключить автозапуск");
    EXPECT_EQ(StartupControlPresentation::switchTitle(State::disabled), "Включить автозапуск");
    // Asked with the current state: turning off an enabled item needs a confirmation, turning on a
    // disabled one does not.
    EXPECT_TRUE(StartupControlPresentation::switchNeedsConfirmation(State::enabled));
    EXPECT_FALSE(StartupControlPresentation::switchNeedsConfirmation(State::disabled));
    // The line shows the component's label, not its path or its owner's name.
    EXPECT_EQ(StartupControlPresentation::labelLine(startupItem(State::enabled, Capability::direct, "r")),
              "Label: com.example.agent");
}

TEST(SystemItemPresentation, KindTitles) {
    const std::pair<SystemItemKind, const char*> cases[] = {
        {SystemItemKind::loginItem, "Объект входа"},
        {SystemItemKind::launchAgent, "Фоновый компонент пользователя"},
        {SystemItemKind::launchDaemon, "Системный фоновый компонент"},
        {SystemItemKind::appExtension, "Расширение приложения"},
        {SystemItemKind::systemExtension, "Системное расширение"},
    };
    for (const auto& [kind, expected] : cases) {
        // The raw value names the failing kind, since the loop would otherwise not tell which one
        // it was.
        EXPECT_EQ(kindTitle(kind), expected) << rawValue(kind);
    }
}

TEST(SystemItemPresentation, BadgeFollowsAutostartOnTheStartupTabAndPermissionElsewhere) {
    // Each badge has two pairs, and the tests compare them as one value, so a change in any of the
    // four numbers shows up.
    const BadgeColors green{{0x1C6B46, 0x9CD6B4}, {0xEAF5EE, 0x293E34}};
    const BadgeColors amber{{0x885D12, 0xF0C47B}, {0xFFF4DF, 0x433A29}};
    const BadgeColors grey{{0x4B607E, 0xBDCBDD}, {0xE8F0FB, 0x0C1725}};
    struct Case {
        State state;
        SystemItemStatus status;
        bool startup;
        const char* text;
        BadgeColors colors;
    };
    // State and status disagree in most rows, so reading the wrong one is noticed. Rows three and
    // four use the same item, and only the tab differs: the startup tab reports the unknown
    // autostart in grey, elsewhere the missing permission is shown in amber. Unknown and switched
    // off share the grey.
    const Case cases[] = {
        {State::enabled, SystemItemStatus::requiresApproval, true, "Автозапуск включён", green},
        {State::disabled, SystemItemStatus::enabled, true, "Автозапуск отключён", grey},
        {State::unknown, SystemItemStatus::requiresApproval, true, "Состояние автозапуска неизвестно", grey},
        {State::unknown, SystemItemStatus::requiresApproval, false, "Нужно разрешение", amber},
        {State::enabled, SystemItemStatus::enabled, false, "Включено", green},
        {State::enabled, SystemItemStatus::disabled, false, "Выключено", grey},
        {State::enabled, SystemItemStatus::unknown, false, "Статус неизвестен", grey},
    };
    for (const Case& c : cases) {
        const SystemItem shown = startupItem(c.state, Capability::direct, "r", c.status);
        EXPECT_EQ(statusText(shown, c.startup), c.text) << c.text;
        EXPECT_EQ(badgeColors(shown, c.startup), c.colors) << c.text;
    }
}

TEST(SystemItemPresentation, FactsOfTheDetailsPane) {
    // The base for the variants below, each of which copies it and changes only the owner's data.
    SystemItem owned =
        startupItem(State::enabled, Capability::direct, "r", SystemItemStatus::requiresApproval);
    // Spaces and Cyrillic letters in the path must appear as typed, not percent-encoded.
    owned.url = URL::fileURL("/home/me/Папка с пробелами/agent.plist");
    // The order of the facts is part of the expectation, and only the location carries the extra
    // true.
    EXPECT_EQ(componentFacts(owned),
              (std::vector<ComponentFact>{{"Приложение", "Example"},
                                          {"Идентификатор приложения", "com.example"},
                                          {"Тип", "Фоновый компонент пользователя"},
                                          {"Системное разрешение", "Нужно разрешение"},
                                          {"Расположение", "/home/me/Папка с пробелами/agent.plist", true}}));

    SystemItem evidenced = owned;
    // Evidence of ownership adds a fact at position 1, right after the application, and moves the
    // later ones down by one, from five to six.
    evidenced.ownerEvidence = SystemItemOwnerEvidence::bundledHelperName;
    const std::vector<ComponentFact> six = componentFacts(evidenced);
    // Stops the test here if the count is wrong, so that the access by position below cannot run
    // past the end.
    ASSERT_EQ(six.size(), 6u);
    EXPECT_EQ(six[1], (ComponentFact{"Связь с приложением", "По компоненту в пакете приложения"}));

    SystemItem nameOnly = owned;
    // An identifier of blanks counts as none, so the pane says it is not determined instead of
    // showing an empty value.
    nameOnly.ownerBundleIdentifier = " ";
    EXPECT_EQ(componentFacts(nameOnly)[0].value, "Example");
    EXPECT_EQ(componentFacts(nameOnly)[1].value, "Не определён");

    SystemItem identifierOnly = owned;
    // Without a name the identifier stands in for the application, so both facts show com.example.
    identifierOnly.ownerName.reset();
    EXPECT_EQ(componentFacts(identifierOnly)[0].value, "com.example");
    EXPECT_EQ(componentFacts(identifierOnly)[1].value, "com.example");

    SystemItem unowned = owned;
    // With neither name nor identifier there is nothing to stand in, and the two facts get
    // different texts: not found among the installed ones, and not determined.
    unowned.ownerName.reset();
    unowned.ownerBundleIdentifier.reset();
    EXPECT_EQ(componentFacts(unowned)[0].value, "Не найдено среди установленных");
    EXPECT_EQ(componentFacts(unowned)[1].value, "Не определён");
}

TEST(SystemItemPresentation, BrowserTextsWithAndWithoutTheLaunchTool) {
    // The first flag chooses between startup items and extensions, the second says whether the
    // launch tool is there. For startup items, the notice and the footer promise control only when
    // the tool is present.
    EXPECT_EQ(
        browserNotice(true, false),
        "Это инвентаризация доступных мест, а не полный реестр системы. В этой системе Sorvel автозапуск не "
        "переключает. Наличие файла не означает, что процесс работает.");
    EXPECT_EQ(browserNotice(true, true),
              "Это инвентаризация доступных мест, а не полный реестр системы. Sorvel управляет только "
              "проверенными LaunchAgent текущего пользователя. Автозапуск и системное разрешение показаны "
              "отдельно; наличие файла не означает, что процесс работает.");
    EXPECT_EQ(browserNotice(false, true),
              "Это инвентаризация доступных элементов, а не полный реестр системы. "
              "Управлять расширениями в этой системе нельзя.");
    EXPECT_EQ(browserFooter(true, false), "Только просмотр: автозапуск здесь не переключается");
    EXPECT_EQ(browserFooter(true, true), "Изменения действуют для текущего пользователя");
    EXPECT_EQ(browserFooter(false, false), "Управление расширениями здесь недоступно");
    EXPECT_EQ(componentNote(true), "Наличие компонента на диске не означает, что он активен. Системное "
                                   "разрешение и автозапуск — отдельные состояния.");
    EXPECT_EQ(componentNote(false), "Наличие компонента на диске не означает, что он активен. Разрешениями и "
                                    "запуском управляет система.");
    // While the check is running the number is withheld, so the 7 passed in both calls appears
    // only in the second.
    EXPECT_EQ(componentCount(true, 7), "Проверка…");
    EXPECT_EQ(componentCount(false, 7), "Компонентов: 7");
}

} // namespace
} // namespace sorvel
