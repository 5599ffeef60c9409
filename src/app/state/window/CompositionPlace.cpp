/*
 * Describes the account either from the running process or from a given home.
 */
#include <unistd.h>

#include <app/state/window/CompositionPlace.hpp>

namespace sorvel {

CompositionPlace CompositionPlace::current() {
    const URL home = currentHomeFolder();
    return {home, static_cast<std::uint32_t>(::getuid()),
            platform::baseFolders(home.path(), platform::processEnvironment())};
}

CompositionPlace CompositionPlace::forHome(const URL& home, std::uint32_t uid) {
    const URL folder = URL::fileURL(home.path(), true);
    // Answers every variable lookup with nothing, so the process environment cannot move the
    // folders out of the given home.
    return {folder, uid, platform::baseFolders(folder.path(), [](const std::string&) {
                return std::optional<std::string>();
            })};
}

} // namespace sorvel
