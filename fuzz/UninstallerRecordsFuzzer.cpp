// The uninstaller's records as the stores and the helper read them: an installed
// application, a related file, a removal result with its items.

#include <FuzzOracles.hpp>

#include <core/model/Models.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = sorvel::fuzz::text(data, size);
    sorvel::fuzz::checkRecord<sorvel::ApplicationRecord>(input);
    sorvel::fuzz::checkRecord<sorvel::FileCandidate>(input);
    sorvel::fuzz::checkRecord<sorvel::RemovalResult>(input);
    return 0;
}
