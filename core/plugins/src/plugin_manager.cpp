#include "libkelvane/plugin_manager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#include <utility>

namespace libkelvane {

Plugin::Plugin(QObject* instance, QJsonObject metaData)
    : instance_(instance), metaData_(std::move(metaData)) {}

Plugin::~Plugin() = default;

QString Plugin::key() const { return metaData_.value(QStringLiteral("IID")).toString(); }

StaticPlugin::StaticPlugin(QStaticPlugin const& plugin) : Plugin(plugin.instance(), plugin.metaData()) {}

StaticPlugin::~StaticPlugin() { delete instance_; }

DynamicPlugin::DynamicPlugin(QString const& filePath)
    : DynamicPlugin(std::make_unique<QPluginLoader>(filePath)) {}

DynamicPlugin::DynamicPlugin(std::unique_ptr<QPluginLoader> loader)
    : Plugin(loader->instance(), loader->metaData()), loader_(std::move(loader)) {
    loader_->load();
}

DynamicPlugin::~DynamicPlugin() {
    // The loader deletes the root instance before the library's code goes.
    if (loader_->isLoaded()) {
        loader_->unload();
    }
}

bool DynamicPlugin::isLoaded() const { return loader_->isLoaded(); }

QString DynamicPlugin::errorString() const { return loader_->errorString(); }

PluginManager::PluginManager() {
    loadStaticPlugins();
    loadDynamicPlugins();
}

QObject* PluginManager::getInstance(QString const& key) const {
    auto it = plugins_.constFind(key);
    return it == plugins_.cend() ? nullptr : it.value()->instance();
}

void PluginManager::loadStaticPlugins() {
    for (QStaticPlugin const& plugin : QPluginLoader::staticPlugins()) {
        insert(std::make_shared<StaticPlugin>(plugin));
    }
}

void PluginManager::loadDynamicPlugins() {
    QDir directory(QCoreApplication::applicationDirPath());
    if (!directory.cd(QStringLiteral("plugins"))) {
        return;
    }
    // Every file is tried, whatever its name: the loader decides what is a plugin.
    for (QFileInfo const& entry : directory.entryInfoList(QDir::Files, QDir::NoSort)) {
        auto plugin = std::make_shared<DynamicPlugin>(entry.absoluteFilePath());
        if (plugin->isLoaded()) {
            insert(std::move(plugin));
        } else {
            std::fprintf(stdout, "%s\n", plugin->errorString().toLocal8Bit().constData());
            std::fflush(stdout);
        }
    }
}

void PluginManager::insert(std::shared_ptr<Plugin> plugin) {
    // Replacing releases the earlier holder, which deletes or unloads that plugin.
    plugins_.insert(plugin->key(), std::move(plugin));
}

}  // namespace libkelvane
