#include <array>
#include <charconv>
#include <cmath>

#include <app/presentation/common/NumberText.hpp>
#include <app/presentation/system/SystemStatusPresentation.hpp>
#include <core/model/PercentText.hpp>

namespace sorvel::SystemStatusPresentation {

std::string percent(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) {
        return "Недоступно";
    }
    // 309 integer digits at most for a double, plus sign, point and one digit.
    std::array<char, 320> buffer{};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), *value, std::chars_format::fixed, 1);
    return russianDecimal(std::string_view(buffer.data(), result.ptr)) + std::string(percentSuffix);
}

} // namespace sorvel::SystemStatusPresentation
