// The cleanup records with a JSON form (scan mode, category, exclusion scope), one
// exclusion rule and one maintenance result.

#include <FuzzOracles.hpp>

#include <core/model/CleanupModels.hpp>
#include <core/stores/ExclusionRule.hpp>
#include <system/workspace/WorkspaceModels.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace sorvel;
    const std::string_view input = fuzz::text(data, size);
    fuzz::checkRecord<CleanupScanMode>(input);
    fuzz::checkRecord<CleanupCategory>(input);
    fuzz::checkRecord<ExclusionScope>(input);
    fuzz::checkRecord<ExclusionRule>(input);
    std::optional<MaintenanceResult> result;
    if (fuzz::accepts(size, [&] { result = fromJson<MaintenanceResult>(json::parse(input)); })) {
        fuzz::requireRoundTrip(
            *result, [](const MaintenanceResult& value) { return toJson(value); },
            [](const std::string& text) { return fromJson<MaintenanceResult>(json::parse(text)); });
    }
    return 0;
}
