#include <app/presentation/ObjectCount.hpp>

namespace sorvel {

std::string objectCount(long long count) {
    // A negative count never reaches a screen; it takes the general plural.
    const unsigned long long magnitude = count < 0 ? 0ULL : static_cast<unsigned long long>(count);
    const auto lastTwo = magnitude % 100;
    const auto last = magnitude % 10;
    const char* noun = "объектов";
    if (count >= 0 && (lastTwo < 11 || lastTwo > 14)) {
        if (last == 1) {
            noun = "объект";
        } else if (last >= 2 && last <= 4) {
            noun = "объекта";
        }
    }
    return std::to_string(count) + " " + noun;
}

} // namespace sorvel
