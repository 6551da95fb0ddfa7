#pragma once
// The application's plugins: the ones linked into the executable first, then every file of
// the folder "plugins" beside the executable that loads as a Qt plugin. Each is kept under the
// "IID" of its metadata; a later plugin with the same identifier replaces an earlier one, and
// plugins are visited in ascending order of their identifiers.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPluginLoader>
#include <QString>
#include <QStaticPlugin>
#include <memory>

namespace libkelvane {

// One plugin: its root instance (null when it failed to instantiate) and its metadata.
class Plugin {
public:
    virtual ~Plugin();

    QObject* instance() const { return instance_; }
    QJsonObject const& metaData() const { return metaData_; }
    // The "IID" of the metadata; empty when it has none.
    QString key() const;

protected:
    Plugin(QObject* instance, QJsonObject metaData);

    QObject* instance_;
    QJsonObject metaData_;
};

// A plugin linked into the executable; deleting the holder deletes its instance.
class StaticPlugin : public Plugin {
public:
    explicit StaticPlugin(QStaticPlugin const& plugin);
    ~StaticPlugin() override;
};

// A plugin file; deleting the holder deletes its instance and unloads the library.
class DynamicPlugin : public Plugin {
public:
    explicit DynamicPlugin(QString const& filePath);
    ~DynamicPlugin() override;

    bool isLoaded() const;
    QString errorString() const;

private:
    explicit DynamicPlugin(std::unique_ptr<QPluginLoader> loader);

    std::unique_ptr<QPluginLoader> loader_;
};

class PluginManager {
public:
    // Loads the linked-in plugins, then the plugin folder's files (a missing folder is no
    // error; a file that is no plugin gives one line with the loader's error on standard
    // output).
    PluginManager();
    PluginManager(PluginManager const&) = delete;
    PluginManager& operator=(PluginManager const&) = delete;

    // The root instance of the plugin under the key; null when there is none.
    QObject* getInstance(QString const& key) const;

    // The plugin under the key as T (a pointer to a declared plugin interface); null when
    // there is no such plugin or it does not implement T.
    template <typename T>
    T getInterface(QString const& key) const {
        return qobject_cast<T>(getInstance(key));
    }

    // Every plugin implementing T, in ascending order of the identifiers.
    template <typename T>
    QList<T> getInterfaces() const {
        QList<T> result;
        for (auto const& plugin : plugins_) {
            if (T implementation = qobject_cast<T>(plugin->instance())) {
                result.append(implementation);
            }
        }
        return result;
    }

    // The identifiers of the plugins held, ascending.
    QList<QString> keys() const { return plugins_.keys(); }

private:
    void loadStaticPlugins();
    void loadDynamicPlugins();
    void insert(std::shared_ptr<Plugin> plugin);

    QMap<QString, std::shared_ptr<Plugin>> plugins_;
};

}  // namespace libkelvane
