#pragma once
// Automatic image names: a base name, a file type and an ordered list of appendices (time,
// date, counter) give the next file name for a save without a file dialog. The settings
// dialog is non-modal; its state takes effect at once and is stored on OK.

#include <QList>
#include <QObject>

#include <libkelvane/widgets/use_case_controller.h>
#include <QString>

#include "use_cases/file_dialogs.h"

class QCheckBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

enum class SaveImageSequenceAppendix : int { Time = 0, Date = 1, Counter = 2 };

class SaveImageSequenceUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    explicit SaveImageSequenceUseCase(QWidget* parent);
    ~SaveImageSequenceUseCase() override;

    bool isActive() const;
    // The next name; it carries the counter from before this call's increment.
    QString getFileName();
    void openSaveImageSequenceSettings();
    void saveSettings();
    void restoreSettings();
    void updateFileName();

    QDialog* dialog() const { return m_dialog; }
    void setSaveFileFunction(file_dialogs::SaveFileFunction function) { m_saveFile = std::move(function); }

public slots:
    void onEnableCheckBoxToggled(bool on);
    void onFileNameButtonPressed();
    void onAddCounterButtonPressed();
    void onAddTimeButtonPressed();
    void onAddDateButtonPressed();
    void onResetCounterButtonPressed();
    void onAccepted();
    void onRejected();

private:
    void initializeDialog();
    void toggleAppendix(QPushButton* button, SaveImageSequenceAppendix appendix, QString const& addText,
                        QString const& removeText);
    void enableWidgets(bool on);

    bool m_active = false;
    QString m_nameWithoutType;
    QList<int> m_appendixSequence;
    int m_counter = 0;
    QString m_baseName;
    QString m_fileType;
    QDialog* m_dialog = nullptr;
    QCheckBox* m_enableCheckBox = nullptr;
    QLineEdit* m_fileNameEdit = nullptr;
    QLineEdit* m_previewEdit = nullptr;
    QPushButton* m_fileNameButton = nullptr;
    QPushButton* m_addCounterButton = nullptr;
    QPushButton* m_addTimeButton = nullptr;
    QPushButton* m_addDateButton = nullptr;
    QPushButton* m_resetCounterButton = nullptr;
    file_dialogs::SaveFileFunction m_saveFile = file_dialogs::defaultSaveFile();
};
