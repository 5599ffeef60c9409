// ownership.json: the owners observed for Library files.

#include <FuzzOracles.hpp>

#include <core/stores/OwnershipStore.hpp>

// Parses the bytes into observed owners and, unless they are refused, requires the document
// written from them to read back to the same text. Emptiness is not compared with the input here.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    const std::string_view input = fuzz::text(data, size);
    ObservedOwners owners;
    if (!fuzz::accepts(size, [&] { owners = readOwnershipDocument(json::parse(input)); })) {
        return 0;
    }
    fuzz::requireRoundTrip(
        owners, [](const ObservedOwners& value) { return ownershipDocument(value); },
        [](const std::string& text) { return readOwnershipDocument(json::parse(text)); });
    return 0;
}
