// The size, black level, pixel format, format, speed and trigger forms against the simulated
// cameras through the real camera, camera manager and proxy: forms as given, enabling as the
// access-mode watchers decide it per camera, writes and follow-ups, and retranslation.

#include <cmath>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_push_button.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>

#include "black_level_group_box.h"
#include "format_group_box.h"
#include "pixel_format_group_box.h"
#include "settings_fixture.h"
#include "size_group_box.h"
#include "speed_group_box.h"
#include "trigger_widget.h"

namespace camera_settings_test {
namespace {

using libkelvane::Feature;

// Every form on one shown top-level widget, bound to the proxy.
class GroupBoxes : public SettingsTest {
protected:
    // The base SetUp comes first because each line after it uses host or proxy. The forms are
    // bound before a test selects a camera, so a test that selects none sees the texts and limits
    // each form starts with, such as "0", and the others see the forms fill on select.
    void SetUp() override {
        SettingsTest::SetUp();
        auto* layout = new QVBoxLayout(host.get());
        size = new SizeGroupBox(host.get());
        format = new FormatGroupBox(host.get());
        speed = new SpeedGroupBox(host.get());
        blackLevel = new BlackLevelGroupBox(host.get());
        pixelFormat = new PixelFormatGroupBox(host.get());
        trigger = new TriggerWidget(host.get());
        // The element type is spelled out because the six pointers have different classes, and a
        // plain braced list could not deduce a common one.
        for (QWidget* w : std::vector<QWidget*>{size, format, speed, blackLevel, pixelFormat, trigger}) {
            layout->addWidget(w);
        }
        size->init(proxy.get());
        format->init(proxy.get());
        speed->init(proxy.get());
        blackLevel->init(proxy.get());
        pixelFormat->init(proxy.get());
        trigger->init(proxy.get());
        host->show();
    }
    // A missing name records a failure of its own and returns false, so
    // EXPECT_FALSE(enabled("...")) with a misspelled name still fails the test. Qt's isEnabled
    // also takes the ancestors into account: a widget inside a disabled group box counts as
    // disabled here.
    bool enabled(const char* name) const {
        auto* w = host->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w != nullptr && w->isEnabled();
    }

    // These pointers do not own the forms. Adding a form to host's layout makes host its parent,
    // and host deletes it, so nothing here may delete them or use them once host is gone.
    SizeGroupBox* size = nullptr;
    FormatGroupBox* format = nullptr;
    SpeedGroupBox* speed = nullptr;
    BlackLevelGroupBox* blackLevel = nullptr;
    PixelFormatGroupBox* pixelFormat = nullptr;
    TriggerWidget* trigger = nullptr;
};

// The focus chain from the first widget, as long as the expected one.
QStringList focusChain(QWidget* first, int length) {
    // The first widget is named before any step is taken, so it is part of the result. Qt's focus
    // chain is a ring: asked for more names than there are stops, the function goes round again,
    // and two stops a and b with length 3 give a, b, a. The caller's length therefore has to match
    // the expected list.
    QStringList names;
    QWidget* w = first;
    for (int i = 0; i < length && w != nullptr; ++i) {
        names << w->objectName();
        w = w->nextInFocusChain();
        // The line edits inside spin boxes are no stops of their own.
        while (w != nullptr && (w->focusPolicy() == Qt::NoFocus || w->objectName().startsWith("qt_")) && w != first) {
            // The comparison with first in the loop condition ends a full lap. Without it, a ring
            // in which no widget, first included, takes focus would keep this loop running for
            // ever.
            w = w->nextInFocusChain();
        }
    }
    return names;
}

// No camera is selected here, so everything compared is what the form itself sets. A text that a
// camera would replace, such as the "0" of a limit label, can be checked as a constant only in
// this state.
TEST_F(GroupBoxes, FormsHoldTheirNamesTextsAndTabOrders) {
    EXPECT_EQ(size->objectName(), "SizeGroupBox");
    EXPECT_EQ(size->title(), "Size");
    EXPECT_EQ(child<QLabel>("labelOffsetX")->text(), "Left:");
    EXPECT_EQ(child<QLabel>("labelOffsetY")->text(), "Top:");
    EXPECT_EQ(child<libkelvane::NodeLabel>("labelWidthMin")->text(), "0");
    EXPECT_EQ(child<libkelvane::NodeLabel>("labelHeightMax")->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    // The chain runs on into the next form, so the length cuts it off after the eight stops of
    // this one. Qt keeps disabled widgets in the chain, which lets the order be read without a
    // camera. The parentheses round the QStringList keep its commas from splitting the macro's
    // arguments.
    EXPECT_EQ(focusChain(child<QWidget>("spinBoxWidth"), 8),
              (QStringList{"spinBoxWidth", "sliderWidth", "spinBoxHeight", "sliderHeight", "spinBoxOffsetX",
                           "sliderOffsetX", "spinBoxOffsetY", "sliderOffsetY"}));

    EXPECT_EQ(blackLevel->title(), "Black level");
    EXPECT_EQ(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBlackLevel")->suffix(), " DN");
    EXPECT_EQ(focusChain(child<QWidget>("comboBoxBlackLevelSelector"), 3),
              (QStringList{"comboBoxBlackLevelSelector", "doubleSpinBoxBlackLevel", "sliderBlackLevel"}));
    EXPECT_EQ(pixelFormat->title(), "Pixel Format");
    EXPECT_NE(child<libkelvane::NodeComboBox>("comboBoxInputPixelFormats"), nullptr);

    EXPECT_EQ(format->title(), "Format");
    EXPECT_EQ(child<libkelvane::NodeCheckBox>("checkBoxReverseX")->text(), "ReverseX (Mirror Left-Right)");
    EXPECT_EQ(child<libkelvane::NodeCheckBox>("checkBoxReverseY")->text(), "ReverseY (Mirror Up-Down)");
    EXPECT_EQ(focusChain(child<QWidget>("doubleSpinBoxBinningHorizontal"), 10),
              (QStringList{"doubleSpinBoxBinningHorizontal", "doubleSpinBoxBinningVertical",
                           "comboBoxBinningHorizontalMode", "comboBoxBinningVerticalMode",
                           "doubleSpinBoxDecimationHorizontal", "doubleSpinBoxDecimationVertical",
                           "comboBoxDecimationHorizontalMode", "comboBoxDecimationVerticalMode", "checkBoxReverseX",
                           "checkBoxReverseY"}));

    EXPECT_EQ(speed->title(), "Speed");
    EXPECT_EQ(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxFramerate")->suffix(), " fps");
    // isHidden reads the widget's own hidden flag, whereas isVisible also depends on the
    // ancestors. A true result here means that the box itself was hidden, not that some parent is
    // not on screen.
    EXPECT_TRUE(child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto")->isHidden());
    EXPECT_EQ(focusChain(child<QWidget>("doubleSpinBoxFramerate"), 2),
              (QStringList{"doubleSpinBoxFramerate", "sliderFramerate"}));

    EXPECT_EQ(child<QGroupBox>("groupBoxInput")->title(), "Input");
    // The micro sign takes two bytes in UTF-8, so the expected text is decoded explicitly as
    // UTF-8. The leading space belongs to the suffix and is compared too.
    EXPECT_EQ(child<libkelvane::NodeSpinBox>("spinBoxTriggerDelay")->suffix(), QString::fromUtf8(" µs"));
    EXPECT_TRUE(child<libkelvane::NodeSpinBox>("spinBoxTriggerDelay")->isGroupSeparatorShown());
    EXPECT_EQ(child<libkelvane::NodeSpinBox>("spinBoxFrameCount")->value(), 1);
    EXPECT_TRUE(child<QLabel>("labelTriggerOverlap")->isHidden());
    EXPECT_TRUE(child<libkelvane::NodeComboBox>("comboBoxTriggerOverlap")->isHidden());
    EXPECT_FALSE(child<libkelvane::NodePushButton>("pushButtonTriggerSoftware")->isEnabled());
    EXPECT_EQ(focusChain(child<QWidget>("comboBoxAcquisitionMode"), 2),
              (QStringList{"comboBoxAcquisitionMode", "spinBoxFrameCount"}));
}

// One widget of a form: its class, the layout and cell it sits in, and its text (title,
// caption or button text; null: none to check).
struct FormWidget {
    // Held as a QByteArray and not as a pointer because the size rows build their names by
    // concatenation, and a pointer into such a temporary would dangle once the row is stored.
    QByteArray name;
    // Compared with the meta-object's class name, which includes the namespace and names the most
    // derived class that has Q_OBJECT. A plain QSlider in place of a libkelvane::NodeSlider is
    // thus reported, although a cast to QSlider would accept both.
    const char* className;
    // Object name of the layout. Several forms use the same one, "gridLayout" for instance, so it
    // is not searched for by name: the test finds the layout that holds the widget and then
    // compares the name.
    const char* layout;
    // A row of -1 marks a widget in a layout without cells, such as a vertical box. The cell check
    // is then skipped and the other three numbers are not looked at.
    int row, column, rowSpan, columnSpan;
    const char* text;
    Qt::Alignment alignment = {};  // empty: not checked
};

// Both flags are needed, since the test compares the whole alignment value: a label that is
// right-aligned and vertically centred does not equal Qt::AlignRight alone.
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;

// The table is built anew on each call and serves two tests: one compares classes, cells and texts
// without a camera, the other expects the same texts with the translator's mark in front. A widget
// added to a form needs one row here to be covered by both.
std::vector<FormWidget> formWidgets() {
    std::vector<FormWidget> rows;
    // The size rows: caption, slider over two columns, spin box; the limits below.
    const char* sizes[][2] = {{"Width", "Width:"}, {"Height", "Height:"}, {"OffsetX", "Left:"}, {"OffsetY", "Top:"}};
    for (int i = 0; i < 4; ++i) {
        // As a QByteArray the name can be joined to literals with +, which two plain character
        // pointers do not allow.
        const QByteArray feature = sizes[i][0];
        // Each feature takes two grid rows, the controls and below them the limits. OffsetX has i
        // = 2, so its caption, slider and spin box are in row 4 and its two limit labels in row 5.
        const int row = 2 * i;
        rows.push_back({"label" + feature, "QLabel", "gridLayout", row, 0, 1, 1, sizes[i][1]});
        rows.push_back({"slider" + feature, "libkelvane::NodeSlider", "gridLayout", row, 1, 1, 2, nullptr});
        rows.push_back({"spinBox" + feature, "libkelvane::NodeSpinBox", "gridLayout", row, 3, 1, 1, nullptr});
        // The slider spans columns 1 and 2, so the minimum in column 1 is under its left end and
        // the maximum in column 2 under its right end.
        rows.push_back({"label" + feature + "Min", "libkelvane::NodeLabel", "gridLayout", row + 1, 1, 1, 1, "0"});
        rows.push_back(
            {"label" + feature + "Max", "libkelvane::NodeLabel", "gridLayout", row + 1, 2, 1, 1, "0", kRight});
    }
    // The rows follow the forms: black level, pixel format, format, speed, trigger. Cells repeat
    // from one form to the next because each form has its own layout, but widget names must not,
    // since the test demands exactly one widget of each name under the common host. Grid rows may
    // have gaps, as between 2 and 6 in the format form; the numbers are compared as Qt reports
    // them.
    const std::vector<FormWidget> others = {
        {"comboBoxBlackLevelSelector", "libkelvane::NodeComboBox", "gridLayout", 0, 0, 1, 1, nullptr},
        {"sliderBlackLevel", "libkelvane::NodeSlider", "gridLayout", 0, 1, 1, 2, nullptr},
        {"doubleSpinBoxBlackLevel", "libkelvane::NodeDoubleSpinBox", "gridLayout", 0, 3, 1, 1, nullptr},
        {"labelBlackLevelMin", "libkelvane::NodeLabel", "gridLayout", 1, 1, 1, 1, "0"},
        {"labelBlackLevelMax", "libkelvane::NodeLabel", "gridLayout", 1, 2, 1, 1, "0", kRight},
        {"comboBoxInputPixelFormats", "libkelvane::NodeComboBox", "gridLayout", 0, 0, 1, 2, nullptr},

        {"labelBinning", "QLabel", "gridLayout", 0, 0, 1, 1, "Binning:"},
        {"labelBinningHorizontal", "QLabel", "gridLayout", 0, 3, 1, 1, "Horizontal"},
        {"doubleSpinBoxBinningHorizontal", "libkelvane::NodeDoubleSpinBox", "gridLayout", 0, 4, 1, 1, nullptr},
        {"labelBinningVertical", "QLabel", "gridLayout", 0, 5, 1, 1, "Vertical"},
        {"doubleSpinBoxBinningVertical", "libkelvane::NodeDoubleSpinBox", "gridLayout", 0, 6, 1, 1, nullptr},
        {"labelBinningHorizontalMode", "QLabel", "gridLayout", 2, 3, 1, 1, "Mode"},
        {"comboBoxBinningHorizontalMode", "libkelvane::NodeComboBox", "gridLayout", 2, 4, 1, 1, nullptr},
        {"labelBinningVerticalMode", "QLabel", "gridLayout", 2, 5, 1, 1, "Mode"},
        {"comboBoxBinningVerticalMode", "libkelvane::NodeComboBox", "gridLayout", 2, 6, 1, 1, nullptr},
        {"labelDecimation", "QLabel", "gridLayout", 6, 0, 1, 1, "Decimation:"},
        {"labelDecimationHorizontal", "QLabel", "gridLayout", 6, 3, 1, 1, "Horizontal"},
        {"doubleSpinBoxDecimationHorizontal", "libkelvane::NodeDoubleSpinBox", "gridLayout", 6, 4, 1, 1, nullptr},
        {"labelDecimationVertical", "QLabel", "gridLayout", 6, 5, 1, 1, "Vertical"},
        {"doubleSpinBoxDecimationVertical", "libkelvane::NodeDoubleSpinBox", "gridLayout", 6, 6, 1, 1, nullptr},
        {"labelDecimationHorizontalMode", "QLabel", "gridLayout", 7, 3, 1, 1, "Mode"},
        {"comboBoxDecimationHorizontalMode", "libkelvane::NodeComboBox", "gridLayout", 7, 4, 1, 1, nullptr},
        {"labelDecimationVerticalMode", "QLabel", "gridLayout", 7, 5, 1, 1, "Mode"},
        {"comboBoxDecimationVerticalMode", "libkelvane::NodeComboBox", "gridLayout", 7, 6, 1, 1, nullptr},
        {"labelMirror", "QLabel", "gridLayout", 8, 0, 1, 1, "Mirror:"},
        {"checkBoxReverseX", "libkelvane::NodeCheckBox", "gridLayout", 8, 3, 1, 2, "ReverseX (Mirror Left-Right)"},
        {"checkBoxReverseY", "libkelvane::NodeCheckBox", "gridLayout", 8, 5, 1, 2, "ReverseY (Mirror Up-Down)"},

        {"labelFramerate", "QLabel", "gridLayout", 0, 0, 1, 1, "Framerate:"},
        {"sliderFramerate", "libkelvane::NodeSlider", "gridLayout", 0, 1, 1, 2, nullptr},
        {"doubleSpinBoxFramerate", "libkelvane::NodeDoubleSpinBox", "gridLayout", 0, 3, 1, 1, nullptr},
        {"checkBoxFramerateAuto", "libkelvane::NodeCheckBox", "gridLayout", 0, 4, 1, 1, "Auto"},
        {"labelFramerateMin", "libkelvane::NodeLabel", "gridLayout", 1, 1, 1, 1, "0"},
        {"labelFramerateMax", "libkelvane::NodeLabel", "gridLayout", 1, 2, 1, 1, "0", kRight},

        {"groupBoxInput", "QGroupBox", "formLayout", -1, -1, 0, 0, "Input"},
        {"groupBoxTrigger", "QGroupBox", "verticalLayout", -1, -1, 0, 0, "Trigger"},
        {"labelTriggerSelector", "QLabel", "verticalLayout_2", -1, -1, 0, 0, "Selector", kLeft},
        {"comboBoxTriggerSelector", "libkelvane::NodeComboBox", "verticalLayout_2", -1, -1, 0, 0, nullptr},
        {"groupBoxTriggerProperties", "QGroupBox", "verticalLayout_2", -1, -1, 0, 0, "Properties"},
        {"labelTriggerSource", "QLabel", "gridLayout_3", 0, 0, 1, 1, "Source:", kRight},
        {"comboBoxTriggerSource", "libkelvane::NodeComboBox", "gridLayout_3", 0, 1, 1, 1, nullptr},
        {"labelTriggerActivation", "QLabel", "gridLayout_3", 0, 2, 1, 1, "Activation:", kRight},
        {"comboBoxTriggerActivation", "libkelvane::NodeComboBox", "gridLayout_3", 0, 3, 1, 1, nullptr},
        {"labelTriggerOverlap", "QLabel", "gridLayout_3", 1, 2, 1, 1, "Overlap:", kRight},
        {"comboBoxTriggerOverlap", "libkelvane::NodeComboBox", "gridLayout_3", 1, 3, 1, 1, nullptr},
        {"labelTriggerDelay", "QLabel", "gridLayout_3", 2, 0, 1, 1, "Delay:", kRight},
        {"sliderTriggerDelay", "libkelvane::NodeSlider", "gridLayout_3", 2, 1, 1, 2, nullptr},
        {"spinBoxTriggerDelay", "libkelvane::NodeSpinBox", "gridLayout_3", 2, 3, 1, 1, nullptr},
        {"labelTriggerDelayMin", "libkelvane::NodeLabel", "gridLayout_3", 3, 1, 1, 1, "0", kLeft},
        {"labelTriggerDelayMax", "libkelvane::NodeLabel", "gridLayout_3", 3, 2, 1, 1, "0", kRight},
        {"labelTriggerMode", "QLabel", "gridLayout_3", 5, 0, 1, 1, "Mode:", kRight},
        {"comboBoxTriggerMode", "libkelvane::NodeComboBox", "gridLayout_3", 5, 1, 1, 1, nullptr},
        {"pushButtonTriggerSoftware", "libkelvane::NodePushButton", "gridLayout_3", 6, 0, 1, 4, "SW Trigger"},
        {"groupBoxAcquisition", "QGroupBox", "verticalLayout", -1, -1, 0, 0, "Acquisition"},
        {"labelAcquisitionMode", "QLabel", "gridLayout", 1, 0, 1, 1, "Mode:", kRight},
        {"comboBoxAcquisitionMode", "libkelvane::NodeComboBox", "gridLayout", 1, 1, 1, 1, nullptr},
        {"labelFrameCount", "QLabel", "gridLayout", 1, 2, 1, 1, "FrameCount:", kRight},
        {"spinBoxFrameCount", "libkelvane::NodeSpinBox", "gridLayout", 1, 3, 1, 1, nullptr},
    };
    rows.insert(rows.end(), others.begin(), others.end());
    return rows;
}

// Check boxes and push buttons are both covered by QAbstractButton, and a group box gives its
// title. A widget of any other kind, or a null pointer, gives an empty string, so it fails against
// any expected text that is not empty.
QString textOf(const QWidget* w) {
    if (const auto* label = qobject_cast<const QLabel*>(w)) return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) return button->text();
    if (const auto* box = qobject_cast<const QGroupBox*>(w)) return box->title();
    return {};
}

// The layout of the widget's parent that holds it (a group box's form may nest layouts).
QLayout* holdingLayout(QWidget* w) {
    // The widget must have a parent, since parentWidget is dereferenced unchecked; the callers
    // pass widgets found beneath host, which have one.
    QList<QLayout*> layouts = w->parentWidget()->findChildren<QLayout*>(QString(), Qt::FindDirectChildrenOnly);
    // The parent's main layout goes to the front and is tried first. It may be in the list a
    // second time as a child object, which costs one more lookup and does not change the result.
    if (w->parentWidget()->layout() != nullptr) layouts.prepend(w->parentWidget()->layout());
    for (QLayout* layout : layouts) {
        // indexOf gives -1 for a widget the layout does not hold itself. If no layout matches, the
        // function returns null, and the test has to assert on that before it reads the layout's
        // name.
        if (layout->indexOf(w) >= 0) return layout;
    }
    return nullptr;
}

// Runs without a camera, so the limit labels still hold the "0" listed in the table.
TEST_F(GroupBoxes, EveryFormWidgetHasItsClassCellAndText) {
    EXPECT_EQ(blackLevel->objectName(), "BlackLevelGroupBox");
    EXPECT_EQ(pixelFormat->objectName(), "PixelFormatGroupBox");
    EXPECT_EQ(format->objectName(), "FormatGroupBox");
    EXPECT_EQ(speed->objectName(), "SpeedGroupBox");
    EXPECT_EQ(trigger->objectName(), "TriggerWidget");
    // The trigger form is checked apart from these five because its outer layout is a form layout
    // with another name. The assertion on the layout leaves the whole test, as the next line would
    // otherwise dereference null.
    for (QGroupBox* box : std::vector<QGroupBox*>{size, blackLevel, pixelFormat, format, speed}) {
        ASSERT_NE(box->layout(), nullptr);
        EXPECT_EQ(box->layout()->objectName(), "gridLayout") << box->objectName().toStdString();
    }
    ASSERT_NE(trigger->layout(), nullptr);
    EXPECT_EQ(trigger->layout()->objectName(), "formLayout");
    EXPECT_EQ(trigger->layout()->contentsMargins(), QMargins(0, 0, 0, 0));

    for (const FormWidget& expected : formWidgets()) {
        SCOPED_TRACE(expected.name.constData());
        // The search goes through all forms under host at once. The count must be one because the
        // other tests fetch widgets by name alone: with two of the same name, they could check the
        // wrong one.
        const QList<QWidget*> found = host->findChildren<QWidget*>(QString::fromLatin1(expected.name));
        ASSERT_EQ(found.size(), 1) << "one widget of this name";
        QWidget* w = found.front();
        EXPECT_STREQ(w->metaObject()->className(), expected.className);
        QLayout* layout = holdingLayout(w);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->objectName(), QString::fromLatin1(expected.layout));
        if (expected.row >= 0) {
            auto* grid = qobject_cast<QGridLayout*>(layout);
            ASSERT_NE(grid, nullptr);
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            // The position is looked up by item index. That index cannot be -1 here, because
            // holdingLayout chose this layout by the same indexOf test.
            grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
            // Comparing the four numbers as one vector prints the complete cell on a mismatch, so
            // a shifted widget shows where it went and not just that one number differs.
            EXPECT_EQ((std::vector<int>{row, column, rowSpan, columnSpan}),
                      (std::vector<int>{expected.row, expected.column, expected.rowSpan, expected.columnSpan}));
        }
        if (expected.text != nullptr) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(expected.text));
        }
        if (expected.alignment != Qt::Alignment()) {
            auto* label = qobject_cast<QLabel*>(w);
            ASSERT_NE(label, nullptr);
            EXPECT_EQ(label->alignment(), expected.alignment);
        }
    }
    // The trigger form's boxes nest: properties in trigger, trigger and acquisition in input.
    EXPECT_EQ(child<QWidget>("groupBoxTriggerProperties")->parentWidget(), child<QWidget>("groupBoxTrigger"));
    EXPECT_EQ(child<QWidget>("groupBoxTrigger")->parentWidget(), child<QWidget>("groupBoxInput"));
    EXPECT_EQ(child<QWidget>("groupBoxAcquisition")->parentWidget(), child<QWidget>("groupBoxInput"));
    // The table gives these three widgets no cell, so it says nothing about their order. The
    // indices 0, 1 and 2 fix it: caption, selector box, then the properties of the selected
    // trigger.
    auto* properties = qobject_cast<QVBoxLayout*>(holdingLayout(child<QWidget>("groupBoxTriggerProperties")));
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->indexOf(child<QWidget>("labelTriggerSelector")), 0);
    EXPECT_EQ(properties->indexOf(child<QWidget>("comboBoxTriggerSelector")), 1);
    EXPECT_EQ(properties->indexOf(child<QWidget>("groupBoxTriggerProperties")), 2);

    EXPECT_EQ(child<QWidget>("labelFramerate")->minimumWidth(), 72);
    EXPECT_EQ(child<QWidget>("doubleSpinBoxFramerate")->minimumWidth(), 53);
    EXPECT_TRUE(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxFramerate")->prefix().isEmpty());
    // The tool tip is rich text, so the test looks for the sentence inside it and does not compare
    // the whole markup.
    EXPECT_TRUE(child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto")->toolTip().contains("Set the acquisition framerate automatically"));
    for (const char* name : {"comboBoxBlackLevelSelector", "comboBoxBinningHorizontalMode", "comboBoxBinningVerticalMode",
                             "comboBoxDecimationHorizontalMode", "comboBoxDecimationVerticalMode"}) {
        EXPECT_EQ(child<QComboBox>(name)->sizeAdjustPolicy(), QComboBox::AdjustToContents) << name;
    }
    for (const char* name : {"sliderWidth", "sliderOffsetY", "sliderBlackLevel", "sliderFramerate", "sliderTriggerDelay"}) {
        EXPECT_EQ(child<QSlider>(name)->orientation(), Qt::Horizontal) << name;
    }
}

// One simulated camera and the widgets it must leave disabled. Everything else in the test's list
// of names has to be enabled on it, so an empty list stands for a camera that enables them all.
struct CameraKind {
    const char* serial;
    // Each name must also be in the test's list "everything". The loop runs over that list, so a
    // name that is only here would be checked by nothing.
    std::vector<const char*> disabled;
};

TEST_F(GroupBoxes, EachCameraKindEnablesWhatItHas) {
    const std::vector<const char*> everything = {
        "sliderWidth", "spinBoxWidth", "spinBoxOffsetY", "labelWidthMax", "comboBoxBlackLevelSelector",
        "sliderBlackLevel", "doubleSpinBoxBlackLevel", "comboBoxInputPixelFormats", "doubleSpinBoxBinningHorizontal",
        "comboBoxBinningVerticalMode", "doubleSpinBoxDecimationVertical", "checkBoxReverseX", "sliderFramerate",
        "doubleSpinBoxFramerate", "comboBoxTriggerSelector", "comboBoxTriggerMode", "comboBoxTriggerSource",
        "sliderTriggerDelay", "comboBoxAcquisitionMode"};
    const std::vector<CameraKind> kinds = {
        {"40001001", {}},
        {"40001002",
         {"doubleSpinBoxBinningHorizontal", "comboBoxBinningVerticalMode", "doubleSpinBoxDecimationVertical",
          "checkBoxReverseX", "comboBoxTriggerSelector", "comboBoxTriggerMode", "comboBoxTriggerSource",
          "sliderTriggerDelay", "comboBoxBlackLevelSelector", "sliderBlackLevel", "doubleSpinBoxBlackLevel"}},
        {"HO0042", {"comboBoxBlackLevelSelector"}},
    };
    for (const CameraKind& kind : kinds) {
        SCOPED_TRACE(kind.serial);
        select(kind.serial);
        ASSERT_TRUE(waitFor([&] { return !child<QComboBox>("comboBoxInputPixelFormats")->currentText().isEmpty(); }));
        for (const char* name : everything) {
            // The names are compared as strings because == on two character pointers compares
            // addresses, and equal literals need not share one.
            const bool off = std::find_if(kind.disabled.begin(), kind.disabled.end(), [&](const char* d) {
                                 return QString::fromLatin1(d) == QString::fromLatin1(name);
                             }) != kind.disabled.end();
            // Both directions are checked: a listed widget that is enabled fails, and so does an
            // unlisted one that is disabled. On HO0042 the black level selector must be off while
            // the black level slider and spin box next to it stay on.
            EXPECT_EQ(enabled(name), !off) << name;
        }
    }
    // No camera: every bound widget disabled.
    for (const CameraKind& kind : kinds) {
        closeCamera(kind.serial);
    }
    // The proxy's key has to be empty before the next checks count, otherwise they could be
    // looking at a camera that is still selected.
    ASSERT_TRUE(proxy->getKey().isEmpty());
    EXPECT_FALSE(enabled("spinBoxWidth"));
    EXPECT_FALSE(enabled("comboBoxInputPixelFormats"));
    EXPECT_FALSE(enabled("comboBoxTriggerMode"));
}

// The full colour camera fills every form: limits (floats with two decimals), values, and
// each combo box with its feature's entries and current entry.
TEST_F(GroupBoxes, TheFullCameraFillsEveryForm) {
    select("40001001");
    const std::vector<std::pair<const char*, const char*>> labels = {
        {"labelWidthMax", "1936"},          {"labelHeightMax", "1216"},       {"labelWidthMin", "8"},
        {"labelBlackLevelMax", "64.00"},    {"labelFramerateMin", "0.10"},    {"labelFramerateMax", "1000.00"},
        {"labelTriggerDelayMin", "0.00"},   {"labelTriggerDelayMax", "1000000.00"}};
    for (const auto& [name, text] : labels) {
        // The fill is awaited label by label, and the text is read again after a timeout so that
        // the failure message shows what the label held in the end.
        EXPECT_TRUE(waitFor([&] { return child<QLabel>(name)->text() == text; }))
            << name << ": " << child<QLabel>(name)->text().toStdString();
    }
    const std::vector<std::pair<const char*, const char*>> combos = {
        {"comboBoxBlackLevelSelector", "BlackLevelSelector"}, {"comboBoxInputPixelFormats", "PixelFormat"},
        {"comboBoxBinningHorizontalMode", "BinningHorizontalMode"},
        {"comboBoxDecimationVerticalMode", "DecimationVerticalMode"}, {"comboBoxTriggerSelector", "TriggerSelector"},
        {"comboBoxTriggerMode", "TriggerMode"},       {"comboBoxTriggerSource", "TriggerSource"},
        {"comboBoxTriggerActivation", "TriggerActivation"}, {"comboBoxAcquisitionMode", "AcquisitionMode"}};
    for (const auto& [name, feature] : combos) {
        auto* box = child<QComboBox>(name);
        const QStringList entries = proxy->data(feature, Feature::EntryDisplayNamesRole).toStringList();
        // An empty list has to fail here, because the wait below would accept it: an unfilled box
        // has a count of 0, equal to the size of an empty list.
        EXPECT_FALSE(entries.isEmpty()) << feature;
        EXPECT_TRUE(waitFor([&, feature = feature] {
            return box->count() == entries.size() &&
                   box->currentText() == proxy->data(feature, Feature::ValueTextRole).toString();
        })) << name << ": " << box->currentText().toStdString();
    }
    EXPECT_EQ(child<QComboBox>("comboBoxBlackLevelSelector")->count(), 4) << "All and the three colours";
    EXPECT_TRUE(waitFor([&] { return child<libkelvane::NodeSpinBox>("spinBoxWidth")->value() == value("Width").toInt(); }));
    EXPECT_TRUE(waitFor([&] {
        // A double spin box rounds to its number of decimals, so the frame rate it shows may
        // differ slightly from the camera's value. The width above is a whole number and is
        // compared exactly.
        return std::abs(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxFramerate")->value() -
                        value("AcquisitionFrameRate").toDouble()) < 0.01;
    }));
    EXPECT_TRUE(waitFor([&] {
        return child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBinningHorizontal")->value() ==
               value("BinningHorizontal").toDouble();
    }));
}

TEST_F(GroupBoxes, InputIsClampedAndChangesElsewhereShowInBothWidgetsOfTheRow) {
    select("40001001");
    auto* spinBox = child<libkelvane::NodeSpinBox>("spinBoxWidth");
    auto* slider = child<libkelvane::NodeSlider>("sliderWidth");
    const int maximum = proxy->data("Width", Feature::MaximumRole).toInt();
    EXPECT_EQ(child<QLabel>("labelWidthMax")->text(), QString::number(maximum));

    // A value past the range is written as the maximum.
    spinBox->setFocus();
    // With the old text selected, the typed digits replace it; otherwise they would be added to
    // it. With a maximum of 1936 the keys are 2936, and after Return the camera must hold 1936.
    spinBox->selectAll();
    QTest::keyClicks(spinBox, QString::number(maximum + 1000));
    QTest::keyClick(spinBox, Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return value("Width").toInt() == maximum; })) << value("Width").toInt();

    // Written elsewhere: both widgets follow.
    const int increment = proxy->data("Width", Feature::IncrementRole).toInt();
    // The integer divisions, taken from left to right, round half the maximum down to a multiple
    // of the increment, so that the camera can take the value as it is. With a maximum of 1936 and
    // an increment of 16, 1936 / 2 is 968, 968 / 16 is 60, and the width is 960.
    const int width = maximum / 2 / increment * increment;
    proxy->setData("Width", width, Feature::ValueRole);
    EXPECT_TRUE(waitFor([&] { return spinBox->value() == width; })) << spinBox->value();
    // Either scale of the slider is accepted: positions that count increments or positions that
    // are the value itself. For a width of 960 and an increment of 16, both 60 and 960 pass.
    EXPECT_TRUE(waitFor([&] { return slider->value() * increment == width || slider->value() == width; }));

    // The slider writes too.
    auto* blackSlider = child<libkelvane::NodeSlider>("sliderBlackLevel");
    auto* blackSpin = child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBlackLevel");
    // The signal is emitted directly, as a drag by the user would do. Calling setValue on a slider
    // that is not being dragged emits valueChanged but not sliderMoved, so it would not take the
    // same path.
    emit blackSlider->sliderMoved(blackSlider->maximum());
    EXPECT_TRUE(waitFor([&] {
        return std::abs(value("BlackLevel").toDouble() - proxy->data("BlackLevel", Feature::MaximumRole).toDouble()) < 1e-6;
    })) << value("BlackLevel").toDouble();
    // The spin box is compared with the value read back from the camera, not with the slider,
    // which shows that the write went through the feature and came back to the other widget of the
    // row.
    EXPECT_TRUE(waitFor([&] { return std::abs(blackSpin->value() - value("BlackLevel").toDouble()) < 1e-6; }));

    // The reverse check box writes, and follows a change made elsewhere.
    child<libkelvane::NodeCheckBox>("checkBoxReverseX")->click();
    // click toggles the box, so this expects ReverseX to be off on the camera beforehand.
    EXPECT_TRUE(waitFor([&] { return value("ReverseX").toBool(); }));
    proxy->setData("ReverseX", false, Feature::ValueRole);
    EXPECT_TRUE(waitFor([&] { return !child<libkelvane::NodeCheckBox>("checkBoxReverseX")->isChecked(); }));
}

TEST_F(GroupBoxes, ThePixelFormatBoxRefillsPerCameraAndKeepsItsEntriesWithoutOne) {
    auto* box = child<libkelvane::NodeComboBox>("comboBoxInputPixelFormats");
    for (const char* serial : {"40001001", "40001002", "50002001"}) {
        SCOPED_TRACE(serial);
        select(serial);
        const QStringList names = proxy->data("PixelFormat", Feature::EntryDisplayNamesRole).toStringList();
        // Texts, order and current entry must all match in the same poll. While the box still
        // shows the previous camera's entries the condition is false, and the wait goes on until
        // the new list is complete.
        ASSERT_TRUE(waitFor([&] {
            QStringList shown;
            for (int i = 0; i < box->count(); ++i) shown << box->itemText(i);
            return shown == names && box->currentText() == proxy->data("PixelFormat", Feature::ValueTextRole).toString();
        }));
        // Display names, not the symbolic ones (only full cameras give their formats display names).
        if (QString(serial) != "40001002") {
            EXPECT_NE(box->currentText(), value("PixelFormat").toString());
        }
    }
    // Taken while the last camera's entries are in the box, for comparison after all three cameras
    // have been closed.
    const int count = box->count();
    for (const char* serial : {"40001001", "40001002", "50002001"}) {
        closeCamera(serial);
    }
    ASSERT_TRUE(proxy->getKey().isEmpty());
    // Pending events are delivered before the count is compared. A clearing of the box that was
    // still queued would otherwise come after the check and go unnoticed.
    QApplication::processEvents();
    EXPECT_EQ(box->count(), count);
    EXPECT_FALSE(box->isEnabled());
}

// Tells apart two states that look alike from outside: a feature that is merely not writable while
// images are acquired, whose widget stays enabled here, and a feature the camera does not have,
// whose widget is disabled.
TEST_F(GroupBoxes, LockedFeaturesKeepTheirWidgetsEnabledDuringAcquisition) {
    select("40001001");
    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    // In continuous mode the acquisition does not end by itself after some frames, so the lock
    // lasts until stopAcquisition.
    proxy->setData("AcquisitionMode", "Continuous", Feature::ValueRole);
    controller->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return proxy->data("TLParamsLocked", Feature::ValueRole).toInt() == 1; }));
    for (const char* feature : {"Width", "Height", "PixelFormat", "BinningHorizontal", "BinningHorizontalMode"}) {
        // Each feature must have become read-only first. Without this wait the widgets could be
        // found enabled simply because the lock had not reached the proxy yet, and the test would
        // prove nothing.
        ASSERT_TRUE(waitFor([&] { return !proxy->data(feature, Feature::WriteableRole).toBool(); })) << feature;
    }
    // Gives the widgets the chance to react to the lock before their state is read; a late
    // disabling would otherwise slip past.
    QApplication::processEvents();
    for (const char* name : {"spinBoxWidth", "sliderHeight", "comboBoxInputPixelFormats",
                             "doubleSpinBoxBinningHorizontal", "comboBoxBinningHorizontalMode"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    controller->stopAcquisition();
}

TEST_F(GroupBoxes, TriggerModeSourceAndAcquisitionModeDecideTheTriggerRows) {
    select("40001001");
    auto* button = child<libkelvane::NodePushButton>("pushButtonTriggerSoftware");
    // The selector is written first because mode and source belong to the trigger it selects.
    // Written earlier, they would go to whichever trigger was selected before.
    proxy->setData("TriggerSelector", "FrameStart", Feature::ValueRole);
    proxy->setData("TriggerMode", "Off", Feature::ValueRole);
    // A known start: with the trigger off, the camera runs at its own rate, so the rate row is
    // enabled and the software button is hidden. The later waits then show real changes.
    ASSERT_TRUE(waitFor([&] { return enabled("sliderFramerate") && button->isHidden(); }));

    // The two writes land one after the other; the source is still the camera's own (Software)
    // in between, which shows the button for a moment.
    proxy->setData("TriggerMode", "On", Feature::ValueRole);
    proxy->setData("TriggerSource", "Line0", Feature::ValueRole);
    // All three conditions have to hold in one poll, so the short moment in which the button shows
    // does not fail the test; what counts is that the rows settle. With an external line as
    // source, neither the rate nor the button applies.
    ASSERT_TRUE(waitFor([&] {
        return !enabled("sliderFramerate") && !enabled("doubleSpinBoxFramerate") && button->isHidden();
    }));
    proxy->setData("TriggerSource", "Software", Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return button->isVisible() && button->isEnabled(); }));

    // One press during triggered acquisition: one frame.
    auto* controller = proxy->getAcquisitionController();
    int images = 0;
    // With host as context object, Qt runs the lambda in host's thread even if the signal comes
    // from another one, so the counter needs no lock. Null images are not counted.
    QObject::connect(controller, &libkelvane::AcquisitionController::imageReady, host.get(),
                     [&images](const QImage& image) { images += image.isNull() ? 0 : 1; });
    proxy->setData("AcquisitionMode", "Continuous", Feature::ValueRole);
    controller->startAcquisition();
    // The press has to meet a running acquisition. startAcquisition may return before the camera
    // is ready for a trigger, and the lock shows that acquisition is under way.
    ASSERT_TRUE(waitFor([&] { return proxy->data("TLParamsLocked", Feature::ValueRole).toInt() == 1; }));
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return images > 0; }));
    // The condition is false on purpose, so this waits the full 300 ms. A second frame from the
    // same press would arrive in that time and raise the count above 1, which the check right
    // after the first image could not see.
    waitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(images, 1);
    controller->stopAcquisition();

    proxy->setData("TriggerMode", "Off", Feature::ValueRole);
    ASSERT_TRUE(waitFor([&] { return button->isHidden() && !button->isEnabled() && enabled("sliderFramerate"); }));

    // The frame count follows the acquisition mode.
    for (const char* mode : {"MultiFrame", "SingleFrame", "Continuous"}) {
        proxy->setData("AcquisitionMode", mode, Feature::ValueRole);
        // The frame count may be enabled for MultiFrame alone. The mode was Continuous before the
        // loop, so the first step has to switch the box on, the second to switch it off, and the
        // third to leave it off.
        const bool multi = QString::fromLatin1(mode) == "MultiFrame";
        EXPECT_TRUE(waitFor([&] { return enabled("spinBoxFrameCount") == multi; })) << mode;
    }
}

TEST_F(GroupBoxes, ACameraWithoutMultiFrameOffersNoEnabledFrameCount) {
    select("50002001");
    // Makes sure the camera still fits the test: if it offered MultiFrame, a disabled frame count
    // would have another cause. The symbolic names are used because display names may differ from
    // them.
    ASSERT_FALSE(proxy->data("AcquisitionMode", Feature::EntrySymbolicNamesRole).toStringList().contains("MultiFrame"));
    auto* mode = child<QComboBox>("comboBoxAcquisitionMode");
    // Waits until the form is filled from the camera. Before that the frame count could be
    // disabled just because there is no camera yet.
    ASSERT_TRUE(waitFor([&] { return mode->count() > 0; }));
    EXPECT_FALSE(enabled("spinBoxFrameCount"));
}

TEST_F(GroupBoxes, ALanguageChangeRetranslatesAndKeepsTheHiddenRowsHidden) {
    select("40001001");
    // The label must have left its initial "0" first. The "T:0" expected further down then shows
    // that the language change put the form's own text back, here over a limit the camera had
    // supplied.
    ASSERT_TRUE(waitFor([&] { return child<QLabel>("labelWidthMax")->text() != "0"; }));
    MarkingTranslator translator;
    QCoreApplication::installTranslator(&translator);  // sends LanguageChange to every widget
    // Handles whatever the language change has queued, so that all forms have been retranslated
    // before the first text is read.
    QApplication::processEvents();
    EXPECT_EQ(size->title(), "T:Size");
    EXPECT_EQ(child<QLabel>("labelWidth")->text(), "T:Width:");
    EXPECT_EQ(child<QLabel>("labelWidthMax")->text(), "T:0");
    EXPECT_EQ(blackLevel->title(), "T:Black level");
    EXPECT_EQ(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBlackLevel")->suffix(), "T: DN");
    EXPECT_EQ(pixelFormat->title(), "T:Pixel Format");
    EXPECT_EQ(format->title(), "T:Format");
    EXPECT_EQ(child<QLabel>("labelMirror")->text(), "T:Mirror:");
    EXPECT_EQ(speed->title(), "T:Speed");
    EXPECT_EQ(child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxFramerate")->suffix(), "T: fps");
    EXPECT_EQ(child<QLabel>("labelFramerateMin")->text(), "T:0");
    EXPECT_EQ(child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto")->text(), "T:Auto");
    EXPECT_EQ(child<QGroupBox>("groupBoxTrigger")->title(), "T:Trigger");
    EXPECT_EQ(child<libkelvane::NodeSpinBox>("spinBoxTriggerDelay")->suffix(), QString::fromUtf8("T: µs"));
    EXPECT_EQ(child<QLabel>("labelTriggerDelayMin")->text(), "T:0");
    EXPECT_EQ(child<libkelvane::NodePushButton>("pushButtonTriggerSoftware")->text(), "T:SW Trigger");
    // Retranslation goes over these widgets too, and must not bring them back on screen while it
    // sets their texts.
    EXPECT_TRUE(child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto")->isHidden());
    EXPECT_TRUE(child<QLabel>("labelTriggerOverlap")->isHidden());
    EXPECT_TRUE(child<QComboBox>("comboBoxTriggerOverlap")->isHidden());
    // Every caption, title and button text of the forms (the limit labels follow their camera).
    for (const FormWidget& expected : formWidgets()) {
        // A missing widget needs no check of its own: the casts accept null, textOf gives an empty
        // string, and the comparison fails with the widget's name.
        QWidget* w = host->findChild<QWidget*>(QString::fromLatin1(expected.name));
        if (expected.text == nullptr || qobject_cast<libkelvane::NodeLabel*>(w) != nullptr) continue;
        EXPECT_EQ(textOf(w), "T:" + QString::fromUtf8(expected.text)) << expected.name.constData();
    }
    EXPECT_TRUE(child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto")->toolTip().startsWith("T:<html>"));
    // The translator is a local object and applies to the whole application. It is taken out
    // before it goes out of scope, so that later tests in the same process find the plain texts
    // again.
    QCoreApplication::removeTranslator(&translator);
}

// The same forms on USB3 cameras with the producer's edge-case feature words.
class EdgeCameras : public GroupBoxes {
protected:
    // The variable has to be set before the base SetUp builds the fixture, so that anything
    // opening the simulated USB3 cameras from then on finds this configuration.
    void SetUp() override {
        ::setenv("KELVANE_SIM_U3V_CONFIG", KELVANE_FEATURE_WORDS_U3V_CONFIG, 1);
        GroupBoxes::SetUp();
    }
    // In reverse order of SetUp: the fixture is taken down while the variable is still set, and
    // then the variable is removed. It belongs to the whole process, so a test that follows would
    // otherwise inherit these cameras.
    void TearDown() override {
        GroupBoxes::TearDown();
        ::unsetenv("KELVANE_SIM_U3V_CONFIG");
    }
};

// The hidden "Auto" box and overlap row stay hidden on a camera that has their features, and
// still follow them; switching the rate control off disables the visible rate row.
TEST_F(EdgeCameras, HiddenWidgetsFollowTheirFeatures) {
    select("61001001");
    auto* overlap = child<libkelvane::NodeComboBox>("comboBoxTriggerOverlap");
    auto* automatic = child<libkelvane::NodeCheckBox>("checkBoxFramerateAuto");
    // True when both sides agree: the camera holds the entry, and the hidden box shows that
    // entry's text. The symbolic name is checked on the feature and the display text on the box,
    // since the two may differ.
    auto shows = [&](const char* entry) {
        return value("TriggerOverlap").toString() == entry &&
               overlap->currentText() == proxy->data("TriggerOverlap", Feature::ValueTextRole).toString();
    };
    // Being hidden does not keep a box from being bound: it must show the current entry and be
    // enabled, just like a visible one.
    ASSERT_TRUE(waitFor([&] { return shows("Off") && overlap->isEnabled(); }));
    ASSERT_TRUE(waitFor([&] { return automatic->isChecked() && automatic->isEnabled(); }));
    EXPECT_EQ(overlap->count(), 3);

    proxy->setData("TriggerOverlap", "PreviousFrame", Feature::ValueRole);
    EXPECT_TRUE(waitFor([&] { return shows("PreviousFrame"); })) << overlap->currentText().toStdString();
    proxy->setData("AcquisitionFrameRateEnable", false, Feature::ValueRole);
    // The "Auto" box mirrors AcquisitionFrameRateEnable, so it clears when the feature is switched
    // off elsewhere. The rate then becomes read-only, and its slider and spin box have to go off
    // with it.
    EXPECT_TRUE(waitFor([&] { return !automatic->isChecked(); }));
    EXPECT_TRUE(waitFor([&] { return !enabled("sliderFramerate") && !enabled("doubleSpinBoxFramerate"); }))
        << "the rate is read-only while its control is off";

    // Checked by the program, the hidden box writes like a shown one.
    automatic->setChecked(true);
    // The opposite direction: the box changes and the camera must follow. The rate row coming back
    // afterwards shows that the write had its effect and did not just tick the box.
    EXPECT_TRUE(waitFor([&] { return value("AcquisitionFrameRateEnable").toBool(); }));
    EXPECT_TRUE(waitFor([&] { return enabled("sliderFramerate"); }));

    // Checked last, after the features have changed in both directions, because any of those
    // updates could have shown the widgets by mistake.
    EXPECT_TRUE(automatic->isHidden());
    EXPECT_TRUE(overlap->isHidden());
    EXPECT_TRUE(child<QLabel>("labelTriggerOverlap")->isHidden());
}

// Binning without decimation: the binning controls work, the four decimation widgets are
// disabled, and the size rows show the range the binning leaves.
TEST_F(EdgeCameras, BinningWithoutDecimationKeepsBinningWorking) {
    select("61001002");
    // Entries in the mode box show that the form has taken over the camera. The enabled states
    // below are read without a wait and depend on that.
    ASSERT_TRUE(waitFor([&] { return child<QComboBox>("comboBoxBinningHorizontalMode")->count() > 0; }));
    for (const char* name : {"doubleSpinBoxBinningHorizontal", "doubleSpinBoxBinningVertical",
                             "comboBoxBinningHorizontalMode", "comboBoxBinningVerticalMode", "checkBoxReverseX"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    for (const char* name : {"doubleSpinBoxDecimationHorizontal", "doubleSpinBoxDecimationVertical",
                             "comboBoxDecimationHorizontalMode", "comboBoxDecimationVerticalMode"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    // The limit without binning is the basis for the next step: at a horizontal binning of 2, half
    // as many columns remain, and 640 becomes 320.
    ASSERT_TRUE(waitFor([&] { return child<QLabel>("labelWidthMax")->text() == "640"; }));

    auto* binning = child<libkelvane::NodeDoubleSpinBox>("doubleSpinBoxBinningHorizontal");
    binning->setFocus();
    binning->selectAll();
    QTest::keyClicks(binning, "2");
    QTest::keyClick(binning, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return value("BinningHorizontal").toInt() == 2; })) << value("BinningHorizontal").toInt();
    EXPECT_TRUE(waitFor([&] { return child<QLabel>("labelWidthMax")->text() == "320"; }))
        << child<QLabel>("labelWidthMax")->text().toStdString();
    // The width itself has to follow the limit: the spin box must show 320, the largest width left
    // once the binning has halved the range.
    EXPECT_TRUE(waitFor([&] { return child<libkelvane::NodeSpinBox>("spinBoxWidth")->value() == 320; }));

    auto* mode = child<QComboBox>("comboBoxBinningVerticalMode");
    ASSERT_EQ(value("BinningVerticalMode").toString(), "Sum");
    // The down key moves on from the entry the box shows, so the box must already stand on the
    // camera's mode. From "Sum" one step then leads to "Average", which relies on the order of the
    // camera's entries.
    ASSERT_EQ(mode->currentText(), proxy->data("BinningVerticalMode", Feature::ValueTextRole).toString());
    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_TRUE(waitFor([&] { return value("BinningVerticalMode").toString() == "Average"; }));
}

// While the stricter camera acquires, its trigger selector and frame count are read-only and
// disabled; the other trigger widgets stay enabled, acquisition mode also while read-only.
TEST_F(EdgeCameras, AcquiringDisablesOnlyTheLockedSelectorAndFrameCount) {
    select("61001003");
    auto* button = child<libkelvane::NodePushButton>("pushButtonTriggerSoftware");
    // Selector first, then the mode and source of that trigger. With a software source no frame
    // starts until the button is pressed, and this test does not press it, so the multi-frame
    // acquisition cannot finish and lift the lock during the checks.
    proxy->setData("TriggerSelector", "FrameStart", Feature::ValueRole);
    proxy->setData("TriggerMode", "On", Feature::ValueRole);
    proxy->setData("TriggerSource", "Software", Feature::ValueRole);
    proxy->setData("AcquisitionMode", "MultiFrame", Feature::ValueRole);
    // The frame count and selector must be enabled before the start; otherwise finding them
    // disabled later would not show that the acquisition did it.
    ASSERT_TRUE(waitFor([&] {
        return enabled("spinBoxFrameCount") && enabled("comboBoxTriggerSelector") && button->isVisible();
    }));

    auto* controller = proxy->getAcquisitionController();
    ASSERT_NE(controller, nullptr);
    controller->startAcquisition();
    ASSERT_TRUE(waitFor([&] { return proxy->data("TLParamsLocked", Feature::ValueRole).toInt() == 1; }));
    // Waits for the selector itself to become read-only, as the general lock alone does not say
    // that this camera locks it too.
    ASSERT_TRUE(waitFor([&] { return !proxy->data("TriggerSelector", Feature::WriteableRole).toBool(); }));
    EXPECT_TRUE(waitFor([&] { return !enabled("comboBoxTriggerSelector") && !enabled("spinBoxFrameCount"); }));
    EXPECT_TRUE(waitFor([&] { return !proxy->data("AcquisitionMode", Feature::WriteableRole).toBool(); }))
        << "locked on every camera";
    // The acquisition mode is in this list although the wait above has just seen it become
    // read-only. Its box stays enabled all the same, unlike those of the selector and the frame
    // count.
    for (const char* name : {"comboBoxTriggerMode", "comboBoxTriggerSource", "comboBoxTriggerActivation",
                             "sliderTriggerDelay", "spinBoxTriggerDelay", "labelTriggerDelayMin",
                             "labelTriggerDelayMax", "comboBoxAcquisitionMode"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_TRUE(button->isVisible() && button->isEnabled());

    controller->stopAcquisition();
    // Stopping has to be enough to bring both back; nothing is written or selected again in
    // between.
    EXPECT_TRUE(waitFor([&] { return enabled("comboBoxTriggerSelector") && enabled("spinBoxFrameCount"); }));
}

}  // namespace
}  // namespace camera_settings_test
