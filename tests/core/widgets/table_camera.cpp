#include "table_camera.h"

#include <libkelvane/features/feature_meta_types.h>

namespace widgets_test {

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "core_widgets_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) {
        new QApplication(argc, argv);
    }
    libkelvane::registerFeatureMetaTypes();
}

SelectedNodeData TableCamera::selectorData(const QString&, const QVariant& selectorValue, const QString&) const {
    return selected.value(selectorValue.toString());
}

void TableCamera::addFeature(const QString& name, torv::core::nodes::NodeType type,
                             const QMap<int, QVariant>& values) {
    set(name, {{Feature::NameRole, name},
               {Feature::ImplementedRole, true},
               {Feature::TypeRole, QVariant::fromValue(type)},
               {Feature::AccessStatusRole, QVariant::fromValue(torv::core::nodes::NodeAccessStatus::ReadWrite)}});
    set(name, values);
}

void TableCamera::remove(const QString& name) {
    for (auto it = roles_.begin(); it != roles_.end();) {
        it = it.key().first == name ? roles_.erase(it) : std::next(it);
    }
}

QStringList TableCamera::names() const {
    QStringList result;
    for (auto it = roles_.begin(); it != roles_.end(); ++it) {
        if (it.key().second == Feature::NameRole) {
            result << it.key().first;
        }
    }
    return result;
}

TableFixture::TableFixture() {
    EnsureApplication();
    libkelvane::CameraManager::Backend backend;
    backend.openDevice = [](const QString&) { return true; };
    backend.createCamera = [this](const std::shared_ptr<libkelvane::CameraManager>&,
                                  const QString& key) -> std::unique_ptr<libkelvane::CameraInterface> {
        auto camera = std::make_unique<TableCamera>(key);
        cameras_[key] = camera.get();
        return camera;
    };
    backend.closeDevice = [](const QString&) {};
    manager = std::make_shared<libkelvane::CameraManager>(std::move(backend));
    proxy = std::make_unique<libkelvane::CameraProxy>(manager);
}

TableFixture::~TableFixture() {
    proxy.reset();
    manager->removeAllCameras();
}

TableCamera* TableFixture::select(const QString& key) {
    if (!manager->hasCamera(key)) {
        manager->addCamera(key);
    }
    proxy->selectCamera(key);
    return cameras_.value(key);
}

}  // namespace widgets_test
