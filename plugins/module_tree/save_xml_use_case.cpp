/*
 * Copies a description file out of a module's register port into a file the user picks. saveXml
 * drives the sequence: getModule turns type and key into a module, the module or its remote device
 * supplies the port, getSaveFilePath asks for the target, and writeFile stores the bytes. The
 * port's file is read only after a path is chosen, so a cancelled dialog costs no transfer.
 */
#include "save_xml_use_case.h"

#include <QByteArray>
#include <QDir>
#include <QFileDialog>
#include <QFile>
#include <QStandardPaths>

#include <stdexcept>

#include <libkelvane/cameras/camera_manager.h>
#include <libkelvane/devices/device.h>
#include <libkelvane/devices/device_manager.h>
#include <torv/core/device.h>
#include <torv/core/device_descriptor.h>
#include <torv/core/interface.h>
#include <torv/core/port.h>
#include <torv/core/port_url.h>
#include <torv/core/remote_device.h>
#include <torv/core/system.h>
#include <utilx/file/user_file.h>

namespace {

// Qt's function has further defaulted parameters, which a std::function cannot fill in; this
// wrapper has exactly the four that FileDialog passes.
QString defaultFileDialog(QWidget* parent, QString const& caption, QString const& proposedPath,
                          QString const& filter) {
    return QFileDialog::getSaveFileName(parent, caption, proposedPath, filter);
}

// The size test must come first: for a shorter text the unsigned subtraction would wrap round and
// compare would throw std::out_of_range.
bool endsWith(std::string const& text, std::string const& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

SaveXmlUseCase::SaveXmlUseCase(std::shared_ptr<libkelvane::CameraManager> cameraManager, QWidget* parent)
    : UseCaseController(parent),
      cameraManager_(std::move(cameraManager)),
      parent_(parent),
      fileDialog_(defaultFileDialog) {}

SaveXmlUseCase::~SaveXmlUseCase() = default;

// Calling an empty std::function throws, so fileDialog_ is never left empty.
void SaveXmlUseCase::setFileDialog(FileDialog dialog) { fileDialog_ = dialog ? std::move(dialog) : defaultFileDialog; }

// Searches the visible modules of the given type only. A missing manager, an unknown type and an
// unmatched key all fall through to the one throw at the end.
std::shared_ptr<torv::core::Module> SaveXmlUseCase::getModule(QString const& type, std::string const& key) const {
    libkelvane::DeviceManager* deviceManager = cameraManager_ ? cameraManager_->deviceManager() : nullptr;
    if (deviceManager != nullptr) {
        libkelvane::ManagedModules const modules = deviceManager->getVisibleModules();
        if (type == QLatin1String("tl")) {
            for (auto const& system : modules.systems) {
                if (system->Key() == key) {
                    // The cast shares ownership with the listed pointer and gives the non-const
                    // type that the return needs.
                    return std::const_pointer_cast<torv::core::System>(system);
                }
            }
        } else if (type == QLatin1String("interface")) {
            for (auto const& interface : modules.interfaces) {
                if (interface->Key() == key) {
                    return std::const_pointer_cast<torv::core::Interface>(interface);
                }
            }
        } else if (type == QLatin1String("device")) {
            // An open device is looked for first, so that it is reused rather than opened a second
            // time.
            if (auto const opened = deviceManager->getDevice(QString::fromStdString(key))) {
                return opened->getModule();
            }
            for (auto const& descriptor : modules.deviceDescriptors) {
                if (descriptor->Key() == key) {
                    return descriptor->OpenDevice(torv::core::DeviceAccessType::ReadOnly);
                }
            }
        }
    }
    throw std::runtime_error("Invlide type: " + type.toStdString());
}

void SaveXmlUseCase::saveXml(QString const& type, std::string const& key, bool remote) {
    // Holds a device opened only for this call until the file is written.
    std::shared_ptr<torv::core::Module> const module = getModule(type, key);
    std::shared_ptr<torv::core::Port> port;
    if (remote) {
        // A module that is no Device gives null here, which ends the call before the dialog opens.
        auto const device = std::dynamic_pointer_cast<torv::core::Device>(module);
        if (!device) {
            throw std::runtime_error("Couldn't downcast Module to Device. This shouldn't ever happen.");
        }
        port = device->RemoteDevice()->Port();
    } else {
        port = module->Port();
    }
    // Only the first URL counts; at() throws when the list is empty.
    auto const url = port->URLs().at(0);
    std::string const path = getSaveFilePath(url->FileName());
    if (path.empty()) {
        return;
    }
    // The URL locates the file in the port's register space. The bytes read there are written
    // unchanged, so an archive stays packed.
    std::uint64_t const address = url->FileRegisterAddress();
    auto const size = static_cast<std::uint32_t>(url->FileSize());
    std::vector<unsigned char> const bytes = port->Read(address, size);
    writeFile(QString::fromStdString(path),
              QByteArray(reinterpret_cast<char const*>(bytes.data()), static_cast<int>(bytes.size())));
}

void SaveXmlUseCase::writeFile(QString const& path, QByteArray const& bytes) const {
    // A failure leaves an existing file as it was, and says why with the path: a folder, a FIFO or
    // a full disk is no matter of access rights.
    utilx::file::ReplacingFile file(QFile::encodeName(path).toStdString());
    file.write(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    file.commit();
}

QString SaveXmlUseCase::proposedPath(std::string const& fileName) {
    QString name = QString::fromUtf8(fileName.data(), static_cast<int>(fileName.size()));
    // Only the last component counts, with either kind of separator.
    int const slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    // Without a separator slash is -1, and mid(0) keeps the whole name. For "C:\x/cam.zip" the
    // last separator is at 4, so mid(5) leaves "cam.zip".
    name = name.mid(slash + 1);
    QString const folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // cleanPath would resolve "." to the folder itself and ".." to its parent, so these names,
    // like an empty one, propose just the folder.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) {
        return QDir::cleanPath(folder);
    }
    return QDir::cleanPath(folder + QDir::separator() + name);
}

// Only the last letters decide: "cam.zip" gets the ZIP filter, while "cam.bin" gets "*", which
// hides nothing.
QString SaveXmlUseCase::filterFor(std::string const& fileName) {
    if (endsWith(fileName, "xml")) {
        return tr(" XML(*.xml) ");
    }
    if (endsWith(fileName, "zip")) {
        return tr(" ZIP(*.zip) ");
    }
    return QStringLiteral("*");
}

std::string SaveXmlUseCase::getSaveFilePath(std::string const& fileName) {
    QString const chosen = fileDialog_(parent_, tr("Save Xml"), proposedPath(fileName), filterFor(fileName));
    // saveXml turns this back with fromStdString, which also reads UTF-8, so non-ASCII paths
    // survive the round trip.
    return chosen.toUtf8().toStdString();
}
