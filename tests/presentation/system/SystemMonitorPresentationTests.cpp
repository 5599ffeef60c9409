/*
 * Checks the texts, colours, history lookup and chart geometry of the system monitor against fixed
 * samples. report() supplies the current measurement, while point(), memoryPoint() and diskPoint()
 * supply the history; an empty field means that the figure is missing. The chart tests turn such
 * histories into polylines, with chart sizes that keep the expected coordinates whole. Time texts
 * depend on the time zone of the whole process, so TimeZoneScope changes it for a test and
 * restores it afterwards.
 */
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <app/presentation/system/SystemMonitorChart.hpp>
#include <app/presentation/system/SystemMonitorPresentation.hpp>

namespace sorvel {
namespace {

using namespace std::chrono_literals;
using Resource = SystemMonitorResource;
using SystemMonitorPresentation::nearestHistoryIndex;

// Used only as input. NaN is unequal even to itself, so it could never serve as an expected value.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
// A fixed moment instead of the current time, so results don't depend on when the tests run;
// history points are placed relative to it.
const Date start = Date(1'700'000'000s);

// Figures that aren't passed stay missing, which is different from 0: a missing figure breaks a
// chart line, while a 0 is drawn at the bottom. Each point gets its own random id, even when dates
// are equal.
SystemStatusHistoryPoint point(Date date, std::optional<double> cpu = std::nullopt,
                               std::optional<std::uint64_t> received = std::nullopt,
                               std::optional<std::uint64_t> sent = std::nullopt) {
    SystemStatusHistoryPoint made{};
    made.id = UUID::random();
    made.date = date;
    made.cpuPercent = cpu;
    made.networkReceivedPerSecond = received;
    made.networkSentPerSecond = sent;
    return made;
}

// Leaves the CPU and network figures missing, so such a history has values for memory alone.
SystemStatusHistoryPoint memoryPoint(Date date, std::optional<std::uint64_t> used) {
    SystemStatusHistoryPoint made = point(date);
    made.memoryUsed = used;
    return made;
}

// The figure is the free space, not the used space, in line with what the disk tile shows.
SystemStatusHistoryPoint diskPoint(Date date, std::optional<std::uint64_t> available) {
    SystemStatusHistoryPoint made = point(date);
    made.diskAvailable = available;
    return made;
}

// A complete measurement, except that it has no warnings and no power description; the screen text
// test relies on both being absent. Tests that need a gap reset the field in their own copy.
SystemStatusReport report() {
    SystemStatusReport made;
    made.date = start;
    made.sampleInterval = 2;
    made.cpuPercent = 12.34;
    made.memoryUsed = 8'000'000'000;
    made.memoryTotal = 16'000'000'000;
    made.diskCapacity = 500'000'000'000;
    made.diskAvailable = 12'400'000'000;
    made.networkReceivedPerSecond = 1'200'000;
    made.networkSentPerSecond = 350'000;
    return made;
}

// Sets the process's time zone for one test and puts the old one back.
class TimeZoneScope {
public:
    // Remembers the old TZ before overwriting it, then calls tzset() so that the C library picks
    // up the new value.
    explicit TimeZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            // Copied into a string, because the pointer from getenv() may no longer be valid after
            // setenv().
            m_old = old;
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Puts the old value back, or removes the variable if there was none, and calls tzset() again;
    // without that call the C library could keep using the test's zone.
    ~TimeZoneScope() {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set at all. That differs from a TZ set to an empty string, which is
    // put back as it was.
    std::optional<std::string> m_old;
};

TEST(SystemMonitorResource, NamesSymbolsAndColoursOfTheFourTiles) {
    // The order matters as well as the members, since the arrays are compared element by element.
    EXPECT_EQ(EnumCases<Resource>::all,
              (std::array{Resource::cpu, Resource::memory, Resource::disk, Resource::network}));
    EXPECT_EQ(fromRawValue<Resource>("network"), Resource::network);
    // Raw values are case-sensitive, and an unknown one gives an empty result rather than a
    // default.
    EXPECT_EQ(fromRawValue<Resource>("Network"), std::nullopt);
    EXPECT_EQ(title(Resource::memory), "Память");
    EXPECT_EQ(symbol(Resource::disk), "internaldrive");
    EXPECT_EQ(accent(Resource::cpu), (ColorPair{0x2463D4, 0x80CAFF}));
    EXPECT_EQ(accent(Resource::memory), (ColorPair{0x7157AC, 0xC6B1F0}));
    EXPECT_EQ(accent(Resource::disk), accent(Resource::network)); // one colour for both
    EXPECT_EQ(subtitle(Resource::disk), "Свободное место · том домашней папки, не скорость I/O");
}

TEST(SystemMonitorResource, ValueTextsOfTilesAndDetail) {
    // Lacks the interval, the CPU percentage and both network rates, but keeps memory and disk, so
    // those two can already be shown.
    SystemStatusReport firstSample = report();
    firstSample.sampleInterval.reset();
    firstSample.cpuPercent.reset();
    firstSample.networkReceivedPerSecond.reset();
    firstSample.networkSentPerSecond.reset();
    SystemStatusReport withoutCapacity = report();
    withoutCapacity.diskCapacity.reset();
    // Keeps the percentage and loses only the interval, to show that an existing percentage is
    // displayed even without one.
    SystemStatusReport cpuWithoutInterval = report();
    cpuWithoutInterval.sampleInterval.reset();

    struct Case {
        const char* name;
        Resource resource;
        std::optional<SystemStatusReport> report;
        const char* tile;
        // Empty means that there is no second text at all, as for the CPU; a missing figure still
        // gives a text such as "↑ Недоступно".
        std::optional<const char*> secondary;
        const char* scale;
    };
    // Sizes use decimal units, so 16'000'000'000 bytes read as 16 ГБ, and a non-breaking space
    // keeps number and unit on one line. On the first sample the CPU tile says "Измеряем…", but
    // the network tile says "Недоступно"; the network tile says "Измеряем…" only while there is no
    // report.
    const Case cases[] = {
        {"cpu", Resource::cpu, report(), "12,3\u00A0%", std::nullopt, "100\u00A0%"},
        {"memory", Resource::memory, report(), "8\u00A0ГБ", "из 16\u00A0ГБ", "16\u00A0ГБ"},
        {"disk shows free space", Resource::disk, report(), "12,4\u00A0ГБ", "из 500\u00A0ГБ", "500\u00A0ГБ"},
        {"network", Resource::network, report(), "1,2\u00A0МБ/с", "↑ 350\u00A0КБ/с", "Скорость · Б/с"},
        {"no report", Resource::cpu, std::nullopt, "Измеряем…", std::nullopt, "100\u00A0%"},
        {"no report, memory", Resource::memory, std::nullopt, "Измеряем…", "из Недоступно", "Недоступно"},
        {"no report, network", Resource::network, std::nullopt, "Измеряем…", "↑ Недоступно",
         "Скорость · Б/с"},
        {"first sample, cpu", Resource::cpu, firstSample, "Измеряем…", std::nullopt, "100\u00A0%"},
        {"first sample, memory", Resource::memory, firstSample, "8\u00A0ГБ", "из 16\u00A0ГБ", "16\u00A0ГБ"},
        {"first sample, network", Resource::network, firstSample, "Недоступно", "↑ Недоступно",
         "Скорость · Б/с"},
        {"a percentage without interval", Resource::cpu, cpuWithoutInterval, "12,3\u00A0%", std::nullopt,
         "100\u00A0%"},
        {"no capacity", Resource::disk, withoutCapacity, "12,4\u00A0ГБ", "из Недоступно", "Недоступно"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tileValue(c.resource, c.report), c.tile) << c.name;
        // Compared as optionals, so an absent text and an empty one would not pass for each other.
        EXPECT_EQ(secondaryValue(c.resource, c.report),
                  c.secondary ? std::optional<std::string>(*c.secondary) : std::nullopt)
            << c.name;
        EXPECT_EQ(scaleText(c.resource, c.report), c.scale) << c.name;
    }
    // Without a report value() says "Недоступно", where tileValue() says "Измеряем…" for the same
    // input.
    EXPECT_EQ(value(Resource::cpu, std::nullopt), "Недоступно");
    EXPECT_EQ(value(Resource::network, firstSample), "Недоступно");
    // Only memory and disk have a total to scale against. The CPU chart uses a fixed 100 and the
    // network chart its own peak, so both return nothing here.
    EXPECT_EQ(chartTotal(Resource::memory, report()), 16'000'000'000u);
    EXPECT_EQ(chartTotal(Resource::disk, withoutCapacity), std::nullopt);
    EXPECT_EQ(chartTotal(Resource::cpu, report()), std::nullopt);
    EXPECT_EQ(chartTotal(Resource::network, report()), std::nullopt);
}

TEST(SystemMonitorPresentation, TimeOfDayInTheLocalZone) {
    {
        // Lives in its own block, so the previous zone is back before the next scope saves and
        // replaces it.
        const TimeZoneScope utc("UTC0");
        // Fractions of a second are cut off, not rounded: 7.999 s still reads 07.
        EXPECT_EQ(SystemMonitorPresentation::time(Date(0s) + 9h + 5min + 7s + 999ms), "09:05:07");
        EXPECT_EQ(SystemMonitorPresentation::time(Date(0s) + 23h + 59min + 59s), "23:59:59");
        EXPECT_EQ(SystemMonitorPresentation::time(Date(0s) - 1s), "23:59:59"); // before 1970, floored
    }
    // In a POSIX zone string the sign is reversed: "MSK-3" is three hours ahead of UTC, so
    // 09:05:07 becomes 12:05:07.
    const TimeZoneScope moscow("MSK-3");
    EXPECT_EQ(SystemMonitorPresentation::time(Date(0s) + 9h + 5min + 7s), "12:05:07");
    EXPECT_EQ(SystemMonitorPresentation::measuredText(std::nullopt), "Измеряем…");
    SystemStatusReport sample = report();
    // 11:02:09 UTC plus three hours gives the expected 14:02:09.
    sample.date = Date(0s) + 11h + 2min + 9s;
    EXPECT_EQ(SystemMonitorPresentation::measuredText(sample), "Измерено 14:02:09");
}

// The fraction is a position along the time span from the first to the last point, not along the
// list of points; a tie goes to the earlier point.
TEST(SystemMonitorPresentation, NearestHistoryIndex) {
    // The uneven gaps tell time from position: 0.71 of 10 s is 7.1 s, nearest to the point at 10
    // s, index 3, whereas 0.71 of the index range would be 2.13 and give index 2.
    const std::vector<SystemStatusHistoryPoint> history = {point(start), point(start + 2s), point(start + 4s),
                                                           point(start + 10s)};
    const std::vector<SystemStatusHistoryPoint> sameDate = {point(start), point(start)};
    const std::vector<SystemStatusHistoryPoint> one = {point(start)};
    struct Case {
        const char* name;
        const std::vector<SystemStatusHistoryPoint>* history;
        double fraction;
        std::optional<std::size_t> expected;
    };
    // On the 10 s span, 0.1 is 1 s, equally far from 0 s and 2 s, so index 0 wins; 0.7 is 7 s,
    // midway between 4 s and 10 s, so index 2 wins. Finite fractions outside 0 to 1 are clamped,
    // but NaN and infinity, which give no usable position, return nothing.
    const Case cases[] = {
        {"start", &history, 0, 0},
        {"end", &history, 1, 3},
        {"half-way between two samples: the earlier", &history, 0.1, 0},
        {"half-way between 4 s and 10 s", &history, 0.7, 2},
        {"just past half-way", &history, 0.71, 3},
        {"1.5 counts as 1", &history, 1.5, 3},
        {"-0.2 counts as 0", &history, -0.2, 0},
        {"not finite", &history, nan, std::nullopt},
        {"infinite", &history, infinity, std::nullopt},
        {"equal dates: the first", &sameDate, 0.8, 0},
        {"one point", &one, 0.5, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nearestHistoryIndex(*c.history, c.fraction), c.expected) << c.name;
    }
    // An empty history has no nearest point, so the result is empty rather than index 0.
    EXPECT_EQ(nearestHistoryIndex({}, 0.5), std::nullopt);
}

// A missing or non-finite figure gives "Нет данных". A finite one is shown as measured, so 250 %
// keeps its value here although the chart draws it at the top.
TEST(SystemMonitorPresentation, TooltipValues) {
    struct Case {
        const char* name;
        Resource resource;
        SystemStatusHistoryPoint point;
        const char* expected;
    };
    // The largest unsigned count is about 18.4 ЭБ but reads 9,22 ЭБ, the largest signed 64-bit
    // value, so the size is capped before formatting. For the network only the received rate
    // counts: a sent rate alone still gives "Нет данных".
    const Case cases[] = {
        {"cpu", Resource::cpu, point(start, 3.44), "3,4\u00A0%"},
        {"cpu above 100", Resource::cpu, point(start, 250), "250,0\u00A0%"},
        {"cpu NaN", Resource::cpu, point(start, nan), "Нет данных"},
        {"cpu infinite", Resource::cpu, point(start, infinity), "Нет данных"},
        {"cpu missing", Resource::cpu, point(start), "Нет данных"},
        {"memory", Resource::memory, memoryPoint(start, 12'400'000'000), "12,4\u00A0ГБ"},
        {"memory missing", Resource::memory, memoryPoint(start, std::nullopt), "Нет данных"},
        {"disk of the largest count", Resource::disk,
         diskPoint(start, std::numeric_limits<std::uint64_t>::max()), "9,22\u00A0ЭБ"},
        {"network receive only", Resource::network, point(start, std::nullopt, 350'000, 9'000'000),
         "350\u00A0КБ/с"},
        {"network without receive", Resource::network, point(start, std::nullopt, std::nullopt, 1),
         "Нет данных"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tooltipValue(c.resource, c.point), c.expected) << c.name;
    }
}

TEST(SystemMonitorPresentation, ScreenTexts) {
    using SystemMonitorPresentation::PauseButton;
    using SystemMonitorPresentation::pauseButton;
    // The first argument picks the symbol and the action. The second only chooses between
    // "Обновляется" and "Ожидание" while the first is true; with the first false it has no effect.
    EXPECT_EQ(pauseButton(true, true), (PauseButton{"pause.fill", "Обновляется", "Приостановить измерения"}));
    EXPECT_EQ(pauseButton(true, false), (PauseButton{"pause.fill", "Ожидание", "Приостановить измерения"}));
    EXPECT_EQ(pauseButton(false, true), (PauseButton{"play.fill", "Пауза", "Продолжить измерения"}));
    EXPECT_EQ(pauseButton(false, false), (PauseButton{"play.fill", "Пауза", "Продолжить измерения"}));

    SystemStatusReport warned = report();
    warned.warnings = {"Память недоступна", "Сеть недоступна", "Питание недоступно"};
    // The number of warnings is appended only when there are some, so no report and a report
    // without warnings read the same.
    EXPECT_EQ(SystemMonitorPresentation::methodLabel(std::nullopt), "Метод измерения и ограничения");
    EXPECT_EQ(SystemMonitorPresentation::methodLabel(report()), "Метод измерения и ограничения");
    EXPECT_EQ(SystemMonitorPresentation::methodLabel(warned), "Метод измерения и ограничения · 3");
    EXPECT_EQ(SystemMonitorPresentation::powerLine(std::nullopt), "Питание: Недоступно");
    // report() sets no power description, which reads the same as having no report.
    EXPECT_EQ(SystemMonitorPresentation::powerLine(report()), "Питание: Недоступно");
    warned.powerDescription = "От сети";
    EXPECT_EQ(SystemMonitorPresentation::powerLine(warned), "Питание: От сети");

    // The limit is inclusive: from a width of 620 on the four tiles fit in one row, below that
    // they take two rows of two.
    EXPECT_EQ(SystemMonitorPresentation::tileColumns(619), 2);
    EXPECT_EQ(SystemMonitorPresentation::tileColumns(620), 4);
}

// The scale and the drawn positions, on a chart 100 × 88.
TEST(SystemMonitorChart, ScalesAndPositions) {
    using SystemMonitorChart::chartMaximum;
    using SystemMonitorChart::geometry;
    // Decimal, not 2^30, so that 16 * GB equals the expected 16e9 exactly.
    constexpr std::uint64_t GB = 1'000'000'000;
    constexpr std::uint64_t MB = 1'000'000;

    // 8 of 16 GB is half of the height of 88, and y grows downwards, so the point lies at 88 - 44
    // = 44. 4 GB is a quarter, 22, and lies at 66.
    const std::vector<SystemStatusHistoryPoint> memory = {memoryPoint(start, 8 * GB),
                                                          memoryPoint(start + 2s, 4 * GB)};
    const ChartGeometry halfHeight = geometry(Resource::memory, memory, 16 * GB, 100, 88);
    EXPECT_EQ(halfHeight.maximum, 16e9);
    EXPECT_EQ(halfHeight.gridY, (std::vector<double>{0, 44, 88}));
    // Fatal, because the next line reads the first polyline.
    ASSERT_EQ(halfHeight.value.size(), 1u);
    EXPECT_EQ(halfHeight.value[0], (ChartPolyline{{0, 44}, {100, 66}}));
    // The second line belongs to the network chart; other resources leave it empty.
    EXPECT_TRUE(halfHeight.sent.empty());
    EXPECT_EQ(chartMaximum(Resource::memory, memory, 0), 8e9); // a total of 0 is no total

    const std::vector<SystemStatusHistoryPoint> smallDisk = {diskPoint(start, 0), diskPoint(start + 1s, 0)};
    // When the values are all 0 the maximum becomes 1, so dividing by the scale stays possible.
    EXPECT_EQ(chartMaximum(Resource::disk, smallDisk, std::nullopt), 1);
    const std::vector<SystemStatusHistoryPoint> disk = {diskPoint(start, 3 * GB),
                                                        diskPoint(start + 1s, 6 * GB)};
    // Without a total the largest value in the history is the top of the scale.
    EXPECT_EQ(chartMaximum(Resource::disk, disk, std::nullopt), 6e9);

    const std::vector<SystemStatusHistoryPoint> quiet = {point(start, std::nullopt, 0),
                                                         point(start + 2s, std::nullopt, 0)};
    // With the maximum raised to 1, a rate of 0 lies on the bottom edge, y = 88. A received rate
    // of 0 is a value and draws a line, while the missing sent rate draws none.
    const ChartGeometry onTheBottom = geometry(Resource::network, quiet, std::nullopt, 100, 88);
    EXPECT_EQ(onTheBottom.maximum, 1);
    EXPECT_EQ(onTheBottom.value, (std::vector<ChartPolyline>{{{0, 88}, {100, 88}}}));
    EXPECT_TRUE(onTheBottom.sent.empty());

    // Against the shared peak of 5 MB, 2.5 MB is half and lies at y = 44, and 1.25 MB is a quarter
    // and lies at 66. Both lines therefore end at the same point.
    const std::vector<SystemStatusHistoryPoint> busy = {
        point(start, std::nullopt, 2'500'000, 5 * MB), point(start + 2s, std::nullopt, 1'250'000, 1'250'000)};
    const ChartGeometry shared = geometry(Resource::network, busy, std::nullopt, 100, 88);
    EXPECT_EQ(shared.maximum, 5e6); // the send peak is the top of both lines
    EXPECT_EQ(shared.value, (std::vector<ChartPolyline>{{{0, 44}, {100, 66}}}));
    EXPECT_EQ(shared.sent, (std::vector<ChartPolyline>{{{0, 0}, {100, 66}}}));

    // CPU is on 0…100 whatever the values; above the top is drawn at the top.
    const std::vector<SystemStatusHistoryPoint> cpu = {point(start, 250), point(start + 4s, 50),
                                                       point(start + 8s, -5)};
    // Values are limited to the scale before drawing: 250 counts as 100 and lies at y = 0, -5
    // counts as 0 and lies at 88. The middle sample at 4 of 8 s falls on x = 50.
    const ChartGeometry capped = geometry(Resource::cpu, cpu, std::nullopt, 100, 88);
    EXPECT_EQ(capped.maximum, 100);
    EXPECT_EQ(capped.value, (std::vector<ChartPolyline>{{{0, 0}, {50, 44}, {100, 88}}}));
}

TEST(SystemMonitorChart, MissingValuesBreakTheLine) {
    using SystemMonitorChart::geometry;
    // The first sample has no CPU figure: the line starts at the next point. NaN and
    // infinity break it as a missing value does; a lone point draws nothing.
    const std::vector<SystemStatusHistoryPoint> history = {
        point(start),          point(start + 1s, 10),       point(start + 2s, 20), point(start + 3s, nan),
        point(start + 4s, 30), point(start + 5s, infinity), point(start + 6s, 40), point(start + 7s, 50)};
    // A width of 70 for 7 s makes one second 10 wide, and a height of 100 makes y = 100 - percent.
    // Seconds 1 and 2 form one line and 6 and 7 another; second 4 stands between NaN and infinity
    // and is left out.
    const ChartGeometry drawn = geometry(Resource::cpu, history, std::nullopt, 70, 100);
    EXPECT_EQ(drawn.value, (std::vector<ChartPolyline>{{{10, 90}, {20, 80}}, {{60, 60}, {70, 50}}}));

    // One point with a value and 59 without: too short for a chart.
    std::vector<SystemStatusHistoryPoint> sparse = {point(start, 5)};
    for (int second = 1; second < 60; ++second) {
        sparse.push_back(point(start + std::chrono::seconds(second)));
    }
    // Counts the values of the given resource, not the points: 60 points with one CPU value are
    // not enough.
    EXPECT_FALSE(showsChart(Resource::cpu, sparse));
    EXPECT_TRUE(geometry(Resource::cpu, sparse, std::nullopt, 100, 88).value.empty());
    // Now the first and the last point have a value. Two are enough, even at opposite ends of the
    // history.
    sparse.back().cpuPercent = 6;
    EXPECT_TRUE(showsChart(Resource::cpu, sparse));
    EXPECT_FALSE(showsChart(Resource::memory, sparse));
}

TEST(SystemMonitorChart, EqualDatesAndAClockSetBackStayInsideTheChart) {
    using SystemMonitorChart::geometry;
    // Two points of one date: the span is one second, both at x = 0.
    const std::vector<SystemStatusHistoryPoint> sameDate = {point(start, 25), point(start, 75)};
    // Both points have the same x, so the line is vertical: 25 % lies at y = 75 and 75 % at y =
    // 25.
    EXPECT_EQ(geometry(Resource::cpu, sameDate, std::nullopt, 100, 100).value,
              (std::vector<ChartPolyline>{{{0, 75}, {0, 25}}}));

    // The wall clock went back an hour after the second sample: the span is one
    // second and the later points lie 3,600 chart widths to the left. Only the
    // parts of the lines inside the chart are drawn.
    const std::vector<SystemStatusHistoryPoint> setBack = {
        point(start, 50, 0), point(start + 2s, 50, 0), point(start - 1h, 0, 0), point(start - 1h + 2s, 0, 0)};
    // With a span of one second the four points lie at x = 0, 200, -360,000 and -359,800 before
    // clipping, so only the first is inside the chart.
    const ChartGeometry clipped = geometry(Resource::cpu, setBack, std::nullopt, 100, 88);
    // Fatal, because front() and back() below need at least one line.
    ASSERT_FALSE(clipped.value.empty());
    for (const ChartPolyline& line : clipped.value) {
        // A piece left by clipping must still have two ends; a single point would draw nothing.
        ASSERT_GE(line.size(), 2u);
        for (const ChartPoint& at : line) {
            // The edges themselves are allowed, since clipped lines end exactly on them.
            EXPECT_GE(at.x, 0);
            EXPECT_LE(at.x, 100);
            EXPECT_GE(at.y, 0);
            EXPECT_LE(at.y, 88);
        }
    }
    // The first point is drawn where it is; the second lies beyond the right edge,
    // so the line leaves at x = 100 and comes back across the chart towards the
    // third point, far to the left.
    EXPECT_EQ(clipped.value.front().front(), (ChartPoint{0, 44}));
    EXPECT_EQ(clipped.value.front().back().x, 100);
    // The first line runs from x = 0 to the right edge, the second crosses back from right to
    // left. The stretch between the third and fourth points lies wholly outside and adds nothing.
    EXPECT_EQ(clipped.value.size(), 2u);
    // The crossing is cut at the left edge, on its way to the third point.
    EXPECT_EQ(clipped.value.back().back().x, 0);
}

// dashRuns() splits a length into the start and end of each visible dash, with the stroke's
// pattern already converted from pen widths to points.
TEST(SystemMonitorChart, DashRunsInPoints) {
    using Runs = std::vector<std::pair<double, double>>;
    // The grid: 3 on, 4 off.
    EXPECT_EQ(SystemMonitorChart::dashRuns(20, SystemMonitorChart::gridStroke()),
              (Runs{{0, 3}, {7, 10}, {14, 17}}));
    // The third dash starts at 14 and would end at 17, so it is cut at the line's end, 16. On a
    // length of 20 it fits, and the next would start only at 21.
    EXPECT_EQ(SystemMonitorChart::dashRuns(16, SystemMonitorChart::gridStroke()),
              (Runs{{0, 3}, {7, 10}, {14, 16}}));
    // The send line: 4 on, 3 off.
    EXPECT_EQ(SystemMonitorChart::dashRuns(10, SystemMonitorChart::sentStroke()), (Runs{{0, 4}, {7, 10}}));
    // A stroke without a pattern is solid and gives one run over the whole length.
    EXPECT_EQ(SystemMonitorChart::dashRuns(5, SystemMonitorChart::valueStroke()), (Runs{{0, 5}}));
    // A length of 0 gives no runs, not one run of zero length.
    EXPECT_TRUE(SystemMonitorChart::dashRuns(0, SystemMonitorChart::gridStroke()).empty());
}

// Dash patterns are stored as multiples of the line width, so changing a width also changes the
// lengths that dashRuns() returns.
TEST(SystemMonitorChart, StrokesInPenWidths) {
    using Stroke = ChartStroke;
    // 6 and 8 times the width of 0.5 give the 3 on and 4 off of the grid.
    EXPECT_EQ(SystemMonitorChart::gridStroke(),
              (Stroke{0.5, Stroke::Cap::flat, Stroke::Join::miter, 10, {6, 8}, 1}));
    // The empty pattern is what makes the value line solid.
    EXPECT_EQ(SystemMonitorChart::valueStroke(),
              (Stroke{2, Stroke::Cap::round, Stroke::Join::round, 10, {}, 1}));
    // 2 and 1.5 times the width of 2 give 4 on and 3 off. The flat cap keeps the gaps at 3; a
    // round one would add 1 to both ends of a dash and leave only 1 between dashes.
    EXPECT_EQ(SystemMonitorChart::sentStroke(),
              (Stroke{2, Stroke::Cap::flat, Stroke::Join::miter, 10, {2, 1.5}, 0.65}));
}

} // namespace
} // namespace sorvel
