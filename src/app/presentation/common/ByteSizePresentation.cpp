/*
 * Converts a byte count to a Russian figure and unit using integers only. parts walks the units
 * from bytes upwards, rounds the count at each unit's precision and stops at the first where the
 * result stays below 1000; joined then glues the pair for sizeText and metricSize, which differ
 * only in their text for a missing count.
 */
#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include <app/presentation/common/ByteSizePresentation.hpp>
#include <app/presentation/common/NumberText.hpp>

namespace sorvel::ByteSizePresentation {
namespace {

struct Unit {
    std::string_view text;
    int fractionDigits;
};

constexpr std::array<Unit, 7> units{{
    {"Б", 0},
    {"КБ", 0},
    {"МБ", 1},
    {"ГБ", 2},
    {"ТБ", 2},
    {"ПБ", 2},
    {"ЭБ", 2},
}};

// No overflow check: the largest call is 1000 to the 6th, 10^18, which fits, but an eighth unit
// would need 10^21 and wrap.
constexpr std::uint64_t power(std::uint64_t base, int exponent) {
    std::uint64_t result = 1;
    for (int i = 0; i < exponent; ++i) {
        result *= base;
    }
    return result;
}

// count / divisor, the remainder rounded half to even.
std::uint64_t roundedQuotient(std::uint64_t count, std::uint64_t divisor) {
    std::uint64_t quotient = count / divisor;
    const std::uint64_t remainder = count % divisor;
    const std::uint64_t half = divisor - remainder; // compares 2·remainder with divisor without overflow
    if (remainder > half || (remainder == half && quotient % 2 == 1)) {
        ++quotient;
    }
    return quotient;
}

} // namespace

Parts parts(std::uint64_t count) {
    // The largest signed 64-bit count stands for every larger one.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (count > largest) {
        count = largest;
    }
    for (std::size_t index = 0; index < units.size(); ++index) {
        const Unit& unit = units[index];
        const std::uint64_t scale = power(10, unit.fractionDigits);
        // The divisor is one step of the last shown digit, 100,000 bytes for megabytes. Fraction
        // digits on the bytes row would make it 0 and the division below invalid.
        const std::uint64_t divisor = power(1000, static_cast<int>(index)) / scale;
        const std::uint64_t scaled = roundedQuotient(count, divisor);
        const bool last = index + 1 == units.size();
        // 999,500 bytes in КБ is 999 with remainder 500, a tie that rounds to the even 1000, so
        // the loop moves on; in МБ it is 10 tenths, shown as 1.
        if (scaled >= 1000 * scale && !last) {
            continue;
        }
        return {decimalText(scaled / scale, scaled % scale, unit.fractionDigits, true),
                std::string(unit.text)};
    }
    return {}; // not reached: the last unit always takes the count
}

std::string joined(Parts parts) {
    return std::move(parts.value) + "\u00A0" + parts.unit;
}

} // namespace sorvel::ByteSizePresentation

namespace sorvel {

std::string sizeText(std::optional<std::uint64_t> count) {
    // Only an absent count gives the dash; a count of 0 is formatted as a size.
    return count ? ByteSizePresentation::joined(ByteSizePresentation::parts(*count)) : "—";
}

std::string metricSize(std::optional<std::uint64_t> count) {
    return count ? ByteSizePresentation::joined(ByteSizePresentation::parts(*count)) : "Недоступно";
}

} // namespace sorvel
