#pragma once
// Turns the acquisition pipeline's histogram and line messages into drawable curves, and sends
// the commands that switch their collection on and off in the selected camera.

#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPainterPath>
#include <QPen>

#include "torv/ipl/pixel_format.h"

namespace libkelvane {
class CameraProxy;
}

class VisualizationData : public QObject {
    Q_OBJECT
public:
    struct VisualizationItem {
        QPainterPath painterPath;
        QPen curvePen;
    };

    // What one message yields; empty lists where the message has no such data.
    struct VisualizationItems {
        QList<VisualizationItem> horizontalLine;
        int horizontalLineLength = 0;
        QList<VisualizationItem> verticalLine;
        int verticalLineLength = 0;
        QList<VisualizationItem> histogram;
    };

    explicit VisualizationData(QObject* parent = nullptr);
    ~VisualizationData() override;

    void setCameraProxy(libkelvane::CameraProxy* proxy);

    void collectLineData(bool collect, bool horizontal);
    void collectHistogramData(bool collect);

    // Emits visualizationDataChanged for every message, also one without any of our data.
    void processVisualizationData(QJsonObject const& json);

signals:
    void visualizationDataChanged(VisualizationData::VisualizationItems visualizationData);

protected:
    // Hands a command to the proxy, which passes it to the selected camera's pipeline.
    virtual void sendCommand(QJsonObject const& command);

private slots:
    void onDataChanged(QJsonObject const& json);

private:
    struct LineResult {
        QList<VisualizationItem> items;
        int length = 0;
    };

    LineResult processLineData(QJsonObject const& json) const;
    QList<VisualizationItem> processHistogramData(QJsonObject const& json) const;
    VisualizationItem createLineViewItem(QPen const& pen, double yScale, double xScale, unsigned maxValue,
                                         QJsonObject const& channel) const;
    VisualizationItem createHistogramItem(QPen const& pen, double yScale, double xScale,
                                          QJsonObject const& channel) const;
    void setPenColor(torv::ipl::PixelFormatName format, int channel, QPen& pen) const;

    libkelvane::CameraProxy* proxy_ = nullptr;
};

Q_DECLARE_METATYPE(VisualizationData::VisualizationItems)
