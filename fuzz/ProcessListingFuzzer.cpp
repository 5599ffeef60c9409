// A ps listing as the build-tool check reads it. The first byte chooses whether the
// names must be executable names; the rest is the listing.

#include <FuzzOracles.hpp>

#include <system/activity/CleanupProbeParsing.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    if (size == 0) {
        return 0;
    }
    const bool executableNames = (data[0] & 1) != 0;
    const WorkspaceCommandResult result{.status = 0, .output = std::string(fuzz::text(data + 1, size - 1))};
    ProcessTable table;
    if (fuzz::accepts(size, [&] { table = CleanupProbeParsing::inventory(result, executableNames); })) {
        // An empty listing is refused; an accepted one names at least one process.
        if (table.empty()) {
            fuzz::finding("a listing was read as empty");
        }
        for (const auto& [pid, name] : table) {
            if (pid < 1) {
                fuzz::finding("a process id below 1 was accepted");
            }
        }
    }
    return 0;
}
