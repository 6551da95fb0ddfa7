#pragma once
// Whether the log view follows its newest row; kept in the settings between runs.

#include <libkelvane/widgets/use_case_controller.h>

class AutoScrollLogUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    // On, unless the settings say otherwise.
    explicit AutoScrollLogUseCase(QObject* parent);
    ~AutoScrollLogUseCase() override;

    bool getAutoScrollLog() const;

public slots:
    void setAutoScrollLog(bool autoScroll);

public:
    void restoreSettings();
    void saveSettings();

private:
    bool autoScroll_;
};
