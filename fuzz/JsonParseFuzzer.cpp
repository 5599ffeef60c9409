// The stores' JSON reader against the library's own ordered reading of the same
// text: the same refusals, and for an accepted text the same document, keys in the
// same order.

#include <FuzzOracles.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    const std::string_view input = fuzz::text(data, size);
    Json read;
    const bool accepted = fuzz::accepts(size, [&] { read = json::parse(input); });
    std::optional<Json> library;
    try {
        library = Json::parse(input.begin(), input.end());
    } catch (const nlohmann::json::exception&) {
        // Refused by the library as well, or not: compared below.
    }
    if (accepted != library.has_value()) {
        fuzz::finding(accepted ? "accepted what the library refuses" : "refused what the library reads");
    }
    if (accepted && (read != *library || read.dump() != library->dump())) {
        fuzz::finding("a document other than the library's");
    }
    return 0;
}
