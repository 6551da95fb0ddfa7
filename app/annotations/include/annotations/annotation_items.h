#pragma once
// The annotations a user draws over a camera image, in scene coordinates (one unit is one
// image pixel). Each item copies its colour, width, font or factor when it is created and
// keeps them; only the item being drawn changes, through updatePosition.

#include <functional>

#include <QColor>
#include <QFont>
#include <QGraphicsEllipseItem>
#include <QGraphicsItemGroup>
#include <QGraphicsLineItem>
#include <QGraphicsPathItem>
#include <QGraphicsRectItem>
#include <QGraphicsTextItem>
#include <QLineF>
#include <QPointF>
#include <QString>
#include <QVector>

class QWidget;

// A line that follows the pointer: one straight segment per pointer move.
class AnnotationFreeHandLine : public QGraphicsPathItem {
public:
    AnnotationFreeHandLine(double x, double y, double width, QColor colour);
    ~AnnotationFreeHandLine() override;

    void updatePosition(double x, double y);

    // Covers the stroke of the wide pen, so nothing of an earlier shape remains on screen.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

private:
    double width_;
    QColor colour_;
};

class AnnotationLine : public QGraphicsLineItem {
public:
    AnnotationLine(double x, double y, double width, QColor colour);
    ~AnnotationLine() override;

    // Moves the end point; the press point stays.
    void updatePosition(double x, double y);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

private:
    double width_;
    QColor colour_;
};

class AnnotationRectangle : public QGraphicsRectItem {
public:
    AnnotationRectangle(double x, double y, double width, QColor colour);
    ~AnnotationRectangle() override;

    // Keeps the press point as the origin; width and height turn negative left of or above it.
    void updatePosition(double x, double y);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

private:
    double width_;
    QColor colour_;
};

class AnnotationCircle : public QGraphicsEllipseItem {
public:
    AnnotationCircle(double x, double y, double width, QColor colour);
    ~AnnotationCircle() override;

    // The press point stays the centre; the pointer sets the radius.
    void updatePosition(double x, double y);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

private:
    double width_;
    QColor colour_;
};

// A line with an open arrow head at each end and its length times the conversion factor as a
// label beside its middle.
class AnnotationMeasurement : public QGraphicsLineItem {
public:
    AnnotationMeasurement(double x, double y, QColor colour, double factor);
    ~AnnotationMeasurement() override;

    void updatePosition(double x, double y);

    // The label, e.g. "100.00" for 200 units at factor 0.5.
    QString labelText() const;
    // The start of the label's base line.
    QPointF labelOrigin() const;
    // The four strokes of the arrow heads: two from the start, two from the end; empty for a
    // line of length 0.
    QVector<QLineF> arrowStrokes() const;
    // The label's font: 10 points of "Arial" (or what the system substitutes).
    static QFont labelFont();

    // Covers the arrow heads and the label, which reach beyond the line.
    QRectF boundingRect() const override;
    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

private:
    QColor colour_;
    double factor_;
};

// A text placed with one click; its constructor asks for the text in a modal dialog, so the
// event loop runs nested inside it. A cancelled dialog leaves an empty text.
class AnnotationText : public QGraphicsTextItem {
public:
    // Asks for the text with a dialog parented to the given widget (so that it closes with it);
    // a null text when cancelled. Replaceable, so tests run without the modal dialog.
    using TextDialog = std::function<QString(QWidget* parent)>;

    AnnotationText(double x, double y, QFont font, QColor colour, QWidget* parent);
    ~AnnotationText() override;

    void setText();

    // Qt's text input dialog titled "Enter text".
    static TextDialog defaultTextDialog();
    // An empty function brings back the default.
    static void setTextDialog(TextDialog dialog);

    void paint(QPainter* painter, QStyleOptionGraphicsItem const* option, QWidget* widget) override;

private:
    QFont font_;
    QColor colour_;
    QWidget* dialogParent_;
};

// Holds every annotation of one camera window. Its bounds are its scene's rectangle, so with
// clipping to its shape no annotation is drawn beside the image.
class AnnotationItemGroup : public QGraphicsItemGroup {
public:
    AnnotationItemGroup();
    ~AnnotationItemGroup() override;

    QRectF boundingRect() const override;
};
