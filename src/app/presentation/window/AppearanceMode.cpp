/*
 * Maps the appearance mode to its stored value, its texts and its effect. A stored text becomes a
 * mode through storedAppearanceMode(), and that mode then decides the forced appearance and
 * whether the scheme is dark.
 */
#include <utility>

#include <app/presentation/window/AppearanceMode.hpp>

namespace sorvel {

std::string_view rawValue(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::system:
        return "system";
    case AppearanceMode::light:
        return "light";
    case AppearanceMode::dark:
        return "dark";
    }
    // Reaching this is undefined behaviour, so a new mode needs its own case in each switch of
    // this file that ends this way.
    std::unreachable();
}

std::string_view title(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::system:
        return "Как в системе";
    case AppearanceMode::light:
        return "Светлая";
    case AppearanceMode::dark:
        return "Тёмная";
    }
    std::unreachable();
}

std::string_view shortTitle(AppearanceMode mode) {
    return mode == AppearanceMode::system ? std::string_view("Авто") : title(mode);
}

std::string_view optionsDescription(AppearanceMode mode) {
    return mode == AppearanceMode::system ? "Меняется вместе с системой"
                                          : "Выбранная тема включена постоянно";
}

AppearanceMode storedAppearanceMode(std::optional<std::string_view> stored) {
    // The result of fromRawValue() is dereferenced without a check, so these two literals must
    // stay equal to what rawValue() returns for light and dark. A stored "system" needs no lookup:
    // it falls through to the last return.
    if (stored && (*stored == "light" || *stored == "dark")) {
        return *fromRawValue<AppearanceMode>(*stored);
    }
    return AppearanceMode::system;
}

std::optional<Appearance> appliedAppearance(AppearanceMode mode) {
    switch (mode) {
    case AppearanceMode::system:
        return std::nullopt;
    case AppearanceMode::light:
        return Appearance::light;
    case AppearanceMode::dark:
        return Appearance::dark;
    }
    std::unreachable();
}

// The desktop's state counts for the system mode alone: light with a dark desktop still gives
// false.
bool schemeIsDark(AppearanceMode mode, bool systemIsDark) {
    switch (mode) {
    case AppearanceMode::system:
        return systemIsDark;
    case AppearanceMode::light:
        return false;
    case AppearanceMode::dark:
        return true;
    }
    std::unreachable();
}

} // namespace sorvel
