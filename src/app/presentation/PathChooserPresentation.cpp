/*
 * Words the chooser's count and its check box label, and allows adding from one chosen entry up.
 */
#include <app/presentation/PathChooserPresentation.hpp>

namespace sorvel::PathChooserPresentation {

std::string chosenCountText(std::size_t count) {
    return "Выбрано: " + std::to_string(count);
}

bool canAdd(std::size_t count) {
    return count > 0;
}

std::string tickLabel(std::string_view name) {
    return "Отметить " + std::string(name);
}

} // namespace sorvel::PathChooserPresentation
