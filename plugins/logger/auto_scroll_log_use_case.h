#pragma once
// Whether the log view follows its newest row; kept in the settings between runs.

#include <QObject>

// Plain QObject base: the use-case base class of the core is not available to plugins yet.
class AutoScrollLogUseCase : public QObject {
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
