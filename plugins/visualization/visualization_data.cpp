#include "visualization_data.h"

#include <QColor>
#include <QJsonArray>
#include <QJsonValue>
#include <algorithm>

#include "libkelvane/cameras/camera_proxy.h"

namespace {

// Curves are drawn with y growing upwards to this height for the largest value.
constexpr double kCurveHeight = 1000.0;

QJsonObject objectAt(QJsonObject const& json, char const* key) { return json.value(QLatin1String(key)).toObject(); }

}  // namespace

VisualizationData::VisualizationData(QObject* parent) : QObject(parent) {
    static int const registered =
        qRegisterMetaType<VisualizationData::VisualizationItems>("VisualizationData::VisualizationItems");
    Q_UNUSED(registered)
}

VisualizationData::~VisualizationData() = default;

void VisualizationData::setCameraProxy(libkelvane::CameraProxy* proxy) {
    proxy_ = proxy;
    if (proxy_ != nullptr) {
        connect(proxy_, qOverload<QJsonObject>(&libkelvane::CameraProxy::dataChanged), this,
                &VisualizationData::onDataChanged);
    }
}

void VisualizationData::collectLineData(bool collect, bool horizontal) {
    sendCommand({{horizontal ? QStringLiteral("collectHorizontalLineData") : QStringLiteral("collectVerticalLineData"),
                  collect}});
}

void VisualizationData::collectHistogramData(bool collect) {
    sendCommand({{QStringLiteral("collectHistogramData"), collect}});
}

void VisualizationData::sendCommand(QJsonObject const& command) {
    if (proxy_ != nullptr) {
        proxy_->onDataChanged(command);
    }
}

void VisualizationData::onDataChanged(QJsonObject const& json) { processVisualizationData(json); }

void VisualizationData::processVisualizationData(QJsonObject const& json) {
    VisualizationItems items;
    QJsonObject const horizontal = objectAt(json, "horizontalLineData");
    if (!horizontal.isEmpty()) {
        LineResult line = processLineData(horizontal);
        items.horizontalLine = std::move(line.items);
        items.horizontalLineLength = line.length;
    }
    QJsonObject const vertical = objectAt(json, "verticalLineData");
    if (!vertical.isEmpty()) {
        LineResult line = processLineData(vertical);
        items.verticalLine = std::move(line.items);
        items.verticalLineLength = line.length;
    }
    QJsonObject const histogram = objectAt(json, "histogramData");
    if (!histogram.isEmpty()) {
        items.histogram = processHistogramData(histogram);
    }
    emit visualizationDataChanged(items);
}

VisualizationData::LineResult VisualizationData::processLineData(QJsonObject const& json) const {
    auto const format = static_cast<torv::ipl::PixelFormatName>(json.value(QLatin1String("pixelFormat")).toInt());
    // An unknown format throws here; the message is then dropped as a whole.
    unsigned const maximum = torv::ipl::PixelFormat(format).MaximumValuePerChannel();
    QPen pen;
    LineResult result;
    QJsonArray const channels = json.value(QLatin1String("channelData")).toArray();
    for (int i = 0; i < channels.size(); ++i) {
        setPenColor(format, i, pen);
        result.items.append(createLineViewItem(pen, kCurveHeight, 1, maximum, channels.at(i).toObject()));
    }
    if (!channels.isEmpty()) {
        result.length = channels.at(0).toObject().value(QLatin1String("values")).toArray().size();
    }
    return result;
}

QList<VisualizationData::VisualizationItem> VisualizationData::processHistogramData(QJsonObject const& json) const {
    auto const format = static_cast<torv::ipl::PixelFormatName>(json.value(QLatin1String("pixelFormat")).toInt());
    QPen pen;
    QList<VisualizationItem> items;
    QJsonArray const channels = json.value(QLatin1String("channelData")).toArray();
    for (int i = 0; i < channels.size(); ++i) {
        setPenColor(format, i, pen);
        items.append(createHistogramItem(pen, kCurveHeight, 1, channels.at(i).toObject()));
    }
    return items;
}

VisualizationData::VisualizationItem VisualizationData::createLineViewItem(QPen const& pen, double yScale,
                                                                           double xScale, unsigned maxValue,
                                                                           QJsonObject const& channel) const {
    VisualizationItem item;
    item.curvePen = pen;
    QPainterPath path(QPointF(0, 0));
    QJsonArray const values = channel.value(QLatin1String("values")).toArray();
    // A format reporting no range would divide by zero; such a curve stays on the base line.
    double const maximum = maxValue == 0 ? 1.0 : static_cast<double>(maxValue);
    for (int i = 0; i < values.size(); ++i) {
        double const y = -values.at(i).toDouble() / maximum * yScale;
        path.lineTo(i * xScale, y);
        path.lineTo((i + 1) * xScale, y);
    }
    item.painterPath = path;
    return item;
}

VisualizationData::VisualizationItem VisualizationData::createHistogramItem(QPen const& pen, double yScale,
                                                                            double xScale,
                                                                            QJsonObject const& channel) const {
    VisualizationItem item;
    item.curvePen = pen;
    QJsonArray const bins = channel.value(QLatin1String("bins")).toArray();
    qint64 largest = 0;
    for (QJsonValue const bin : bins) {
        largest = std::max<qint64>(largest, static_cast<qint64>(bin.toDouble()));
    }
    if (largest == 0) {
        return item;
    }
    QPainterPath path(QPointF(0, 0));
    for (int i = 0; i < bins.size(); ++i) {
        double const y = -bins.at(i).toDouble() / static_cast<double>(largest) * yScale;
        path.lineTo(i * xScale, y);
        path.lineTo((i + 1) * xScale, y);
    }
    item.painterPath = path;
    return item;
}

void VisualizationData::setPenColor(torv::ipl::PixelFormatName format, int channel, QPen& pen) const {
    QString const name = QString::fromStdString(torv::ipl::ToString(format));
    QColor colour;
    if (name.startsWith(QLatin1String("Mono")) || name.startsWith(QLatin1String("Bayer"))) {
        colour = QColor(192, 192, 192);
    } else if (name.startsWith(QLatin1String("BGR"))) {
        Qt::GlobalColor const order[] = {Qt::blue, Qt::green, Qt::red};
        colour = channel >= 0 && channel < 3 ? QColor(order[channel]) : QColor(Qt::white);
    } else if (name.startsWith(QLatin1String("RGB"))) {
        Qt::GlobalColor const order[] = {Qt::red, Qt::green, Qt::blue};
        colour = channel >= 0 && channel < 3 ? QColor(order[channel]) : QColor(Qt::white);
    } else {
        return;
    }
    // Width 0 is cosmetic: one device pixel however far the view is scaled.
    pen = QPen(QBrush(colour), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
