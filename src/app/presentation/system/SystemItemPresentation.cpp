/*
 * Turns a component's kind, permission status and autostart state into the words and badge colours
 * of the components browser, and builds the fact list of its details pane. The functions keep no
 * state of their own. The `startup` flag picks one of two readings of the same item: statusText()
 * and badgeColors() branch on it alike, so a badge's words and its colours describe the same
 * state. componentFacts() takes no such flag and reports the permission status on either tab.
 */
#include <utility>

#include <app/presentation/common/SearchText.hpp>
#include <app/presentation/system/StartupControlPresentation.hpp>
#include <app/presentation/system/SystemComponentsPresentation.hpp>
#include <app/presentation/system/SystemItemPresentation.hpp>

namespace sorvel {

namespace {

// Each constant gives the text pair first and the background pair second, in the field order of
// BadgeColors.
constexpr BadgeColors green{{0x1C6B46, 0x9CD6B4}, {0xEAF5EE, 0x293E34}};
constexpr BadgeColors amber{{0x885D12, 0xF0C47B}, {0xFFF4DF, 0x433A29}};
constexpr BadgeColors grey{{0x4B607E, 0xBDCBDD}, {0xE8F0FB, 0x0C1725}};

} // namespace

std::string_view kindTitle(SystemItemKind kind) {
    switch (kind) {
    case SystemItemKind::loginItem:
        return "Объект входа";
    case SystemItemKind::launchAgent:
        return "Фоновый компонент пользователя";
    case SystemItemKind::launchDaemon:
        return "Системный фоновый компонент";
    case SystemItemKind::appExtension:
        return "Расширение приложения";
    case SystemItemKind::systemExtension:
        return "Системное расширение";
    }
    // Each enumerator returns above, and without a default case the compiler can warn when a new
    // one has no text. Reaching this point is undefined behaviour, so a kind must hold a declared
    // enumerator.
    std::unreachable();
}

std::string_view permissionText(SystemItemStatus status) {
    switch (status) {
    case SystemItemStatus::enabled:
        return "Включено";
    case SystemItemStatus::disabled:
        return "Выключено";
    case SystemItemStatus::requiresApproval:
        return "Нужно разрешение";
    case SystemItemStatus::unknown:
        return "Статус неизвестен";
    }
    std::unreachable();
}

std::string_view statusText(const SystemItem& item, bool startup) {
    return startup ? StartupControlPresentation::stateText(item.startupControl.state)
                   : permissionText(item.status);
}

// On the startup tab only the autostart state counts: an item that needs approval but has
// autostart enabled is green there and amber elsewhere. Every autostart state other than enabled
// is grey.
BadgeColors badgeColors(const SystemItem& item, bool startup) {
    if (startup) {
        return item.startupControl.state == StartupAutostartState::enabled ? green : grey;
    }
    switch (item.status) {
    case SystemItemStatus::enabled:
        return green;
    case SystemItemStatus::requiresApproval:
        return amber;
    case SystemItemStatus::disabled:
    case SystemItemStatus::unknown:
        return grey;
    }
    std::unreachable();
}

std::vector<ComponentFact> componentFacts(const SystemItem& item) {
    std::vector<ComponentFact> facts;
    facts.push_back(
        {"Приложение", SystemPresentation::ownerName(item).value_or("Не найдено среди установленных")});
    // Only the presence of the evidence matters here; without it the row is left out, so the
    // positions of the later facts shift by one.
    if (item.ownerEvidence) {
        facts.push_back({"Связь с приложением", "По компоненту в пакете приложения"});
    }
    // A stored identifier that is blank counts as absent, otherwise the row would show an empty
    // value. A usable one is shown exactly as stored.
    const bool identified = item.ownerBundleIdentifier && !isBlank(*item.ownerBundleIdentifier);
    facts.push_back({"Идентификатор приложения", identified ? *item.ownerBundleIdentifier : "Не определён"});
    facts.push_back({"Тип", std::string(kindTitle(item.kind))});
    facts.push_back({"Системное разрешение", std::string(permissionText(item.status))});
    // The only fact flagged as a path, which gives it the monospaced font.
    facts.push_back({"Расположение", item.url.path(), true});
    return facts;
}

std::string_view componentNote(bool startup) {
    if (startup) {
        return "Наличие компонента на диске не означает, что он активен. Системное разрешение и автозапуск — "
               "отдельные состояния.";
    }
    return "Наличие компонента на диске не означает, что он активен. Разрешениями и запуском управляет "
           "система.";
}

std::string_view browserSubtitle(bool startup) {
    return startup ? "Автозапуск текущего пользователя и найденные компоненты."
                   : "Расширения внутри найденных приложений.";
}

std::string_view browserNotice(bool startup, bool switchAvailable) {
    if (!startup) {
        return "Это инвентаризация доступных элементов, а не полный реестр системы. Управлять расширениями в "
               "этой системе нельзя.";
    }
    // From here on the startup tab is shown, so the flag only decides whether the text may speak
    // of switching autostart.
    if (!switchAvailable) {
        return "Это инвентаризация доступных мест, а не полный реестр системы. В этой системе Sorvel "
               "автозапуск не переключает. Наличие файла не означает, что процесс работает.";
    }
    return "Это инвентаризация доступных мест, а не полный реестр системы. Sorvel управляет только "
           "проверенными LaunchAgent текущего пользователя. Автозапуск и системное разрешение показаны "
           "отдельно; наличие файла не означает, что процесс работает.";
}

std::string_view browserFooter(bool startup, bool switchAvailable) {
    if (!startup) {
        return "Управление расширениями здесь недоступно";
    }
    return switchAvailable ? "Изменения действуют для текущего пользователя"
                           : "Только просмотр: автозапуск здесь не переключается";
}

std::string componentCount(bool loading, std::size_t listed) {
    // While loading, `listed` is ignored, so a partial or outdated number is not shown.
    return loading ? std::string("Проверка…") : "Компонентов: " + std::to_string(listed);
}

} // namespace sorvel
