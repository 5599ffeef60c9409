// The update policy document as the fetch reads a response body, and the cache
// entry as the cache reads its file.

#include <FuzzOracles.hpp>

#include <core/update/UpdatePolicy.hpp>

// Feeds the same bytes to two decoders in turn, the plain policy and the cached entry, so a
// refusal by the first does not stop the second. Whatever is accepted is queried once and then
// round-tripped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    const std::string_view input = fuzz::text(data, size);
    std::optional<UpdatePolicy> policy;
    if (fuzz::accepts(size, [&] { policy = UpdatePolicyDocument::decode(input); })) {
        // A policy that decodes may still be refused by validation; the answer is ignored, so
        // evaluation and the round trip also run on policies that fail it.
        fuzz::accepts(size, [&] { policy->validate(std::chrono::system_clock::now()); });
        static_cast<void>(policy->evaluate(12));
        fuzz::requireRoundTrip(
            *policy, [](const UpdatePolicy& value) { return toJson(value); },
            [](const std::string& text) { return UpdatePolicyDocument::decode(text); });
    }
    std::optional<CachedUpdatePolicy> entry;
    if (fuzz::accepts(size, [&] { entry = UpdatePolicyDocument::decodeCached(input); })) {
        static_cast<void>(entry->isUsable(std::chrono::system_clock::now()));
        fuzz::requireRoundTrip(
            *entry, [](const CachedUpdatePolicy& value) { return toJson(value); },
            [](const std::string& text) { return UpdatePolicyDocument::decodeCached(text); });
    }
    return 0;
}
