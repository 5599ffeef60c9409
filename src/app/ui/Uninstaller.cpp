/*
 * Turns the plain numbers QML passes for modules and sort orders into presentation cases, and
 * those into titles or menu entries; a number outside the cases gives an empty string or an empty
 * list.
 */
#include <app/presentation/uninstaller/UninstallerPresentation.hpp>
#include <app/ui/QtText.hpp>
#include <app/ui/Uninstaller.hpp>

namespace sorvel {

// Numbers are matched by value, so a case added before the last one in only one of the two
// enumerations stops the build here.
static_assert(static_cast<int>(Uninstaller::Module::history) == static_cast<int>(sorvel::Module::history));
static_assert(static_cast<int>(Uninstaller::SortOrder::added) == static_cast<int>(sorvel::SortOrder::added));

namespace {

template <class E>
std::optional<E> caseOf(int value) {
    if (value < 0 || static_cast<std::size_t>(value) >= EnumCases<E>::all.size()) {
        return std::nullopt;
    }
    // The number serves as an index: 2 gives the third entry, so the list must follow the values
    // from 0.
    return EnumCases<E>::all[static_cast<std::size_t>(value)];
}

} // namespace

QString Uninstaller::moduleTitle(int module) const {
    const auto found = caseOf<sorvel::Module>(module);
    return found ? qText(rawValue(*found)) : QString();
}

QString Uninstaller::sortTitle(int sort) const {
    const auto found = caseOf<sorvel::SortOrder>(sort);
    return found ? qText(rawValue(*found)) : QString();
}

QVariantList Uninstaller::sortOptions(int module) const {
    QVariantList options;
    if (const auto found = caseOf<sorvel::Module>(module)) {
        for (const sorvel::SortOrder order : sorvel::sortOptions(*found)) {
            options << static_cast<int>(order);
        }
    }
    return options;
}

} // namespace sorvel
