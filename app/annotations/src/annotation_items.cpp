#include "annotations/annotation_items.h"

#include "scene_bounds.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QInputDialog>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTextOption>
#include <QtMath>

namespace {

QPen outlinePen(double width, QColor const& colour) {
    return QPen(QBrush(colour, Qt::SolidPattern), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Enough for a square cap at any angle and for antialiasing.
QRectF widened(QRectF const& rect, double penWidth) {
    double const margin = penWidth + 1.0;
    return rect.normalized().adjusted(-margin, -margin, margin, margin);
}

constexpr double kArrowLength = 10.0;
constexpr double kArrowHalfWidth = 6.0;
constexpr double kLabelOffset = 5.0;

}  // namespace

// --- free-hand line ---

AnnotationFreeHandLine::AnnotationFreeHandLine(double x, double y, double width, QColor colour)
    : width_(width), colour_(colour) {
    setPath(QPainterPath(QPointF(x, y)));
}

AnnotationFreeHandLine::~AnnotationFreeHandLine() = default;

void AnnotationFreeHandLine::updatePosition(double x, double y) {
    QPainterPath extended = path();
    extended.lineTo(x, y);
    setPath(extended);
}

QRectF AnnotationFreeHandLine::boundingRect() const { return widened(path().controlPointRect(), width_); }

void AnnotationFreeHandLine::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    painter->setPen(outlinePen(width_, colour_));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path());
}

// --- line ---

AnnotationLine::AnnotationLine(double x, double y, double width, QColor colour) : width_(width), colour_(colour) {
    setLine(x, y, x, y);
}

AnnotationLine::~AnnotationLine() = default;

void AnnotationLine::updatePosition(double x, double y) { setLine(QLineF(line().p1(), QPointF(x, y))); }

QRectF AnnotationLine::boundingRect() const {
    QLineF const l = line();
    return widened(QRectF(l.p1(), l.p2()), width_);
}

void AnnotationLine::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    painter->setPen(outlinePen(width_, colour_));
    painter->drawLine(line());
}

// --- rectangle ---

AnnotationRectangle::AnnotationRectangle(double x, double y, double width, QColor colour)
    : width_(width), colour_(colour) {
    setRect(x, y, 0, 0);
}

AnnotationRectangle::~AnnotationRectangle() = default;

void AnnotationRectangle::updatePosition(double x, double y) {
    QRectF const current = rect();
    setRect(current.x(), current.y(), x - current.x(), y - current.y());
}

QRectF AnnotationRectangle::boundingRect() const { return widened(rect(), width_); }

void AnnotationRectangle::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    painter->setPen(outlinePen(width_, colour_));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(rect());
}

// --- circle ---

AnnotationCircle::AnnotationCircle(double x, double y, double width, QColor colour) : width_(width), colour_(colour) {
    setRect(x, y, 0, 0);
}

AnnotationCircle::~AnnotationCircle() = default;

void AnnotationCircle::updatePosition(double x, double y) {
    QPointF const centre = rect().center();
    double const radius = QLineF(centre, QPointF(x, y)).length();
    setRect(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
}

QRectF AnnotationCircle::boundingRect() const { return widened(rect(), width_); }

void AnnotationCircle::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    painter->setPen(outlinePen(width_, colour_));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(rect());
}

// --- measurement ---

AnnotationMeasurement::AnnotationMeasurement(double x, double y, QColor colour, double factor)
    : colour_(colour), factor_(factor) {
    setLine(x, y, x, y);
}

AnnotationMeasurement::~AnnotationMeasurement() = default;

void AnnotationMeasurement::updatePosition(double x, double y) {
    setLine(QLineF(line().p1(), QPointF(x, y)));
    update();
}

QFont AnnotationMeasurement::labelFont() { return QFont(QStringLiteral("Arial"), 10); }

QString AnnotationMeasurement::labelText() const { return QString::number(line().length() * factor_, 'f', 2); }

QPointF AnnotationMeasurement::labelOrigin() const {
    QLineF const l = line();
    QPointF const middle = (l.p1() + l.p2()) / 2.0;
    double const angle = l.angle();
    double const size = labelFont().pointSizeF();
    double y = middle.y();
    if (angle <= 90.0) {
        y += (size + kLabelOffset) * (90.0 - angle) / 90.0;
    } else if (angle <= 180.0) {
        y -= kLabelOffset * (angle - 90.0) / 90.0;
    } else if (angle <= 270.0) {
        y += (size + kLabelOffset) * (270.0 - angle) / 90.0;
    } else {
        y -= kLabelOffset * (angle - 270.0) / 90.0;
    }
    return QPointF(middle.x() + kLabelOffset, y);
}

QVector<QLineF> AnnotationMeasurement::arrowStrokes() const {
    QLineF const l = line();
    double const length = l.length();
    if (length == 0.0) {
        return {};
    }
    QPointF const direction = (l.p2() - l.p1()) / length;
    QPointF const normal(-direction.y(), direction.x());
    QPointF const baseA = l.p1() + direction * kArrowLength;
    QPointF const baseB = l.p2() - direction * kArrowLength;
    QPointF const side = normal * kArrowHalfWidth;
    return {QLineF(l.p1(), baseA + side), QLineF(l.p1(), baseA - side), QLineF(l.p2(), baseB + side),
            QLineF(l.p2(), baseB - side)};
}

QRectF AnnotationMeasurement::boundingRect() const {
    QLineF const l = line();
    QRectF bounds = QRectF(l.p1(), l.p2()).normalized();
    if (l.length() == 0.0) {
        return bounds.adjusted(-1, -1, 1, 1);
    }
    for (QLineF const& stroke : arrowStrokes()) {
        bounds |= QRectF(stroke.p1(), stroke.p2()).normalized();
    }
    QFontMetricsF const metrics(labelFont());
    bounds |= metrics.boundingRect(labelText()).translated(labelOrigin());
    // The label's metrics may differ a little on another paint device.
    return bounds.adjusted(-3, -3, 3, 3);
}

void AnnotationMeasurement::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    QLineF const l = line();
    if (l.length() == 0.0) {
        return;
    }
    painter->setPen(QPen(colour_));
    painter->drawLine(l);
    painter->drawLines(arrowStrokes());
    painter->setFont(labelFont());
    painter->drawText(labelOrigin(), labelText());
}

// --- text ---

AnnotationText::AnnotationText(double x, double y, QFont font, QColor colour, QWidget* parent)
    : font_(font), colour_(colour), dialogParent_(parent) {
    setFont(font_);
    setPos(x, y);
    setText();
}

AnnotationText::~AnnotationText() = default;

namespace {

AnnotationText::TextDialog& textDialog() {
    static AnnotationText::TextDialog dialog = AnnotationText::defaultTextDialog();
    return dialog;
}

}  // namespace

AnnotationText::TextDialog AnnotationText::defaultTextDialog() {
    return [](QWidget* parent) {
        return QInputDialog::getText(parent, QStringLiteral("Enter text"), QString(), QLineEdit::Normal, QString());
    };
}

void AnnotationText::setTextDialog(TextDialog dialog) { textDialog() = dialog ? std::move(dialog) : defaultTextDialog(); }

void AnnotationText::setText() { setPlainText(textDialog()(dialogParent_)); }

void AnnotationText::paint(QPainter* painter, QStyleOptionGraphicsItem const*, QWidget*) {
    painter->setPen(QPen(colour_));
    painter->setFont(font());
    painter->drawText(QGraphicsTextItem::boundingRect(), toPlainText(), QTextOption());
}

// --- group ---

AnnotationItemGroup::AnnotationItemGroup() = default;

AnnotationItemGroup::~AnnotationItemGroup() = default;

QRectF AnnotationItemGroup::boundingRect() const { return sceneBoundsOf(*this); }
