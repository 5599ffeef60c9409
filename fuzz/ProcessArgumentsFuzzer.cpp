// /proc/<pid>/cmdline over a byte buffer, as the argument reader parses it.

#include <FuzzOracles.hpp>

#include <system/activity/CleanupProcessArguments.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    const std::span<const char> buffer(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> arguments;
    if (fuzz::accepts(size, [&] { arguments = CleanupProcessArguments::parse(buffer, size); })) {
        if (arguments.empty() || arguments.front().empty()) {
            fuzz::finding("an argument vector without a program was accepted");
        }
    }
    // A length beyond the buffer is refused, never read.
    fuzz::accepts(size, [&] { CleanupProcessArguments::parse(buffer.first(size / 2), size); });
    return 0;
}
