/*
 * Builds the colour settings box: automatic white balance, its host-side variant with the frames
 * to skip, and the gains for red, green and blue. Cameras name colour gains differently, so each
 * colour has an analog, a digital and a plain row, all bound once in init through the gain
 * selector. One ColorGainDisplayUseCase per colour then decides which row is shown, and decides
 * again when the proxy reports another camera or a change of the gain feature. Switching cameras
 * thus changes visibility here and creates no new widgets or bindings.
 */
#include "white_balance_auto_group_box.h"

#include <array>

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>
#include <libkelvane/features/feature_meta_types.h>
#include <libkelvane/widgets/feature_use_cases.h>
#include <libkelvane/widgets/node_check_box.h>
#include <libkelvane/widgets/node_combo_box.h>
#include <libkelvane/widgets/node_double_spin_box.h>
#include <libkelvane/widgets/node_label.h>
#include <libkelvane/widgets/node_slider.h>
#include <libkelvane/widgets/node_spin_box.h>
#include <libkelvane/widgets/selector_feature_use_case.h>

#include "gain_display_use_case.h"
#include "gain_row.h"
#include "host_auto_availability.h"

using libkelvane::Feature;

// The proxy must not be null, as adapt uses it at once. The widget lists hold borrowed pointers:
// the widgets belong to the group box and must stay alive as long as this object may call adapt.
ColorGainDisplayUseCase::ColorGainDisplayUseCase(libkelvane::CameraProxy* proxy, const QString& featureName,
                                                 const QString& selectorName, const QString& analogEntry,
                                                 const QString& digitalEntry, const QString& plainEntry,
                                                 QList<QWidget*> analogWidgets, QList<QWidget*> digitalWidgets,
                                                 QList<QWidget*> plainWidgets, QObject* parent)
    : UseCaseController(parent),
      featureName_(featureName),
      analogWidgets_(std::move(analogWidgets)),
      digitalWidgets_(std::move(digitalWidgets)),
      plainWidgets_(std::move(plainWidgets)),
      proxy_(proxy),
      selectorName_(selectorName),
      analogEntry_(analogEntry),
      digitalEntry_(digitalEntry),
      plainEntry_(plainEntry) {
    // Sets the first visibility directly, since the signals connected below only report later
    // changes.
    adapt();
    connect(proxy_, &libkelvane::CameraProxy::cameraChanged, this, &ColorGainDisplayUseCase::onCameraChanged);
    // dataChanged is overloaded, so the wanted signature has to be picked explicitly.
    connect(proxy_, qOverload<QString, QVector<int>>(&libkelvane::CameraInterface::dataChanged), this,
            &ColorGainDisplayUseCase::onDataChanged);
}

void ColorGainDisplayUseCase::onCameraChanged(libkelvane::CameraInterface* /*cameraInterface*/) { adapt(); }

// Compares with the gain feature, not with the selector, and takes a change of any role as a
// reason to look again.
void ColorGainDisplayUseCase::onDataChanged(QString name, QVector<int> /*roles*/) {
    if (name == featureName_) {
        adapt();
    }
}

void ColorGainDisplayUseCase::adapt() {
    // An empty key is taken as no camera, and the proxy is then not asked for data. The invalid
    // QVariant fails the conversion test below, so the plain row is shown.
    const QVariant block =
        proxy_->getKey().isEmpty() ? QVariant() : proxy_->data(selectorName_, Feature::SelectorBlockRole);
    if (!block.canConvert<SelectorBlock>()) {
        showRows(false, false, true);
        return;
    }
    const SelectorBlock selector = block.value<SelectorBlock>();
    // The order sets the priority. If both AnalogRed and DigitalRed are available for Gain, only
    // the analog row shows; with DigitalRed alone, the digital one. The plain row is the fallback
    // and is not tested, so one row set is visible in every case.
    if (isSelectorEntryAvailable(analogEntry_, selector, featureName_)) {
        showRows(true, false, false);
    } else if (isSelectorEntryAvailable(digitalEntry_, selector, featureName_)) {
        showRows(false, true, false);
    } else {
        showRows(false, false, true);
    }
}

// Sets all three groups on each call, so nothing stays visible from an earlier choice. Callers
// pass true for exactly one of them.
void ColorGainDisplayUseCase::showRows(bool analog, bool digital, bool plain) const {
    setWidgetsVisible(analogWidgets_, analog);
    setWidgetsVisible(digitalWidgets_, digital);
    setWidgetsVisible(plainWidgets_, plain);
}

void ColorGainDisplayUseCase::setWidgetsVisible(const QList<QWidget*>& widgets, bool visible) const {
    for (QWidget* widget : widgets) {
        widget->setVisible(visible);
    }
}

// Pointers to the widgets of the box, which own nothing. The nine gain rows are all created here;
// which of them show is left to ColorGainDisplayUseCase.
class Ui_WhiteBalanceAutoGroupBox {
public:
    using Row = GainRow;
    // Per colour: analog, digital, plain.
    struct Colour {
        Row analog;
        Row digital;
        Row plain;
    };

    QGridLayout* gridLayout;
    libkelvane::NodeLabel* labelWhitebalanceAuto;
    libkelvane::NodeComboBox* comboBoxWhiteBalance;
    libkelvane::NodeCheckBox* checkBoxHost;
    libkelvane::NodeLabel* labelSkipFrames;
    libkelvane::NodeSlider* sliderSkipFrames;
    libkelvane::NodeSpinBox* spinBoxSkipFrames;
    libkelvane::NodeLabel* labelSkipFramesMin;
    libkelvane::NodeLabel* labelSkipFramesMax;
    Colour red;
    Colour green;
    Colour blue;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("WhiteBalanceAutoGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelWhitebalanceAuto = label(box, QStringLiteral("labelWhitebalanceAuto"));
        gridLayout->addWidget(labelWhitebalanceAuto, 0, 0);
        comboBoxWhiteBalance = new libkelvane::NodeComboBox(box);
        comboBoxWhiteBalance->setObjectName(QStringLiteral("comboBoxWhiteBalance"));
        gridLayout->addWidget(comboBoxWhiteBalance, 0, 1, 1, 2);
        checkBoxHost = new libkelvane::NodeCheckBox(box);
        checkBoxHost->setObjectName(QStringLiteral("checkBoxHost"));
        gridLayout->addWidget(checkBoxHost, 0, 3);
        labelSkipFrames = label(box, QStringLiteral("labelSkipFrames"));
        labelSkipFrames->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // Spans rows 1 and 2, beside both the slider and its limits, which is why it is aligned to
        // the top.
        gridLayout->addWidget(labelSkipFrames, 1, 0, 2, 1);
        sliderSkipFrames = new libkelvane::NodeSlider(box);
        sliderSkipFrames->setObjectName(QStringLiteral("sliderSkipFrames"));
        sliderSkipFrames->setOrientation(Qt::Horizontal);
        // Starting range before the feature is bound. With a page step of 1, a page key or a click
        // in the groove moves by a single frame.
        sliderSkipFrames->setMaximum(10);
        sliderSkipFrames->setPageStep(1);
        gridLayout->addWidget(sliderSkipFrames, 1, 1, 1, 2);
        spinBoxSkipFrames = new libkelvane::NodeSpinBox(box);
        spinBoxSkipFrames->setObjectName(QStringLiteral("spinBoxSkipFrames"));
        gridLayout->addWidget(spinBoxSkipFrames, 1, 3);
        labelSkipFramesMin = label(box, QStringLiteral("labelSkipFramesMin"));
        gridLayout->addWidget(labelSkipFramesMin, 2, 1);
        labelSkipFramesMax = label(box, QStringLiteral("labelSkipFramesMax"));
        labelSkipFramesMax->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        gridLayout->addWidget(labelSkipFramesMax, 2, 2);
        // Rows 0 to 2 are taken above. Each gain row is given two grid rows and each colour six,
        // in the order plain, analog, digital: red starts at 3, 5 and 7, green at 9, 11 and 13,
        // blue at 15, 17 and 19.
        int row = 3;
        // The first element spells out the pair type because the list's type is deduced from it;
        // the other two convert to it. The pair is copied, but its pointer still leads to the
        // form's own member.
        for (auto [colour, name] : {std::pair<Colour*, QString>{&red, QStringLiteral("Red")},
                                    {&green, QStringLiteral("Green")},
                                    {&blue, QStringLiteral("Blue")}}) {
            colour->plain = makeRow(box, row, name, QString());
            colour->analog = makeRow(box, row + 2, name, QStringLiteral("Analog"));
            colour->digital = makeRow(box, row + 4, name, QStringLiteral("Digital"));
            row += 6;
        }
        retranslateUi(box);
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        auto tr = [](const char* text) { return QCoreApplication::translate("WhiteBalanceAutoGroupBox", text); };
        box->setTitle(tr("Color Settings"));
        labelWhitebalanceAuto->setText(tr("Whitebalance Auto"));
        checkBoxHost->setToolTip(tr("<html><head/><body><p>Enables Auto Feature control via the host side</p></body></html>"));
        checkBoxHost->setText(tr("Host"));
        const QString skipToolTip =
            tr("<html><head/><body><p>Sets the number of images to skip after a calculation of the new exposure and "
               "gain values. Lower values lead to quicker results but may also produce oscillations.</p></body></html>");
        labelSkipFrames->setToolTip(skipToolTip);
        sliderSkipFrames->setToolTip(skipToolTip);
        spinBoxSkipFrames->setToolTip(skipToolTip);
        labelSkipFrames->setText(tr("Dampen<br/>(Skip Frames):"));
        labelSkipFramesMin->setText(tr("0"));
        labelSkipFramesMax->setText(tr("0"));
        // One line per colour, with plain, analog and digital captions in that order. The loop
        // below reads it by index, so the colours it visits and the columns 0 to 2 must keep the
        // same order.
        const std::array<std::array<const char*, 3>, 3> captions = {{{"Red:", "Analog Red:", "Digital Red:"},
                                                                     {"Green:", "Analog Green:", "Digital Green:"},
                                                                     {"Blue:", "Analog Blue:", "Digital Blue:"}}};
        int i = 0;
        for (Colour* colour : {&red, &green, &blue}) {
            colour->plain.caption->setText(tr(captions[i][0]));
            colour->analog.caption->setText(tr(captions[i][1]));
            colour->digital.caption->setText(tr(captions[i][2]));
            for (Row* r : {&colour->plain, &colour->analog, &colour->digital}) {
                r->spinBox->setSuffix(tr("x"));
                r->minimum->setText(tr("0"));
                r->maximum->setText(tr("0"));
            }
            ++i;
        }
    }

private:
    static libkelvane::NodeLabel* label(QGroupBox* box, const QString& name) {
        auto* l = new libkelvane::NodeLabel(box);
        l->setObjectName(name);
        return l;
    }

    // Needs gridLayout to exist already, since the new row is added to it.
    Row makeRow(QGroupBox* box, int row, const QString& colour, const QString& kind) {
        return GainRow::add(box, gridLayout, row, colour, kind);
    }
};

WhiteBalanceAutoGroupBox::WhiteBalanceAutoGroupBox(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui_WhiteBalanceAutoGroupBox) {
    ui_->setupUi(this);
}

// The form type is only complete in this file, so the destructor is defined here.
WhiteBalanceAutoGroupBox::~WhiteBalanceAutoGroupBox() { delete ui_; }

void WhiteBalanceAutoGroupBox::init(libkelvane::CameraProxy* proxy) { initWhiteBalanceAuto(proxy); }

void WhiteBalanceAutoGroupBox::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void WhiteBalanceAutoGroupBox::initWhiteBalanceAuto(libkelvane::CameraProxy* proxy) {
    const QStringList prefixes = {QStringLiteral("Bayer")};
    const QString hostFeature = QStringLiteral("BalanceWhiteAutoHostEnable");
    // The condition and the availability call below get the same prefixes, so both judge the host
    // option by the same list. Change it in one place, here, for both.
    ui_->checkBoxHost->init(new libkelvane::BooleanFeatureUseCase(proxy, hostFeature, this),
                            hostAutoCondition(proxy, prefixes));
    installHostAutoAvailability(ui_->checkBoxHost, proxy, prefixes, hostFeature);

    const QString skipFrames = QStringLiteral("BalanceWhiteAutoHostSkipFrames");
    // One use case serves three labels; the role tells each whether it is bound to the minimum,
    // the maximum or the name of the feature.
    auto* changed = new libkelvane::FeatureChangedUseCase(proxy, skipFrames, this);
    ui_->labelSkipFramesMin->init(changed, Feature::MinimumRole);
    ui_->labelSkipFramesMax->init(changed, Feature::MaximumRole);
    ui_->labelSkipFrames->init(changed, Feature::NameRole);
    auto* range = new libkelvane::RangeFeatureUseCase(proxy, skipFrames, this);
    ui_->sliderSkipFrames->init(range);
    ui_->spinBoxSkipFrames->init(range);

    ui_->comboBoxWhiteBalance->init(
        new libkelvane::EnumerationFeatureUseCase(proxy, QStringLiteral("BalanceWhiteAuto"), this));

    const QString gain = QStringLiteral("Gain");
    const QString selector = QStringLiteral("GainSelector");
    // Binds one gain row to one selector entry. Both lambdas capture by reference, which is fine
    // because they run only before this function returns.
    auto bindRow = [&](const QString& entry, const Ui_WhiteBalanceAutoGroupBox::Row& row) {
        auto* values = new libkelvane::SelectorFeatureUseCase(proxy, gain, selector, entry, this);
        row.minimum->init(values, Feature::MinimumRole);
        row.maximum->init(values, Feature::MaximumRole);
        row.spinBox->init(values);
        // The slider needs a second use case for the same entry: setFactorFromInc must act on it
        // alone and not on the spin box and limits bound above. A Qt slider holds whole numbers,
        // while gains can be fractional.
        auto* slider = new libkelvane::SelectorFeatureUseCase(proxy, gain, selector, entry, this);
        slider->setFactorFromInc();
        row.slider->init(slider);
    };
    // Builds the entry names from the colour, so "Red" gives AnalogRed, DigitalRed and Red. All
    // three rows are bound whether or not the camera has the entry.
    auto bindColour = [&](const QString& colour, const Ui_WhiteBalanceAutoGroupBox::Colour& rows) {
        const QString analog = QStringLiteral("Analog") + colour;
        const QString digital = QStringLiteral("Digital") + colour;
        bindRow(analog, rows.analog);
        bindRow(digital, rows.digital);
        bindRow(colour, rows.plain);
        // Comes after the bindings, as its constructor shows and hides the rows at once. The names
        // must be the same as those bound above, or the row shown would not be the one with the
        // gain. The group box becomes its parent and so owns it.
        return new ColorGainDisplayUseCase(proxy, gain, selector, analog, digital, colour, rows.analog.widgets(),
                                           rows.digital.widgets(), rows.plain.widgets(), this);
    };
    red_ = bindColour(QStringLiteral("Red"), ui_->red);
    green_ = bindColour(QStringLiteral("Green"), ui_->green);
    blue_ = bindColour(QStringLiteral("Blue"), ui_->blue);
}
