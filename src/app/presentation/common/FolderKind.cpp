/*
 * Picks the folder chooser's title by kind; a value outside the listed kinds gets the neutral
 * title after the switch.
 */
#include <app/presentation/common/FolderKind.hpp>

namespace sorvel {

std::string_view folderChooserTitle(FolderKind kind) {
    switch (kind) {
    case FolderKind::project:
        return "Выберите папку проекта";
    case FolderKind::installers:
        return "Выберите папку с установщиками";
    case FolderKind::disk:
        return "Выберите папку для анализа";
    case FolderKind::application:
        return "Выберите папку приложения";
    }
    return "Выберите папку";
}

} // namespace sorvel
