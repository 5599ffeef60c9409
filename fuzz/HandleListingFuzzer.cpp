// The open-file lister's output is read from an outside program: any byte string
// must end in an inventory or the corrupt-file refusal, never a crash, a hang or
// another exception, and a refusal names a place inside the output.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <system/activity/CleanupHandleParsing.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        static_cast<void>(sorvel::CleanupProbeParsing::handleInventory(
            std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const sorvel::CleanupProbeParsing::HandleListingRefusal& refusal) {
        // The refusal every malformed listing must end in, naming a place inside it.
        if (refusal.record().offset > size) {
            std::abort();
        }
    } catch (...) {
        std::abort();
    }
    return 0;
}
