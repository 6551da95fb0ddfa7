#pragma once
// Saves a module's GenICam description file (transport layer, interface, device or the camera
// behind a device) exactly as its register port holds it: a plain XML file or a ZIP archive.

#include <QString>

#include <functional>
#include <memory>
#include <string>

#include <libkelvane/widgets/use_case_controller.h>

class QWidget;

namespace libkelvane {
class CameraManager;
}
namespace torv::core {
class Module;
}

class SaveXmlUseCase : public libkelvane::UseCaseController {
    Q_OBJECT
public:
    // Asks where to save: parent, caption, proposed path, filter; an empty text cancels.
    using FileDialog = std::function<QString(QWidget* parent, QString const& caption, QString const& proposedPath,
                                             QString const& filter)>;

    SaveXmlUseCase(std::shared_ptr<libkelvane::CameraManager> cameraManager, QWidget* parent);
    ~SaveXmlUseCase() override;

    // type is "tl", "interface" or "device"; remote saves the description of the camera behind
    // a device. Every failure leaves as an exception; a cancelled dialog writes nothing.
    void saveXml(QString const& type, std::string const& key, bool remote);
    // A device that is not open here is opened read-only; it closes when the pointer goes.
    std::shared_ptr<torv::core::Module> getModule(QString const& type, std::string const& key) const;
    // The chosen path as UTF-8, empty when the user cancelled.
    std::string getSaveFilePath(std::string const& fileName);

    // The proposal for a reported file name: its last path component in the documents folder,
    // so a device cannot steer the proposal elsewhere.
    static QString proposedPath(std::string const& fileName);
    static QString filterFor(std::string const& fileName);

    // Test seam; an empty function restores Qt's save dialog.
    void setFileDialog(FileDialog dialog);

private:
    void writeFile(QString const& path, QByteArray const& bytes) const;

    std::shared_ptr<libkelvane::CameraManager> cameraManager_;
    QWidget* parent_;
    FileDialog fileDialog_;
};
