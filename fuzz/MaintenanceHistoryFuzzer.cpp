// maintenance.json as the workspace service reads it.

#include <FuzzOracles.hpp>

#include <system/workspace/WorkspaceModels.hpp>

// Decodes the bytes as a maintenance history and stops at a refusal. An accepted history must not
// be falsely empty and must survive being written and decoded again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    const std::string_view input = fuzz::text(data, size);
    std::vector<MaintenanceResult> history;
    if (!fuzz::accepts(size, [&] { history = decodeMaintenanceHistory(input); })) {
        return 0;
    }
    fuzz::requireNotFalselyEmpty(history, input);
    fuzz::requireRoundTrip(
        history,
        [](const std::vector<MaintenanceResult>& entries) {
            // Starting from an array makes an empty history write as []; a default Json would
            // write null.
            Json array = Json::array();
            for (const MaintenanceResult& entry : entries) {
                array.push_back(toJson(entry));
            }
            return array;
        },
        [](const std::string& text) { return decodeMaintenanceHistory(text); });
    return 0;
}
