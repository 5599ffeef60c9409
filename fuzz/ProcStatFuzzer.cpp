// /proc/<pid>/stat over a byte buffer, as the process entry parses it.

#include <FuzzOracles.hpp>

#include <platform/ProcessEntry.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sorvel::fuzz::accepts(
        size, [&] { sorvel::platform::ProcessEntry::parseStatus(sorvel::fuzz::text(data, size)); });
    return 0;
}
