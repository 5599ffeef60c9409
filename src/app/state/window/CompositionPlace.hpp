#pragma once

// The one account every long-lived service of the application is built for: its
// home, its user id and its base folders. The program takes the logged-in user's;
// a test gives a temporary home, so that no service reaches past it to the account
// database's home (which, for a test run as root, is root's own).

#include <cstdint>

#include <core/model/URL.hpp>
#include <core/policy/ScanConfiguration.hpp>
#include <core/policy/SorvelPlaces.hpp>
#include <core/policy/UserScanConfiguration.hpp>
#include <platform/BaseFolders.hpp>

namespace sorvel {

struct CompositionPlace {
    URL home;
    std::uint32_t uid = 0;
    platform::BaseFolders folders;

    // currentHomeFolder(), getuid() and the base folders of that home from the
    // process environment.
    static CompositionPlace current();
    // A home with the XDG defaults below it (.cache, .local/share, .config).
    static CompositionPlace forHome(const URL& home, std::uint32_t uid);

    SorvelPlaces places() const { return sorvelPlaces(home, folders); }
    ScanConfiguration scanConfiguration() const { return scanConfigurationForUser(home, folders); }
};

} // namespace sorvel
