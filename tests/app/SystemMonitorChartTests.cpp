#include <QTest>

#include <gtest/gtest.h>

#include <app/presentation/system/SystemMonitorPresentation.hpp>
#include <app/state/workspace/SystemStatusHistorySeries.hpp>
#include <app/ui/SystemMonitorChartItem.hpp>

#include "SceneHarness.hpp"

namespace sorvel::test {
namespace {

using namespace std::chrono_literals;

const Date start = Date(1'797'343'530s);
const QColor lineColor(0xD0, 0x10, 0x10);
const QColor gridColor(0x10, 0x10, 0xD0);

void appendCPU(SystemStatusHistorySeries& series, Date date, std::optional<double> cpu) {
    SystemStatusReport report;
    report.date = date;
    report.cpuPercent = cpu;
    series.append(report);
}

bool isLine(QColor pixel) {
    return pixel.red() > 100 && pixel.red() > 2 * pixel.blue();
}

// The window behind the chart grabs as black; the grid's colour is blue.
bool isGrid(QColor pixel) {
    return pixel.blue() > 20 && pixel.blue() > 2 * pixel.red();
}

bool isEmpty(QColor pixel) {
    return pixel.red() < 10 && pixel.green() < 10 && pixel.blue() < 10;
}

QVariantMap chartProperties(SystemStatusHistorySeries& series) {
    return {{"history", QVariant::fromValue<QObject*>(&series)},
            {"resource", "cpu"},
            {"color", lineColor},
            {"gridColor", gridColor}};
}

TEST(SystemMonitorChartScene, StrokesTheDashedGridAndTheValueLine) {
    SystemStatusHistorySeries series;
    appendCPU(series, start, 75);
    appendCPU(series, start + 2s, 75);
    Scene scene(QStringLiteral("SystemMonitorChart.qml"), chartProperties(series), {120, 88});
    auto* chart = qobject_cast<SystemMonitorChartItem*>(scene.root());
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->accessibilityLabel(), "История: CPU");
    const QImage image = scene.grab();
    // The line at three quarters lies at y = 22, across the whole width.
    for (const int x : {5, 60, 110}) {
        EXPECT_TRUE(isLine(image.pixelColor(x, 22))) << x;
    }
    EXPECT_TRUE(isEmpty(image.pixelColor(60, 66)));
    // The middle grid line: 3 points on, 4 off, from the left edge.
    EXPECT_TRUE(isGrid(image.pixelColor(1, 44)));
    EXPECT_TRUE(isEmpty(image.pixelColor(5, 44)));
    EXPECT_TRUE(isGrid(image.pixelColor(8, 44)));
    scene.saveScreenshots("monitor-chart");

    // A gap in the values breaks the line: nothing is drawn between the two runs.
    series.clear();
    appendCPU(series, start, 75);
    appendCPU(series, start + 1s, 75);
    appendCPU(series, start + 2s, std::nullopt);
    appendCPU(series, start + 3s, 25);
    appendCPU(series, start + 4s, 25);
    const QImage broken = scene.grab();
    EXPECT_TRUE(isLine(broken.pixelColor(15, 22)));
    EXPECT_TRUE(isLine(broken.pixelColor(105, 66)));
    EXPECT_FALSE(isLine(broken.pixelColor(60, 44)));
    EXPECT_FALSE(isLine(broken.pixelColor(60, 22)));
    EXPECT_FALSE(isLine(broken.pixelColor(60, 66)));
}

TEST(SystemMonitorChartScene, AClockSetBackDrawsOnlyWhatLiesInsideTheChart) {
    SystemStatusHistorySeries series;
    appendCPU(series, start, 50);
    appendCPU(series, start + 2s, 50);
    appendCPU(series, start - 1h, 0);
    appendCPU(series, start - 1h + 2s, 100);
    Scene scene(QStringLiteral("SystemMonitorChart.qml"), chartProperties(series), {120, 88});
    const QImage image = scene.grab();
    EXPECT_TRUE(isLine(image.pixelColor(60, 44)));
    // The segments towards the points thousands of widths away cross the chart
    // almost flat; nothing else of them shows.
    for (int y = 0; y < 88; ++y) {
        if (y >= 41 && y <= 47) {
            continue;
        }
        for (int x = 0; x < 120; ++x) {
            ASSERT_FALSE(isLine(image.pixelColor(x, y))) << x << "," << y;
        }
    }
}

TEST(SystemMonitorChartScene, HoverPicksTheNearestSampleAndKeepsItsIndexWhileThePointerRests) {
    SystemStatusHistorySeries series;
    appendCPU(series, start, 10);
    appendCPU(series, start + 2s, 20);
    appendCPU(series, start + 4s, std::nullopt);
    Scene scene(QStringLiteral("SystemMonitorChart.qml"), chartProperties(series), {120, 88});
    auto* chart = qobject_cast<SystemMonitorChartItem*>(scene.root());
    ASSERT_NE(chart, nullptr);
    QTest::mouseMove(&scene.window(), QPoint(58, 40));
    scene.settle();
    EXPECT_EQ(chart->hoveredIndex(), 1);
    EXPECT_TRUE(chart->tooltipVisible());
    EXPECT_EQ(chart->tooltipTime().toStdString(), SystemMonitorPresentation::time(start + 2s));
    EXPECT_EQ(chart->tooltipValue(), "20,0\u00A0%");
    chart->hoverAt(119);
    EXPECT_EQ(chart->tooltipValue(), "Нет данных");
    chart->hoverAt(30); // half-way between the first two: the earlier
    EXPECT_EQ(chart->hoveredIndex(), 0);

    // New samples do not move the index; the tooltip names the point now there.
    series.clear();
    appendCPU(series, start + 10s, 55);
    appendCPU(series, start + 12s, 65);
    EXPECT_EQ(chart->hoveredIndex(), 0);
    EXPECT_EQ(chart->tooltipValue(), "55,0\u00A0%");
    chart->hoverAt(119);
    EXPECT_EQ(chart->hoveredIndex(), 1);
    series.clear();
    appendCPU(series, start, 1);
    EXPECT_EQ(chart->hoveredIndex(), 1);
    EXPECT_FALSE(chart->tooltipVisible()); // the index lies outside the history

    chart->hoverLeft();
    EXPECT_EQ(chart->hoveredIndex(), -1);
}

} // namespace
} // namespace sorvel::test
