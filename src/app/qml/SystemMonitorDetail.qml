import QtQuick
import Sorvel
import QtQuick.Controls.Basic
import QtQuick.Layouts

// The detail pane of the chosen resource: its large value with the total or the
// send rate, what is measured, and the chart of the recent samples once two have a
// value, with its scale, times and hover tooltip.
Item {
    id: detail

    required property SystemStatusView status
    readonly property color tone: Theme.color(status.accentLight, status.accentDark)

    implicitHeight: column.implicitHeight + 28

    WorkspaceSurface {
        anchors.fill: parent
        kind: StyleKit.SurfaceKind.card
        cornerRadius: 15
    }
    ColumnLayout {
        id: column
        x: 14
        y: 14
        width: detail.width - 28
        spacing: 7
        RowLayout {
            Layout.fillWidth: true
            Text {
                objectName: "detailValue"
                Layout.alignment: Qt.AlignBaseline
                text: detail.status.detailValue
                textFormat: Text.PlainText
                font.pixelSize: 27
                font.weight: Font.DemiBold
                font.family: StyleKit.figureFamily
                color: detail.tone
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "detailSecondary"
                Layout.alignment: Qt.AlignBaseline
                visible: text.length > 0
                text: detail.status.detailSecondary
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.family: StyleKit.figureFamily
                color: detail.tone
            }
        }
        Text {
            objectName: "detailSubtitle"
            Layout.fillWidth: true
            text: detail.status.detailSubtitle
            textFormat: Text.PlainText
            font.pixelSize: 10
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            visible: detail.status.showsChart
            Text {
                objectName: "chartScale"
                text: detail.status.scaleText
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: Theme.secondaryText
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                visible: detail.status.showsLegend
                text: "↓ Получение   ┄ ↑ Отправка"
                textFormat: Text.PlainText
                font.pixelSize: 9
                color: Theme.secondaryText
            }
        }
        SystemMonitorChart {
            id: chart
            objectName: "historyChart"
            Layout.fillWidth: true
            Layout.preferredHeight: 88
            visible: detail.status.showsChart
            history: detail.status.history
            resource: detail.status.resourceName
            color: detail.tone
            gridColor: Theme.color(0xCBD9ED, 0x3C4E61)
            total: detail.status.chartTotal
            Accessible.name: chart.accessibilityLabel
            // At the chart's top leading corner. It takes no pointer events, so the
            // chart under it keeps tracking the pointer.
            WorkspaceSurface {
                objectName: "chartTooltip"
                visible: chart.tooltipVisible
                kind: StyleKit.SurfaceKind.card
                cornerRadius: 5
                x: 0
                y: 0
                width: tip.implicitWidth + 12
                height: tip.implicitHeight + 12
                Column {
                    id: tip
                    x: 6
                    y: 6
                    spacing: 2
                    Text {
                        objectName: "tooltipTime"
                        text: chart.tooltipTime
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.family: StyleKit.figureFamily
                        color: Theme.secondaryText
                    }
                    Text {
                        objectName: "tooltipValue"
                        text: chart.tooltipValue
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        font.family: StyleKit.figureFamily
                        color: Theme.primaryText
                    }
                }
            }
        }
        RowLayout {
            Layout.fillWidth: true
            visible: detail.status.showsChart
            Text {
                objectName: "chartFirstTime"
                text: detail.status.firstTime
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.family: StyleKit.figureFamily
                color: Theme.secondaryText
            }
            Item {
                Layout.fillWidth: true
            }
            Text {
                objectName: "chartLastTime"
                text: detail.status.lastTime
                textFormat: Text.PlainText
                font.pixelSize: 9
                font.family: StyleKit.figureFamily
                color: Theme.secondaryText
            }
        }
        Text {
            objectName: "chartEmpty"
            Layout.fillWidth: true
            Layout.minimumHeight: 88
            visible: !detail.status.showsChart
            text: "История появится после нескольких измерений"
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.secondaryText
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
    }
}
