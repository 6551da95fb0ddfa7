#pragma once
// A slider bound to a range feature. It works in units of the feature's increment, holds the
// feature's updates while its handle is held, and writes at every move, click, wheel turn and
// arrow-key release.

#include <QSlider>
#include <QVector>

namespace libkelvane {

class CheckAccessModeUseCase;
class LogarithmicFeatureUseCase;
class RangeFeatureUseCase;
class RangeFeatureUseCaseInterface;
class SelectorFeatureUseCase;

class NodeSlider : public QSlider {
    Q_OBJECT
public:
    explicit NodeSlider(QWidget* parent = nullptr);

    void init(RangeFeatureUseCase* useCase);
    void init(LogarithmicFeatureUseCase* useCase);
    void init(SelectorFeatureUseCase* useCase);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void onDataChanged(QString name, QVector<int> roles);
    void onSliderMoved(int value);
    void onSliderReleased();

private:
    int restrictSliderValueToBounds(int value) const;
    int roundSliderValueToIncrementCorrectedValue(int value) const;

    RangeFeatureUseCaseInterface* useCase_ = nullptr;
    CheckAccessModeUseCase* accessMode_ = nullptr;
    int pendingValue_ = 0;
    int pendingSingleStep_ = 0;
    int pendingMinimum_ = 0;
    int pendingMaximum_ = 0;
    double factor_ = 1.0;
    bool moving_ = false;
};

}  // namespace libkelvane
