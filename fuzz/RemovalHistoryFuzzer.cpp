// history.json as the history store reads it.

#include <FuzzOracles.hpp>

#include <core/stores/HistoryStore.hpp>

// Parses the bytes as a removal history and stops at a refusal. An accepted history is checked for
// false emptiness first, then written and read again to compare the two texts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    const std::string_view input = fuzz::text(data, size);
    std::vector<RemovalResult> history;
    if (!fuzz::accepts(size, [&] { history = readHistoryDocument(json::parse(input)); })) {
        return 0;
    }
    fuzz::requireNotFalselyEmpty(history, input);
    fuzz::requireRoundTrip(
        history, [](const std::vector<RemovalResult>& entries) { return Json(entries); },
        [](const std::string& text) { return readHistoryDocument(json::parse(text)); });
    return 0;
}
