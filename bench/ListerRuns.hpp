#pragma once

// What one run of the open-file lister (lsof) is, told by its arguments as the
// activity service passes them: the probe of what the lister may read ("-h"), a
// listing of the whole machine ("+w …" without a process selection, or with the one
// "-p ^PID" that leaves out only this program's own process), or a listing of the
// processes it names ("+w … -p PID").

#include <algorithm>
#include <string>
#include <vector>

namespace sorvel::bench {

enum class ListerRun { probe, fullListing, processListing, other };

inline ListerRun listerRunOf(const std::vector<std::string>& arguments) {
    if (arguments == std::vector<std::string>{"-h"}) {
        return ListerRun::probe;
    }
    if (arguments.empty() || arguments.front() != "+w") {
        return ListerRun::other;
    }
    const auto selection = std::ranges::find(arguments, "-p");
    if (selection == arguments.end()) {
        return ListerRun::fullListing;
    }
    if (selection + 1 == arguments.end()) {
        return ListerRun::other;
    }
    return (selection + 1)->starts_with('^') ? ListerRun::fullListing : ListerRun::processListing;
}

} // namespace sorvel::bench
