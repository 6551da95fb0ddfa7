// The display page's group boxes against the simulated cameras through the real camera manager
// and proxy: frame rate, mirroring and rotation handed to each camera's acquisition controller
// and shown per camera, the host-side gamma, and a language change that changes no setting.

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>

#include "display_framerate_group_box.h"
#include "display_gamma_group_box.h"
#include "display_pixel_format_group_box.h"
#include "display_transformations_group_box.h"
#include "settings_fixture.h"

namespace camera_settings_test {
namespace {

using libkelvane::Feature;

// Keeps the "<rate> fps" form that the frame-rate entries must keep in every translation.
class SuffixTranslator : public QTranslator {
public:
    // A QTranslator that has loaded no file counts as empty, and installTranslator() sends no
    // LanguageChange for an empty one. Without this override the forms would keep their first
    // texts and the language test would check nothing.
    bool isEmpty() const override { return false; }
    QString translate(const char* /*context*/, const char* sourceText, const char* /*disambiguation*/,
                      int /*n*/) const override {
        // The suffix goes behind the source text whatever the context, so "15 fps" becomes "15 fps
        // (T)" and the number stays in front. The source is read as UTF-8 because the rotation
        // entries contain a degree sign.
        return QString::fromUtf8(sourceText) + QStringLiteral(" (T)");
    }
};

// The three boxes on one shown top-level widget, with the USB3 variants (a camera without a
// data stream among them) next to the built-in GigE cameras.
class DisplayGroupBoxes : public SettingsTest {
protected:
    void SetUp() override {
        // The configuration is chosen ahead of the base SetUp(); host and proxy are used only
        // after that has run.
        useU3vConfig(KELVANE_VARIANTS_U3V_CONFIG);
        SettingsTest::SetUp();
        auto* layout = new QVBoxLayout(host.get());
        // Each box gets the host widget as its parent, which deletes it together with the host.
        // The fixture's pointers own nothing.
        framerate = new DisplayFramerateGroupBox(host.get());
        transformations = new DisplayTransformationsGroupBox(host.get());
        gamma = new DisplayGammaGroupBox(host.get());
        layout->addWidget(framerate);
        layout->addWidget(transformations);
        layout->addWidget(gamma);
        // The boxes share one proxy, so a single select() in a test moves them all to the same
        // camera.
        framerate->init(proxy.get());
        transformations->init(proxy.get());
        gamma->init(proxy.get());
        host->show();
        // These widgets are looked up by object name, so the boxes that contain them must exist
        // first. Renaming a widget in a form breaks the lookup here and in the tests below.
        fps = child<QComboBox>("comboBoxDisplayFramerate");
        rotate = child<QComboBox>("comboBoxOutputRotate");
        leftRight = child<QCheckBox>("checkBoxOutputMirrorLeftRight");
        upDown = child<QCheckBox>("checkBoxOutputMirrorUpDown");
    }

    DisplayFramerateGroupBox* framerate = nullptr;
    DisplayTransformationsGroupBox* transformations = nullptr;
    DisplayGammaGroupBox* gamma = nullptr;
    QComboBox* fps = nullptr;
    QComboBox* rotate = nullptr;
    QCheckBox* leftRight = nullptr;
    QCheckBox* upDown = nullptr;
};

// Keeps the order of the entries, so a comparison with a list checks their positions too. The
// tests pick entries by index and depend on that order.
QStringList entries(const QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

TEST_F(DisplayGroupBoxes, FormsStartWithTheirEntriesAndStates) {
    EXPECT_EQ(framerate->objectName(), "DisplayFramerateGroupBox");
    EXPECT_EQ(framerate->title(), "Timing");
    EXPECT_EQ(child<QLabel>("labelDisplayFramerate")->text(), "Display Framerate:");
    EXPECT_EQ(entries(fps), (QStringList{"15 fps", "25 fps", "30 fps", "50 fps"}));
    // Without a camera the box simply stands on its first entry; 15 fps is not the rate a
    // controller starts with, which is 30.
    EXPECT_EQ(fps->currentText(), "15 fps");
    EXPECT_FALSE(fps->isEnabled());

    EXPECT_EQ(transformations->objectName(), "DisplayTransformationsGroupBox");
    EXPECT_EQ(transformations->title(), "Transformations");
    EXPECT_EQ(child<QLabel>("labelOutputMirror")->text(), "Mirror:");
    EXPECT_EQ(child<QLabel>("labelOutputRotate")->text(), "Rotate:");
    EXPECT_EQ(leftRight->text(), "Left-Right");
    EXPECT_EQ(upDown->text(), "Up-Down");
    EXPECT_EQ(leftRight->layoutDirection(), Qt::LeftToRight);
    // The positions carry meaning: the controller gets 0, 90, 180 or 270 degrees for index 0, 1, 2
    // or 3.
    EXPECT_EQ(entries(rotate), (QStringList{"No rotation", QString::fromUtf8("90° Counterclockwise"),
                                            QString::fromUtf8("180°"), QString::fromUtf8("90° Clockwise")}));
    // Unlike the frame rate, rotation and mirroring can be operated before a camera is selected,
    // which is why the choices made below need checking.
    EXPECT_TRUE(rotate->isEnabled());
    EXPECT_TRUE(leftRight->isEnabled());

    EXPECT_EQ(gamma->objectName(), "DisplayGammaGroupBox");
    EXPECT_EQ(gamma->title(), "Gamma Correction");
    EXPECT_EQ(child<libkelvane::NodeLabel>("labelGammaValueMax")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(child<libkelvane::NodeSlider>("sliderGammaValue")->orientation(), Qt::Horizontal);

    // Without a camera there is no controller: choices go nowhere and break nothing. A camera
    // selected afterwards keeps its own settings, and the boxes show them.
    fps->setCurrentIndex(3);
    rotate->setCurrentIndex(2);
    leftRight->setChecked(true);
    EXPECT_EQ(rotate->currentIndex(), 2);
    select("40001001");
    auto* controller = controllerOf("40001001");
    ASSERT_NE(controller, nullptr);
    // The widgets stood on 50 fps, 180° and mirrored when the camera was selected. The controller
    // must still have 30 fps, no rotation and no mirroring, so selecting reads from it and does
    // not write to it.
    EXPECT_EQ(controller->getFps(), 30);
    EXPECT_EQ(controller->getRotation(), 0);
    EXPECT_FALSE(controller->getMirrorLeftRight());
    // The widgets now have to give up the values set above: index 3 goes back to "30 fps" and the
    // rotation from index 2 to 0.
    EXPECT_TRUE(waitFor([&] { return fps->currentText() == "30 fps" && rotate->currentIndex() == 0; }));
    EXPECT_FALSE(leftRight->isChecked());
}

// One widget of the display page's forms: its class and its cell in the form's grid.
struct Cell {
    const char* name;
    // The name as the meta-object reports it, with its namespace, for example
    // "libkelvane::NodeLabel".
    const char* className;
    // In the order in which QGridLayout::getItemPosition() hands them out.
    int row, column, rowSpan, columnSpan;
};

TEST_F(DisplayGroupBoxes, EveryWidgetSitsInItsGridCell) {
    // The fixture does not create this box, so it is added here to bring its two widgets under the
    // host. It needs no init(), since its layout exists without a proxy.
    auto* pixelFormat = new DisplayPixelFormatGroupBox(host.get());
    host->layout()->addWidget(pixelFormat);
    // Rows and columns count within each group box's own grid, so several widgets share cell 0, 0.
    // In the gamma box the slider covers columns 1 and 2, with the minimum label below its first
    // column and the maximum label below its second.
    const std::vector<Cell> cells = {
        {"labelOutputPixelFormats", "QLabel", 0, 0, 1, 1},
        {"comboBoxOutputPixelFormats", "QComboBox", 0, 1, 1, 2},
        {"labelDisplayFramerate", "QLabel", 0, 0, 1, 1},
        {"comboBoxDisplayFramerate", "QComboBox", 0, 1, 1, 2},
        {"labelOutputMirror", "QLabel", 0, 0, 1, 1},
        {"checkBoxOutputMirrorLeftRight", "QCheckBox", 0, 1, 1, 1},
        {"checkBoxOutputMirrorUpDown", "QCheckBox", 0, 2, 1, 1},
        {"labelOutputRotate", "QLabel", 1, 0, 1, 1},
        {"comboBoxOutputRotate", "QComboBox", 1, 1, 1, 2},
        {"labelGammaValue", "libkelvane::NodeLabel", 0, 0, 1, 1},
        {"sliderGammaValue", "libkelvane::NodeSlider", 0, 1, 1, 2},
        {"doubleSpinBoxGammaValue", "libkelvane::NodeDoubleSpinBox", 0, 3, 1, 1},
        {"labelGammaValueMin", "libkelvane::NodeLabel", 1, 1, 1, 1},
        {"labelGammaValueMax", "libkelvane::NodeLabel", 1, 2, 1, 1},
    };
    for (const Cell& cell : cells) {
        SCOPED_TRACE(cell.name);
        auto* widget = child<QWidget>(cell.name);
        ASSERT_NE(widget, nullptr);
        // The exact class is compared because a lookup by base class would accept too much: a
        // plain QLabel in place of a NodeLabel would still be found as a QWidget.
        EXPECT_STREQ(widget->metaObject()->className(), cell.className);
        auto* grid = qobject_cast<QGridLayout*>(widget->parentWidget()->layout());
        ASSERT_NE(grid, nullptr);
        // Start values that match no cell of the table, so a position that was never filled in
        // fails the comparisons.
        int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rowSpan, &columnSpan);
        EXPECT_EQ(row, cell.row);
        EXPECT_EQ(column, cell.column);
        EXPECT_EQ(rowSpan, cell.rowSpan);
        EXPECT_EQ(columnSpan, cell.columnSpan);
    }
    // The placeholder texts of the form, which stand until a camera brings a real gamma range.
    EXPECT_EQ(child<QLabel>("labelGammaValueMin")->text(), "0");
    EXPECT_EQ(child<QLabel>("labelGammaValueMax")->text(), "0");
}

TEST_F(DisplayGroupBoxes, GammaLabelsShowTheHostFeatureOnceACameraIsSelected) {
    auto* name = child<libkelvane::NodeLabel>("labelGammaValue");
    auto* minimum = child<libkelvane::NodeLabel>("labelGammaValueMin");
    auto* maximum = child<libkelvane::NodeLabel>("labelGammaValueMax");
    EXPECT_EQ(name->text(), "Gamma Value");
    EXPECT_EQ(minimum->text(), "0");
    EXPECT_EQ(maximum->text(), "0");

    select("40001001");
    // The labels are expected in the system's number format with two decimals and no group
    // separator. With a German locale 1234.5 would read "1234,50" and not "1.234,50".
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    // The limits come from the proxy and not from constants, so the test holds for whatever range
    // the feature has.
    const double low = proxy->data("GammaValue", Feature::MinimumRole).toDouble();
    const double high = proxy->data("GammaValue", Feature::MaximumRole).toDouble();
    // The labels must differ from each other, and the quarter point used below must lie above the
    // minimum.
    ASSERT_LT(low, high);
    EXPECT_TRUE(waitFor([&] {
        return minimum->text() == locale.toString(low, 'f', 2) && maximum->text() == locale.toString(high, 'f', 2);
    })) << minimum->text().toStdString() << " " << maximum->text().toStdString();
    EXPECT_EQ(name->text(), proxy->data("GammaValue", Feature::NameRole).toString());
    EXPECT_EQ(name->text(), "Gamma Value");

    // The spin box writes the corrector's value.
    auto* spinBox = child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxGammaValue");
    // A spin box clamps setValue() to its range. Before the feature's limits have arrived, the
    // wanted value could be cut to a stale limit.
    ASSERT_TRUE(waitFor([&] { return spinBox->isEnabled() && spinBox->maximum() > spinBox->minimum(); }));
    // A quarter of the way up, away from both limits: a range of 0 to 4 would give 1.
    const double wanted = low + 0.25 * (high - low);
    spinBox->setValue(wanted);
    // setValue() does not emit editingFinished(), which normally comes with Enter or the loss of
    // focus, so the test emits it to complete the edit.
    emit spinBox->editingFinished();
    // The feature is compared with the spin box and not with the wanted value, because the spin
    // box may round to its own number of decimals. The tolerance lets a rounding error of half a
    // hundredth, 0.005, pass.
    EXPECT_TRUE(waitFor([&] { return std::abs(value("GammaValue").toDouble() - spinBox->value()) < 0.006; }))
        << value("GammaValue").toDouble() << " " << spinBox->value();
    // Rules out that the two agree merely because both sit at the minimum, as they could if the
    // edit had been lost.
    EXPECT_NE(value("GammaValue").toDouble(), proxy->data("GammaValue", Feature::MinimumRole).toDouble());
}

TEST_F(DisplayGroupBoxes, EntriesHandTheirRateRotationAndMirrorsToTheController) {
    // Connected before select(), so that a signal sent during the switch to the camera is counted.
    QSignalSpy reported(fps, &QComboBox::currentTextChanged);
    select("40001001");
    auto* controller = controllerOf("40001001");
    ASSERT_NE(controller, nullptr);
    // The default rate is shown, and nothing is reported on the way to the controller.
    ASSERT_EQ(controller->getFps(), 30);
    EXPECT_TRUE(fps->isEnabled());
    EXPECT_EQ(fps->currentText(), "30 fps");
    // The entry moved from "15 fps" to "30 fps" without currentTextChanged. Showing a camera's
    // rate must not look like a choice, or it would be written back to the controller.
    EXPECT_EQ(reported.count(), 0);

    // The order makes each step a real change from the 30 fps shown at first, since choosing the
    // entry already shown emits nothing. The last step returns to the default.
    const std::vector<std::pair<QString, int>> rates = {{"50 fps", 50}, {"15 fps", 15}, {"25 fps", 25}, {"30 fps", 30}};
    for (const auto& [entry, rate] : rates) {
        fps->setCurrentText(entry);
        EXPECT_EQ(controller->getFps(), rate) << entry.toStdString();
    }

    // Degrees count counterclockwise: index 1, "90° Counterclockwise", gives 90, and index 3, "90°
    // Clockwise", gives 270. Index 0 comes last because it is the current one at the start.
    const std::vector<std::pair<int, int>> rotations = {{3, 270}, {1, 90}, {2, 180}, {0, 0}};
    for (const auto& [index, degrees] : rotations) {
        rotate->setCurrentIndex(index);
        EXPECT_EQ(controller->getRotation(), degrees) << index;
    }

    // click() acts like a user and emits clicked() as well as toggled(); setChecked() would emit
    // toggled() alone.
    leftRight->click();
    EXPECT_TRUE(controller->getMirrorLeftRight());
    EXPECT_FALSE(controller->getMirrorUpDown());
    upDown->click();
    EXPECT_TRUE(controller->getMirrorUpDown());
    // A second click takes left-right back while up-down stays set, so each box changes its own
    // flag and leaves the other alone.
    leftRight->click();
    EXPECT_FALSE(controller->getMirrorLeftRight());
    EXPECT_TRUE(controller->getMirrorUpDown());
}

TEST_F(DisplayGroupBoxes, EachCameraShowsItsOwnDisplaySettings) {
    select("40001001");
    auto* first = controllerOf("40001001");
    // Rate, mirroring and rotation all leave their defaults, so a value carried over to the next
    // camera shows up as 50 fps, a checked box or index 2.
    fps->setCurrentText("50 fps");
    leftRight->click();
    rotate->setCurrentIndex(2);
    ASSERT_EQ(first->getFps(), 50);
    ASSERT_TRUE(first->getMirrorLeftRight());
    ASSERT_EQ(first->getRotation(), 180);

    select("50002001");
    auto* second = controllerOf("50002001");
    EXPECT_EQ(fps->currentText(), "30 fps");
    EXPECT_FALSE(leftRight->isChecked());
    EXPECT_FALSE(upDown->isChecked());
    EXPECT_EQ(rotate->currentIndex(), 0);
    // The controller is checked as well as the widgets: refreshing them for the new camera must
    // not write the first camera's values, or the defaults, anywhere.
    EXPECT_EQ(second->getFps(), 30);
    EXPECT_FALSE(second->getMirrorLeftRight());
    EXPECT_EQ(second->getRotation(), 0);
    // The second camera's choices stay with it.
    upDown->click();
    EXPECT_TRUE(second->getMirrorUpDown());
    EXPECT_FALSE(first->getMirrorUpDown());

    select("40001001");
    EXPECT_EQ(fps->currentText(), "50 fps");
    EXPECT_TRUE(leftRight->isChecked());
    EXPECT_FALSE(upDown->isChecked());
    EXPECT_EQ(rotate->currentIndex(), 2);
    EXPECT_EQ(first->getFps(), 50);
    EXPECT_TRUE(first->getMirrorLeftRight());
    EXPECT_FALSE(first->getMirrorUpDown());
    EXPECT_EQ(first->getRotation(), 180);
    EXPECT_TRUE(second->getMirrorUpDown());

    // A camera without a data stream has no display rate: the entry stays, its setters do nothing.
    select("50004001");
    auto* streamless = controllerOf("50004001");
    ASSERT_FALSE(streamless->hasStream());
    // The rate reported for this camera is 0, which matches none of the four entries, so the first
    // camera's "50 fps" remains. Mirroring and rotation do have a state to show and go back to
    // unset.
    EXPECT_EQ(fps->currentText(), "50 fps");
    EXPECT_FALSE(leftRight->isChecked());
    EXPECT_EQ(rotate->currentIndex(), 0);
    fps->setCurrentText("25 fps");
    rotate->setCurrentIndex(3);
    EXPECT_EQ(streamless->getFps(), 0);
    EXPECT_EQ(streamless->getRotation(), 0);
    // The choices made for the camera without a stream must not fall through to the camera
    // selected before it.
    EXPECT_EQ(first->getFps(), 50);
    EXPECT_EQ(first->getRotation(), 180);
}

TEST_F(DisplayGroupBoxes, AnEmptySelectionDisablesTheWidgetsAndKeepsTheirLastState) {
    select("40001001");
    fps->setCurrentText("25 fps");
    upDown->click();
    rotate->setCurrentIndex(3);
    closeCamera("40001001");
    // The rest of the test relies on this: closing the selected camera leaves the proxy with an
    // empty key and does not move it to another camera.
    ASSERT_TRUE(proxy->getKey().isEmpty());
    QApplication::processEvents();
    // The vector's type is spelled out because the pointers have different classes and a bare
    // braced list could not deduce a common one.
    for (QWidget* widget : std::vector<QWidget*>{fps, rotate, leftRight, upDown}) {
        EXPECT_FALSE(widget->isEnabled()) << widget->objectName().toStdString();
    }
    EXPECT_EQ(fps->currentText(), "25 fps");
    EXPECT_TRUE(upDown->isChecked());
    EXPECT_FALSE(leftRight->isChecked());
    EXPECT_EQ(rotate->currentIndex(), 3);

    // Changed by the program meanwhile, they reach no controller and break nothing.
    rotate->setCurrentIndex(1);
    upDown->setChecked(false);
    fps->setCurrentIndex(0);
    select("50002001");
    auto* controller = controllerOf("50002001");
    // The 15 fps, the 90° and the cleared mirror set without a camera are not kept for the next
    // one, which starts with its own 30 fps and no rotation.
    EXPECT_EQ(controller->getFps(), 30);
    EXPECT_EQ(controller->getRotation(), 0);
    EXPECT_FALSE(controller->getMirrorUpDown());
    EXPECT_EQ(fps->currentText(), "30 fps");
    EXPECT_EQ(rotate->currentIndex(), 0);
}

TEST_F(DisplayGroupBoxes, ALanguageChangeRetranslatesAndChangesNoDisplaySetting) {
    // Before any camera: no controller to call.
    SuffixTranslator early;
    QCoreApplication::installTranslator(&early);
    QApplication::processEvents();
    EXPECT_EQ(fps->currentText(), "15 fps (T)");
    EXPECT_EQ(rotate->currentIndex(), 0);
    // Removing a translator sends LanguageChange too, so the forms are back to their source texts
    // before the part with a camera begins.
    QCoreApplication::removeTranslator(&early);
    QApplication::processEvents();

    select("40001001");
    auto* controller = controllerOf("40001001");
    fps->setCurrentText("50 fps");
    // Neither index 3 nor 50 fps is what a freshly filled box stands on, so a setting lost in the
    // retranslation cannot go unnoticed.
    rotate->setCurrentIndex(3);
    leftRight->click();
    ASSERT_EQ(controller->getRotation(), 270);

    SuffixTranslator translator;
    QCoreApplication::installTranslator(&translator);  // sends LanguageChange to every widget
    QApplication::processEvents();
    EXPECT_EQ(framerate->title(), "Timing (T)");
    EXPECT_EQ(transformations->title(), "Transformations (T)");
    EXPECT_EQ(gamma->title(), "Gamma Correction (T)");
    EXPECT_EQ(leftRight->text(), "Left-Right (T)");
    EXPECT_EQ(child<QLabel>("labelGammaValueMin")->text(), "0 (T)");
    EXPECT_EQ(entries(fps), (QStringList{"15 fps (T)", "25 fps (T)", "30 fps (T)", "50 fps (T)"}));
    EXPECT_EQ(fps->currentText(), "50 fps (T)");
    EXPECT_EQ(rotate->currentText(), QString::fromUtf8("90° Clockwise (T)"));
    EXPECT_TRUE(leftRight->isChecked());
    // An empty combo box makes the first entry added to it current. If a refill were taken for a
    // choice, the controller would end up with 15 fps and 0 degrees.
    EXPECT_EQ(controller->getFps(), 50);
    EXPECT_EQ(controller->getRotation(), 270);
    EXPECT_TRUE(controller->getMirrorLeftRight());

    // Translated entries still hand their rate over.
    fps->setCurrentText("25 fps (T)");
    EXPECT_EQ(controller->getFps(), 25);

    // The transient values of a refill are no choices, even when the slots see them.
    fps->setCurrentIndex(-1);
    rotate->setCurrentIndex(-1);
    EXPECT_EQ(controller->getFps(), 25);
    EXPECT_EQ(controller->getRotation(), 270);
    QCoreApplication::removeTranslator(&translator);
    QApplication::processEvents();
    // Both boxes stood on no entry before this retranslation, so the restored "25 fps" and index 3
    // cannot come from what was shown. They match what the controller has held throughout.
    EXPECT_EQ(fps->currentText(), "25 fps");
    EXPECT_EQ(rotate->currentIndex(), 3);
    EXPECT_EQ(controller->getFps(), 25);
}

}  // namespace
}  // namespace camera_settings_test
