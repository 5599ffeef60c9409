// Times the measuring inventory walk and a metadata-only snapshot over one folder
// given on the command line, for comparison with `du -s -b` of the same tree, and the
// peak memory of this process:
//
//   TreeWalkBenchmark /path/to/tree [repetitions [snapshot]]
//
// With "snapshot" only the snapshot runs, so that bench/measure.sh can count its
// system calls alone.
//
// The folder's parent must be private to the current user (the snapshot's parent
// rule), and the tree must hold fewer objects than the default enumeration limit.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include <sys/resource.h>
#include <time.h>

#include <core/descriptor/CleanupDescriptor+Snapshot.hpp>
#include <core/descriptor/CleanupInventory.hpp>
#include <core/progress/CleanupConfiguration.hpp>
#include <core/progress/CleanupTraversalBudget.hpp>
#include <platform/OtherWriters.hpp>

namespace {

using namespace sorvel;

template <class Body>
double secondsOf(Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    body();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: " << argv[0] << " FOLDER [REPETITIONS]\n";
        return 2;
    }
    const URL folder = URL::fileURL(argv[1], true);
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const bool snapshotOnly = argc > 3 && std::string_view(argv[3]) == "snapshot";
    const CleanupConfiguration base = CleanupConfiguration::currentUser();
    const CleanupConfiguration configuration(
        base.homeURL(), base.libraryURL(), base.temporaryURL(), {}, 1'000'000, 64, base.cacheMinimumAge(),
        base.temporaryMinimumAge(), base.logMinimumAge(), base.denoDirectory());
    try {
        for (int run = 0; run < repetitions; ++run) {
            std::int64_t walked = 0;
            if (snapshotOnly) {
                std::optional<CleanupDescriptor::Snapshot> snapshot;
                timespec cpuBefore{};
                ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
                const double seconds = secondsOf([&] {
                    // One reading of the account database, as the service's scan has.
                    const platform::AccountTableScope accounts;
                    snapshot =
                        CleanupDescriptor::snapshot(folder, configuration, nullptr,
                                                    CleanupDescriptor::ContentPolicy::metadataOnly, nullptr);
                });
                timespec cpuAfter{};
                ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
                const double cpu = static_cast<double>(cpuAfter.tv_sec - cpuBefore.tv_sec) +
                                   static_cast<double>(cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e9;
                std::cout << "snapshot  entries " << snapshot->nodes.size() << " bytes " << snapshot->size
                          << " cpu " << cpu << " seconds " << seconds << "\n";
                continue;
            }
            CleanupInventory::WalkResult result;
            const double walkSeconds = secondsOf([&] {
                CleanupTraversalBudget budget(
                    configuration.maxEnumerationCount(), std::nullopt, bootClock(),
                    std::string(texts::fileCheckTimedOut),
                    [&](const std::optional<URL>&, bool counted) { walked += counted ? 1 : 0; }, {});
                result = CleanupInventory::walk(folder, configuration, false, nullptr, &budget);
            });
            std::cout << "walk      entries " << walked << " bytes " << result.measurement.size.value_or(0)
                      << (result.measurement.isPartial ? " (partial)" : "") << " seconds " << walkSeconds
                      << "\n";

            std::optional<CleanupDescriptor::Snapshot> snapshot;
            const double snapshotSeconds = secondsOf([&] {
                const platform::AccountTableScope accounts;
                snapshot = CleanupDescriptor::snapshot(
                    folder, configuration, nullptr, CleanupDescriptor::ContentPolicy::metadataOnly, nullptr);
            });
            std::cout << "snapshot  entries " << snapshot->nodes.size() << " bytes " << snapshot->size
                      << " seconds " << snapshotSeconds << "\n";
        }
    } catch (const std::exception& error) {
        std::cerr << "failed: " << error.what() << "\n";
        return 1;
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::cout << "peak memory " << usage.ru_maxrss << " KiB\n";
    return 0;
}
