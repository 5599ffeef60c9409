/*
 * Both functions build the same text: grouped integer digits, then a comma and the fraction. One
 * starts from separate numbers, the other from a plain decimal text whose characters it copies
 * without checking them.
 */
#include <string_view>

#include <app/presentation/common/NumberText.hpp>

namespace sorvel {
namespace {

constexpr std::string_view noBreakSpace = "\u00A0";

std::string grouped(std::string_view digits) {
    std::string result;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Tests the number of digits still to come, so groups align to the right: 12345 breaks
        // only at i = 2, where three remain.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            result += noBreakSpace;
        }
        result += digits[i];
    }
    return result;
}

} // namespace

std::string decimalText(std::uint64_t integer, std::uint64_t fraction, int fractionDigits,
                        bool dropTrailingZeros) {
    std::string text = grouped(std::to_string(integer));
    if (fractionDigits <= 0) {
        return text;
    }
    std::string digits = std::to_string(fraction);
    // Restores leading zeros the number lost: 5 with two fraction digits becomes "05". The min
    // stops the unsigned subtraction from wrapping when the fraction is already longer.
    digits.insert(
        0, static_cast<std::size_t>(fractionDigits) - std::min(digits.size(), std::size_t(fractionDigits)),
        '0');
    if (dropTrailingZeros) {
        while (!digits.empty() && digits.back() == '0') {
            digits.pop_back();
        }
    }
    if (!digits.empty()) {
        text += ',';
        text += digits;
    }
    return text;
}

std::string russianDecimal(std::string_view plain) {
    std::string result;
    // The sign must go first, or grouping would count it as a digit and "-123" would get a break
    // after the minus.
    if (!plain.empty() && plain.front() == '-') {
        result += '-';
        plain.remove_prefix(1);
    }
    const std::size_t point = plain.find('.');
    result += grouped(plain.substr(0, point));
    if (point != std::string_view::npos) {
        result += ',';
        result += plain.substr(point + 1);
    }
    return result;
}

} // namespace sorvel
