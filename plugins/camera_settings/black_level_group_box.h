#pragma once
// The black level of the selected camera, with the selector it is set under.

#include <QGroupBox>

class Ui_BlackLevelGroupBox;

namespace libkelvane {
class CameraProxy;
}

class BlackLevelGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit BlackLevelGroupBox(QWidget* parent = nullptr);
    ~BlackLevelGroupBox() override;

    void init(libkelvane::CameraProxy* proxy);

protected:
    void changeEvent(QEvent* event) override;

private:
    void initBlackLevel(libkelvane::CameraProxy* proxy);

    Ui_BlackLevelGroupBox* ui_;
};
