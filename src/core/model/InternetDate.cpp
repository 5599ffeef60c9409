/*
 * Converts between Internet date-time text and clock dates, with no state kept between calls.
 * Reading goes by byte position: the length picks the form and makes the indexing valid, each
 * field is read at its fixed place, and the offset is removed last to reach UTC. Text that fails a
 * check gives nullopt, while writing throws on a year it cannot print.
 */
#include <cstdio>
#include <stdexcept>

#include <core/model/InternetDate.hpp>

namespace sorvel::InternetDate {

namespace {

// The value of `count` decimal digits at `offset`, or -1 when any is not a digit.
int digits(std::string_view text, std::size_t offset, std::size_t count) {
    // The caller must have checked that the text reaches `offset + count`, since nothing here
    // does. At most four digits are asked for, so the value cannot overflow.
    int value = 0;
    for (std::size_t index = offset; index < offset + count; ++index) {
        const char c = text[index];
        if (c < '0' || c > '9') {
            return -1;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::optional<Date> parse(std::string_view text) {
    // "YYYY-MM-DDTHH:MM:SS" is 19 bytes; then "Z" (20) or "+HH:MM" (25).
    if (text.size() != 20 && text.size() != 25) {
        return std::nullopt;
    }
    if (text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    // A -1 from `digits` fails these lower bounds too. The day has no upper bound here because it
    // depends on the month and year.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 59) {
        return std::nullopt;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Refuses a day its month lacks: 2023-02-29 stops here, 2024-02-29 passes.
    if (!date.ok()) {
        return std::nullopt;
    }
    std::chrono::seconds offset{0};
    if (text.size() == 20) {
        if (text[19] != 'Z') {
            return std::nullopt;
        }
    } else {
        const char sign = text[19];
        const int offsetHours = digits(text, 20, 2);
        const int offsetMinutes = digits(text, 23, 2);
        if ((sign != '+' && sign != '-') || text[22] != ':' || offsetHours < 0 || offsetHours > 23 ||
            offsetMinutes < 0 || offsetMinutes > 59) {
            return std::nullopt;
        }
        // "12:00:00+03:00" gives +3 h, so the subtraction below yields 09:00:00 UTC.
        offset = std::chrono::hours(offsetHours) + std::chrono::minutes(offsetMinutes);
        if (sign == '-') {
            offset = -offset;
        }
    }
    const auto local = std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
                       std::chrono::seconds(second);
    // The text names a local time `offset` ahead of UTC. A date counts nanoseconds
    // in 64 bits (the years 1677 to 2262); an instant beyond that is refused rather
    // than overflowed.
    const std::chrono::sys_seconds instant = local - offset;
    // Both limits are rounded inward to whole seconds, so the later conversion to the clock's
    // finer unit still fits.
    if (instant < std::chrono::ceil<std::chrono::seconds>(Date::min()) ||
        instant > std::chrono::floor<std::chrono::seconds>(Date::max())) {
        return std::nullopt;
    }
    return Date(std::chrono::duration_cast<Date::duration>(instant.time_since_epoch()));
}

std::string format(Date date) {
    // Floor, not a cast, matters before 1970: -0.5 s becomes -1 s, then day -1 plus 86399 s,
    // written 1969-12-31T23:59:59Z.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const auto days = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day calendar{days};
    const std::chrono::hh_mm_ss time{seconds - days};
    const int year = static_cast<int>(calendar.year());
    if (year < 0 || year > 9999) {
        throw std::out_of_range("year outside 0000-9999");
    }
    char buffer[32];
    // The year check holds the text to 20 characters, and the casts match the format's argument
    // types.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", year,
                  static_cast<unsigned>(calendar.month()), static_cast<unsigned>(calendar.day()),
                  static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                  static_cast<long>(time.seconds().count()));
    return buffer;
}

} // namespace sorvel::InternetDate
