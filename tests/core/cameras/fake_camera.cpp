#include "fake_camera.h"

#include <stdexcept>

namespace cameras_test {

FakeCamera::~FakeCamera() {
    if (deletedKeys) {
        deletedKeys->append(key_);
    }
}

void FakeCamera::invalidateFeatures() {
    ++invalidations;
    emit dataChanged("Width", {269});
}

QVariant FakeCamera::data(const QString& name, int role) const {
    if (name == "Width" && role == 269) {
        return 640;
    }
    return {};
}

SelectedNodeData FakeCamera::selectorData(const QString&, const QVariant& selectorValue, const QString&) const {
    SelectedNodeData d;
    d.value = selectorValue;
    return d;
}

bool FakeCamera::setData(const QString& name, const QVariant& value, int) {
    calls << QString("setData %1=%2").arg(name, value.toString());
    return name == "Width";
}

void FakeCamera::readFileFromDevice(const QString& deviceFile, const QString& localPath, const Progress& progress) {
    if (duringRead) {
        duringRead();
    }
    if (progress) {
        progress(100.0F);
    }
    calls << "read " + deviceFile + " " + localPath;
}

void FakeCamera::readFileFromDevice(const QString& deviceFile, std::ostream& output, const Progress&) {
    output << "content of " << deviceFile.toStdString();
}

std::shared_ptr<libkelvane::CameraManager> FakeBackend::makeManager() {
    libkelvane::CameraManager::Backend backend;
    backend.openDevice = [this](const QString& key) {
        if (refusedKeys.contains(key)) {
            return false;
        }
        opened << key;
        return true;
    };
    backend.createCamera = [this](const std::shared_ptr<libkelvane::CameraManager>&,
                                  const QString& key) -> std::unique_ptr<libkelvane::CameraInterface> {
        if (throwingKeys.contains(key)) {
            throw std::runtime_error("Width is missing");
        }
        auto camera = std::make_unique<FakeCamera>(key);
        camera->deletedKeys = deletedKeys;
        cameras[key] = camera.get();
        return camera;
    };
    backend.closeDevice = [this](const QString& key) { closed << key; };
    backend.serialNumber = [](const QString& key) { return "SN-" + key.toStdString(); };
    return std::make_shared<libkelvane::CameraManager>(std::move(backend));
}

}  // namespace cameras_test
