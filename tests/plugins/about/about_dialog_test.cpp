// The about dialog and its plugin, as the main window uses them.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTimer>
#include <QtPlugin>
#include <memory>

#include "main_window_test.h"
#include "about_dialog.h"
#include "about_dialog_plugin.h"
#include "libkelvane/plugin_manager.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "shell/product_texts.h"
#include "torv/core/library.h"

// Checks the about dialog alone and as the plugin and the main window bring it up. One application
// started for the suite serves the tests, which read the labels by object name. Where a modal box
// blocks a test, a zero timer queued beforehand looks at the box from inside its event loop and
// closes it. The import links the static plugin in and stands outside the namespace below, as the
// macro declares a function that must be found by its global name.
Q_IMPORT_PLUGIN(AboutDialogPlugin)

namespace {

class AboutDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { kelvane_test::StartKelvaneApplication("about_dialog_test"); }
    static void TearDownTestSuite() { torv::Library::Close(); }

    // A missing label gives a text that matches none of the expected ones, so the check fails with
    // a readable message instead of a null access.
    static QString text(QDialog* dialog, char const* name) {
        auto* label = dialog->findChild<QLabel*>(QString::fromLatin1(name));
        return label == nullptr ? QStringLiteral("<missing>") : label->text();
    }

    static void expectLabels(QDialog* dialog) {
        EXPECT_EQ(text(dialog, "labelApp"), "VYN Kelvane");
        EXPECT_EQ(text(dialog, "labelVersion"), "Version 1.4.4.10");
        EXPECT_EQ(text(dialog, "labelCopyright"), QString::fromLatin1(product::kCopyright));
        EXPECT_EQ(text(dialog, "labelFirm"), "Vyn");
        EXPECT_EQ(text(dialog, "labelQt"), "<a href=\"About Qt\">About Qt</a>");
        auto* logo = dialog->findChild<QLabel*>(QStringLiteral("labelLogo"));
        ASSERT_NE(logo, nullptr);
        QPixmap const shown = logo->pixmap(Qt::ReturnByValue);
        QPixmap const source(QStringLiteral(":img/aboutLogo.png"));
        // A null pixmap scales to a null one of width 0, so the width comparison below would mean
        // nothing without the resource.
        ASSERT_FALSE(source.isNull());
        EXPECT_EQ(shown.height(), 30);
        EXPECT_EQ(shown.width(), source.scaledToHeight(30).width());
    }
};

TEST_F(AboutDialogTest, LabelsShowTheProductTexts) {
    AboutDialog dialog(nullptr);
    expectLabels(&dialog);
    EXPECT_EQ(dialog.windowTitle(), "About");
    EXPECT_EQ(dialog.objectName(), "AboutDialog");
}

TEST_F(AboutDialogTest, FixedSizeWithoutContextHelpButton) {
    AboutDialog dialog(nullptr);
    dialog.show();
    // Lets the layout take effect first: SetFixedSize sets the dialog's minimum and maximum to its
    // size hint when the layout is activated.
    QApplication::processEvents();
    Qt::WindowFlags const flags = dialog.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(dialog.layout()->sizeConstraint(), QLayout::SetFixedSize);
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
}

TEST_F(AboutDialogTest, LanguageChangeKeepsEveryLabel) {
    AboutDialog dialog(nullptr);
    dialog.show();
    QEvent change(QEvent::LanguageChange);
    // sendEvent() delivers at once, so the labels can be checked right after. No translator is
    // installed here, hence the same texts must come back.
    QApplication::sendEvent(&dialog, &change);
    expectLabels(&dialog);
    EXPECT_EQ(dialog.windowTitle(), "About");
}

TEST_F(AboutDialogTest, AboutQtLinkOpensQtsBoxOverTheDialog) {
    AboutDialog dialog(nullptr);
    dialog.show();
    QString title;
    QWidget* boxParent = nullptr;
    // Must be queued before the link is activated: the emit returns after the box has closed, so
    // the timer has to fire in the box's own event loop. Without a box the title stays empty and
    // the check fails.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            title = box->windowTitle();
            boxParent = box->parentWidget();
            box->close();
        }
    });
    auto* label = dialog.findChild<QLabel*>(QStringLiteral("labelQt"));
    ASSERT_NE(label, nullptr);
    emit label->linkActivated(QStringLiteral("About Qt"));
    EXPECT_EQ(title, "About Qt");
    EXPECT_EQ(boxParent, &dialog);
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(AboutDialogTest, ActionBuildsAFreshModalDialogEveryTime) {
    AboutDialogPlugin plugin;
    QWidget owner;
    QAction* action = plugin.createAction(&owner);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "About...");
    EXPECT_FALSE(action->icon().isNull());
    EXPECT_EQ(action->parent(), &plugin);

    // Holds pointers to dialogs that are gone by the end of their round; use its size, do not
    // dereference them.
    QList<AboutDialog*> seen;
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<AboutDialog*>(QApplication::activeModalWidget());
            if (dialog != nullptr) {
                seen.append(dialog);
                EXPECT_EQ(dialog->parentWidget(), &owner);
                EXPECT_TRUE(dialog->isModal());
                expectLabels(dialog);
                // Ends the modal loop, so that trigger() returns.
                dialog->reject();
            }
        });
        action->trigger();
        // The dialog is gone once it is closed.
        EXPECT_TRUE(owner.findChildren<AboutDialog*>().isEmpty());
    }
    ASSERT_EQ(seen.size(), 2);
}

TEST_F(AboutDialogTest, MainWindowPutsTheActionIntoTheHelpMenu) {
    MainWindow window(std::make_shared<libkelvane::PluginManager>(), nullptr);
    auto* help = window.findChild<QMenu*>(QStringLiteral("menuHelp"));
    ASSERT_NE(help, nullptr);
    QStringList texts;
    // Looks for the text anywhere in the menu, so the order of the entries does not matter.
    for (QAction* action : help->actions()) {
        texts << action->text();
    }
    EXPECT_TRUE(texts.contains("About...")) << texts.join(", ").toStdString();
}

}  // namespace
