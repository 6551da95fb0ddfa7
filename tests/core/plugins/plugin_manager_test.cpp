#include "libkelvane/plugin_manager.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QtPlugin>

#include "beta_static_plugin.h"
#include "json_static_plugin.h"
#include "replaced_static_plugin.h"

Q_IMPORT_PLUGIN(BetaStaticPlugin)
Q_IMPORT_PLUGIN(ReplacedStaticPlugin)
Q_IMPORT_PLUGIN(JsonStaticPlugin)

int gReplacedStaticPluginDestroyed = 0;

namespace {

// The executable's "plugins" folder holds the Alpha plugin, a plugin replacing
// ReplacedStaticPlugin with other interfaces, and a text file.
class PluginManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "plugin_manager_test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
    }
};

TEST_F(PluginManagerTest, KeepsLinkedInAndFolderPluginsByIdentifierInAscendingOrder) {
    testing::internal::CaptureStdout();
    libkelvane::PluginManager manager;
    std::string const output = testing::internal::GetCapturedStdout();

    EXPECT_EQ(manager.keys(), (QList<QString>{"com.vyn.Kelvane.Test.Alpha", "com.vyn.Kelvane.Test.Beta",
                                              "com.vyn.Kelvane.Test.Json", "com.vyn.Kelvane.Test.Replaced"}));
    // The text file is the only failure: one line with the loader's message.
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_NE(output.find("not_a_plugin.txt"), std::string::npos) << output;

    // Alpha is loaded from the folder after Beta was linked in, yet comes first.
    QList<ToolBarInterface*> toolBars = manager.getInterfaces<ToolBarInterface*>();
    ASSERT_EQ(toolBars.size(), 2);
    EXPECT_EQ(toolBars[0], manager.getInterface<ToolBarInterface*>("com.vyn.Kelvane.Test.Alpha"));
    EXPECT_EQ(toolBars[1], manager.getInterface<ToolBarInterface*>("com.vyn.Kelvane.Test.Beta"));
}

TEST_F(PluginManagerTest, AFolderPluginReplacesTheLinkedInPluginOfItsIdentifier) {
    int const destroyedBefore = gReplacedStaticPluginDestroyed;
    testing::internal::CaptureStdout();
    libkelvane::PluginManager manager;
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(gReplacedStaticPluginDestroyed, destroyedBefore + 1);
    QObject* replacement = manager.getInstance("com.vyn.Kelvane.Test.Replaced");
    ASSERT_NE(replacement, nullptr);
    EXPECT_STREQ(replacement->metaObject()->className(), "DockOnlyPlugin");
    // The replacement lacks the replaced plugin's interface.
    EXPECT_EQ(manager.getInterface<MenuInterface*>("com.vyn.Kelvane.Test.Replaced"), nullptr);
    EXPECT_NE(manager.getInterface<DockWidgetInterface*>("com.vyn.Kelvane.Test.Replaced"), nullptr);
    QList<MenuInterface*> menus = manager.getInterfaces<MenuInterface*>();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0], manager.getInterface<MenuInterface*>("com.vyn.Kelvane.Test.Alpha"));
}

TEST_F(PluginManagerTest, LookupsOfUnknownIdentifiersAndMissingInterfacesAreNull) {
    testing::internal::CaptureStdout();
    libkelvane::PluginManager manager;
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(manager.getInstance("com.vyn.Kelvane.Test.Missing"), nullptr);
    EXPECT_EQ(manager.getInterface<ToolBarInterface*>("com.vyn.Kelvane.Test.Missing"), nullptr);
    EXPECT_EQ(manager.getInterface<DialogInterface*>("com.vyn.Kelvane.Test.Beta"), nullptr);
    EXPECT_TRUE(manager.getInterfaces<CameraInterface*>().isEmpty());
}

TEST_F(PluginManagerTest, ALaterManagerGetsFreshInstancesOfTheLinkedInPlugins) {
    // Each manager deletes the linked-in instances it held; the next one must not see them.
    QObject* first = nullptr;
    {
        testing::internal::CaptureStdout();
        libkelvane::PluginManager manager;
        testing::internal::GetCapturedStdout();
        first = manager.getInstance("com.vyn.Kelvane.Test.Beta");
        ASSERT_NE(first, nullptr);
    }
    testing::internal::CaptureStdout();
    libkelvane::PluginManager manager;
    testing::internal::GetCapturedStdout();
    QObject* second = manager.getInstance("com.vyn.Kelvane.Test.Beta");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(manager.getInterface<ToolBarInterface*>("com.vyn.Kelvane.Test.Beta"), nullptr);
}

// The one interface that is a QObject is found by its identifier as well, and its slot takes
// the messages of a signal connected to it.
TEST_F(PluginManagerTest, AJsonPluginIsFoundAndReceivesMessages) {
    testing::internal::CaptureStdout();
    libkelvane::PluginManager manager;
    testing::internal::GetCapturedStdout();

    auto* monitor = manager.getInterface<JsonInterface*>("com.vyn.Kelvane.Test.Json");
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(manager.getInterfaces<JsonInterface*>(), QList<JsonInterface*>{monitor});
    EXPECT_EQ(manager.getInterface<JsonInterface*>("com.vyn.Kelvane.Test.Beta"), nullptr);

    JsonInterface* sender = monitor;  // any sender of the same signal will do
    QObject::connect(sender, &JsonInterface::dataChanged, monitor, &JsonInterface::onDataChanged);
    QJsonObject const message{{"statistics", QJsonObject{{"acquiredFrames", 3}}}};
    emit sender->dataChanged(message);
    auto* plugin = qobject_cast<JsonStaticPlugin*>(manager.getInstance("com.vyn.Kelvane.Test.Json"));
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->received, QList<QJsonObject>{message});
}

}  // namespace
