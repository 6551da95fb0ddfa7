#pragma once
// Switches the display of the selected camera's live frames off and on while acquisition goes
// on. The flag lives in each camera's acquisition controller, so every camera keeps its own.

#include <QObject>

#include <libkelvane/widgets/use_case_controller.h>

namespace libkelvane {
class CameraProxy;
}

class NoDisplayUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    NoDisplayUseCase(libkelvane::CameraProxy* proxy, QObject* parent);
    ~NoDisplayUseCase() override;

    // Whether the selected camera displays its frames; false without a selected camera.
    bool getDisplayFrames() const;

public slots:
    // Takes the state of the "No display" action: while it is on, frames are not displayed.
    void setDisplayFrames(bool noDisplay);

private:
    libkelvane::CameraProxy* proxy_;
};
