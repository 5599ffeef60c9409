/*
 * Decides whether a startup item can be switched and words its state, the effect of a change and
 * the outcome of the last one. canControl looks at the item alone, while actionNote takes the
 * availability of the launch tool as a separate flag, so a caller has to combine the two. The
 * outcome title reuses stateText, which keeps a confirmed change and the state line in the same
 * words.
 */
#include <utility>

#include <app/presentation/system/StartupControlPresentation.hpp>

namespace sorvel::StartupControlPresentation {

// All three conditions must hold: a direct item without a revision, or one whose state is unknown,
// is refused.
bool canControl(const SystemItem& item) {
    const StartupControlSnapshot& control = item.startupControl;
    return control.capability == StartupControlCapability::direct && control.revision.has_value() &&
           control.state != StartupAutostartState::unknown;
}

std::string_view stateText(StartupAutostartState state) {
    switch (state) {
    case StartupAutostartState::enabled:
        return "Автозапуск включён";
    case StartupAutostartState::disabled:
        return "Автозапуск отключён";
    case StartupAutostartState::unknown:
        return "Состояние автозапуска неизвестно";
    }
    std::unreachable();
}

// An unavailable switch returns first, so neither the state nor the capability affects that note.
std::string actionNote(const StartupControlSnapshot& snapshot, bool switchAvailable) {
    if (!switchAvailable) {
        return std::string(texts::switchUnavailable);
    }
    std::string note;
    switch (snapshot.state) {
    case StartupAutostartState::enabled:
        note = "Отключение запретит будущие автоматические запуски. Работающий процесс продолжит работу.";
        break;
    case StartupAutostartState::disabled:
        note = "Включение разрешает последующие запуски и не запускает компонент сейчас.";
        break;
    case StartupAutostartState::unknown:
        note = "Сначала подтвердите состояние повторной проверкой.";
        break;
    }
    // Added after any state sentence, the unknown one included; the leading newline puts it on its
    // own line.
    if (snapshot.capability == StartupControlCapability::direct) {
        note += "\nСистемное разрешение не изменится.";
    }
    return note;
}

// Only a confirmed change is titled by the state in its snapshot: confirmed with disabled gives
// "Автозапуск отключён". The other two outcomes ignore the snapshot.
std::string_view resultTitle(const StartupControlResult& result) {
    switch (result.verification) {
    case StartupChangeVerification::confirmed:
        return stateText(result.snapshot.state);
    case StartupChangeVerification::notConfirmed:
        return "Состояние подтвердить не удалось";
    case StartupChangeVerification::rejected:
        return "Изменение не выполнено";
    }
    std::unreachable();
}

// Both values of each pair are equal, so the colour is the same whichever one is used.
ColorPair resultColor(StartupChangeVerification verification) {
    switch (verification) {
    case StartupChangeVerification::confirmed:
        return {0xA9E8C3, 0xA9E8C3};
    case StartupChangeVerification::notConfirmed:
        return {0xF9D89D, 0xF9D89D};
    case StartupChangeVerification::rejected:
        return {0xFFBDB7, 0xFFBDB7};
    }
    std::unreachable();
}

// An unknown state also gets the enabling title, though canControl refuses such an item.
std::string_view switchTitle(StartupAutostartState state) {
    return state == StartupAutostartState::enabled ? "Отключить автозапуск" : "Включить автозапуск";
}

bool switchNeedsConfirmation(StartupAutostartState state) {
    return state == StartupAutostartState::enabled;
}

std::string labelLine(const SystemItem& item) {
    return "Label: " + item.name;
}

} // namespace sorvel::StartupControlPresentation
