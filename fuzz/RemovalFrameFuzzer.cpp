// The helper reads frames written by an unprivileged process: any byte string must
// end in a message or a PrivilegedRemovalError, never a crash, a hang or another
// exception.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <privileged/RemovalTransport.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        static_cast<void>(
            sorvel::RemovalTransport::readFrame(std::string_view(reinterpret_cast<const char*>(data), size),
                                                "6F1C2B4E-8D7A-4C3B-9E2F-1A2B3C4D5E6F"));
    } catch (const sorvel::PrivilegedRemovalError&) {
        // The refusal every malformed frame must end in.
    } catch (...) {
        std::abort();
    }
    return 0;
}
