#include <app/presentation/ObjectCount.hpp>

namespace sorvel {

std::string objectCount(long long count) {
    // The plural follows the last digits of the magnitude; a negative count never
    // reaches a screen, but must not pick a wrong word through a negative remainder.
    const unsigned long long magnitude =
        count < 0 ? 0ULL - static_cast<unsigned long long>(count) : static_cast<unsigned long long>(count);
    const auto lastTwo = magnitude % 100;
    const auto last = magnitude % 10;
    const char* noun = "объектов";
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1) {
            noun = "объект";
        } else if (last >= 2 && last <= 4) {
            noun = "объекта";
        }
    }
    return std::to_string(count) + " " + noun;
}

} // namespace sorvel
