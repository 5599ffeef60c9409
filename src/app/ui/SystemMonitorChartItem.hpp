#pragma once

// The status monitor's history chart: one painted item that strokes the geometry
// of the presentation library (grid, value line and, for network, the dashed send
// line, all clipped to the chart) and tracks the pointer for the tooltip. It has
// no timer: it repaints when its history series changes and when the pointer
// moves. The tooltip itself is drawn by QML on a card from tooltipTime and
// tooltipValue; the hovered index changes only when the pointer moves or leaves,
// so while the pointer rests a new sample shows whichever point now sits there.

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QString>
#include <optional>

#include <QtQml/qqmlregistration.h>

#include <app/presentation/system/SystemMonitorPresentation.hpp>
#include <app/state/workspace/SystemStatusHistorySeries.hpp>

namespace sorvel {

class SystemMonitorChartItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SystemMonitorChart)
    // A SystemStatusHistorySeries.
    Q_PROPERTY(QObject* history READ history WRITE setHistory NOTIFY historyChanged)
    // The raw value of the resource: "cpu", "memory", "disk" or "network".
    Q_PROPERTY(QString resource READ resourceName WRITE setResourceName NOTIFY resourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QColor gridColor READ gridColor WRITE setGridColor NOTIFY gridColorChanged)
    // The fixed top of the scale (memory total, disk capacity); 0 for none.
    Q_PROPERTY(double total READ total WRITE setTotal NOTIFY totalChanged)
    Q_PROPERTY(int hoveredIndex READ hoveredIndex NOTIFY hoverChanged)
    Q_PROPERTY(bool tooltipVisible READ tooltipVisible NOTIFY hoverChanged)
    Q_PROPERTY(QString tooltipTime READ tooltipTime NOTIFY hoverChanged)
    Q_PROPERTY(QString tooltipValue READ tooltipValue NOTIFY hoverChanged)
    // "История: " and the resource's title.
    Q_PROPERTY(QString accessibilityLabel READ accessibilityLabel NOTIFY resourceChanged)

public:
    explicit SystemMonitorChartItem(QQuickItem* parent = nullptr);

    void paint(QPainter* painter) override;

    QObject* history() const { return m_history; }
    void setHistory(QObject* history);
    QString resourceName() const;
    void setResourceName(const QString& name);
    SystemMonitorResource resource() const noexcept { return m_resource; }
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QColor gridColor() const { return m_gridColor; }
    void setGridColor(const QColor& color);
    double total() const noexcept { return m_total; }
    void setTotal(double total);

    int hoveredIndex() const noexcept { return m_hoveredIndex ? static_cast<int>(*m_hoveredIndex) : -1; }
    bool tooltipVisible() const;
    QString tooltipTime() const;
    QString tooltipValue() const;
    QString accessibilityLabel() const;

    // The pointer at x in the chart's coordinates, or gone.
    void hoverAt(double x);
    void hoverLeft();

signals:
    void historyChanged();
    void resourceChanged();
    void colorChanged();
    void gridColorChanged();
    void totalChanged();
    void hoverChanged();

protected:
    void hoverEnterEvent(QHoverEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;

private:
    std::span<const SystemStatusHistoryPoint> points() const;
    const SystemStatusHistoryPoint* hoveredPoint() const;
    void historyUpdated();

    QPointer<SystemStatusHistorySeries> m_history;
    SystemMonitorResource m_resource = SystemMonitorResource::cpu;
    QColor m_color;
    QColor m_gridColor;
    double m_total = 0;
    std::optional<std::size_t> m_hoveredIndex;
};

} // namespace sorvel
