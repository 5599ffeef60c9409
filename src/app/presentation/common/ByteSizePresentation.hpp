#pragma once

// Every byte count on screen goes through parts(): the number alone and the unit
// alone, for the fixed locale ru_RU whatever the user's locale is. A text that
// shows them together joins them with joined(), so a line never ends between the
// figure and its unit.
//
// The rule is ours, in integer arithmetic: decimal units (1 КБ = 1,000 Б) Б, КБ, МБ,
// ГБ, ТБ, ПБ, ЭБ; no fraction digits for bytes and kilobytes, one for megabytes,
// two from gigabytes on; ties round to even; trailing fraction zeros are dropped;
// the unit is chosen after rounding, so 999,500 bytes is "1" "МБ", never "1 000" "КБ".

#include <cstdint>
#include <optional>
#include <string>

namespace sorvel::ByteSizePresentation {

struct Parts {
    std::string value;
    std::string unit;

    bool operator==(const Parts&) const = default;
};

Parts parts(std::uint64_t count);

// The value, a no-break space and the unit: "14,6 МБ".
std::string joined(Parts parts);

} // namespace sorvel::ByteSizePresentation

namespace sorvel {

// The value and the unit joined by a no-break space; "—" for no count.
std::string sizeText(std::optional<std::uint64_t> count);

// The same for the status and disk figures; "Недоступно" for no count.
std::string metricSize(std::optional<std::uint64_t> count);

} // namespace sorvel
