#pragma once
// The zoom of an image view: a percentage between getMin() and getMax(), or fit-to-window mode,
// which follows every change of the window or image size. Ctrl with the wheel zooms.

#include <QObject>

class QEvent;
class QGraphicsView;
class QWidget;

class ImageZoom : public QObject {
    Q_OBJECT
public:
    // Starts at 100 % in fit mode and watches the view's viewport.
    ImageZoom(QGraphicsView* view, QObject* parent);
    ~ImageZoom() override;

    int getValue() const { return value_; }
    bool isZoomToFit() const { return zoomToFit_; }
    bool isNormalSize() const { return value_ == 100; }
    static int getMin() { return m_min; }
    static int getMax() { return m_max; }

    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void zoomChanged(int value);

public slots:
    // Outside getMin()..getMax() nothing happens; otherwise leaves fit mode and always emits.
    void zoomByValue(int value);
    // Up to getMax(); at the limit nothing happens.
    void zoomIn(int delta);
    void zoomIn();
    // Down to getMin(); at the limit nothing happens.
    void zoomOut(int delta);
    void zoomOut();
    void normalSize();
    // Fits the whole image in the window; the value may then lie outside the limits.
    void zoomToFit();

private:
    static constexpr int m_min = 20;
    static constexpr int m_max = 1000;
    static constexpr int m_step = 5;

    // Leaves fit mode and scales the view to the value, which is then all there is to its scale.
    void apply(int value);
    void fit();

    QGraphicsView* view_;
    QWidget* viewport_;
    int value_ = 100;
    bool zoomToFit_ = true;
};
