#pragma once
// Saves one image to a file: the next automatic name when automatic names are active,
// otherwise a name the user picks. Encoding and writing run on the global thread pool; requests
// made while a batch runs form the next batch, oldest first.

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>

#include <libkelvane/concurrent/run_in_pool.h>
#include <libkelvane/widgets/use_case_controller.h>
#include <QString>

#include "use_cases/file_dialogs.h"

class QWidget;
class SaveImageSequenceUseCase;

enum class SaveImageType : int { Image = 0, ImageWithAnnotations = 1 };

class SaveImageUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    struct SaveTask {
        QString fileName;
        QImage image;
    };

    SaveImageUseCase(SaveImageType type, QWidget* parent);
    // Waits for the running batch and writes the queued requests before returning.
    ~SaveImageUseCase() override;

    void setSaveImageSequenceUseCase(SaveImageSequenceUseCase* useCase);
    void saveImage(QImage image);
    QString getSaveFileName();

    // Writes through a temporary file beside the target, in the format of the suffix; the
    // target is replaced only on success.
    static bool writeImage(QString const& fileName, QImage const& image, QString* error);

    void setSaveFileFunction(file_dialogs::SaveFileFunction function) { m_saveFile = std::move(function); }
    void setOverwriteFunction(file_dialogs::OverwriteFunction function) { m_overwrite = std::move(function); }
    void waitForIdle();

private:
    void runSaveTask();
    static void executeSaveTasks(QList<SaveTask> tasks);
    void onSaveTaskFinished();

    QWidget* m_parent;
    SaveImageSequenceUseCase* m_sequence = nullptr;
    SaveImageType m_type;
    QList<SaveTask> m_queue;
    libkelvane::TaskWatcher<void> m_watcher;
    file_dialogs::SaveFileFunction m_saveFile = file_dialogs::defaultSaveFile();
    file_dialogs::OverwriteFunction m_overwrite = file_dialogs::defaultOverwrite();
};
