// exclusions.json with the store's list rules (unique ids, valid rules, a bound).

#include <FuzzOracles.hpp>

#include <core/stores/ExclusionStore.hpp>

// Decodes the bytes as an exclusion list and stops at a refusal. An accepted list may be empty
// only if the input was an empty JSON array, and its written form must decode to the same text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    const std::string_view input = fuzz::text(data, size);
    std::vector<ExclusionRule> rules;
    if (!fuzz::accepts(size, [&] { rules = ExclusionStore::decode(input); })) {
        return 0;
    }
    fuzz::requireNotFalselyEmpty(rules, input);
    fuzz::requireRoundTrip(
        rules, [](const std::vector<ExclusionRule>& value) { return Json(value); },
        [](const std::string& text) { return ExclusionStore::decode(text); });
    return 0;
}
