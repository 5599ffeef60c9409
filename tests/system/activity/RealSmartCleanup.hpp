#pragma once

// One smart cleanup of a test's home over the real open-file check (lsof, leases, the
// machine's processes), run by whichever user calls it: the tests that become an
// ordinary user judge what it deleted and what it kept.

#include <memory>
#include <string>
#include <vector>

#include <core/service/CleanupServiceScanSupport.hpp>
#include <system/ActivityFakes.hpp>
#include <system/PatientActivity.hpp>

namespace sorvel::test {

inline CleanupStreamingResult realSmartCleanup(const std::string& home) {
    // However busy the machine: the programs get the time they need (PatientActivity.hpp).
    const auto activity = patientActivityService(std::make_shared<FixedApplications>());
    CleanupService service(catalogConfiguration(home), activity, [] { return std::vector<ExclusionRule>{}; },
                           {}, stillClock(), {}, {});
    return service.runSmartCleanup(UUID::random(), {}, [](const CleanupStreamingProgress&) {}, {});
}

} // namespace sorvel::test
