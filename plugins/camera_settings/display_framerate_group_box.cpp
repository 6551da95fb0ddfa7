/*
 * Lets the user pick a display rate and passes it to the acquisition controller of the selected
 * camera. A choice arrives in the text slot, is turned into a number by rateOf() and goes to
 * setFps(). In the other direction, a camera or language change reads getFps() and makes the
 * matching entry current with signals blocked, so that showing a rate doesn't set it. The
 * controller is looked up through the proxy at each use, so init() must have run before a choice
 * can have an effect.
 */
#include "display_framerate_group_box.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>

namespace {

// The rate an entry stands for: the number in front of " fps", which every translation keeps;
// 0 for anything else (the empty text a refill reports included).
int rateOf(const QString& text) {
    // For "25 fps" the marker is found at 2, the text left of it is "25" and the result is 25.
    const int end = text.indexOf(QStringLiteral(" fps"));
    // Covers a missing marker (-1) and a text that begins with it (0), where no number stands in
    // front.
    if (end <= 0) {
        return 0;
    }
    bool ok = false;
    const int rate = text.left(end).toInt(&ok, 10);
    // Text that isn't a whole decimal number, as in "fast fps", ends up as 0 too.
    return ok ? rate : 0;
}

}  // namespace

class Ui_DisplayFramerateGroupBox {
public:
    QGridLayout* gridLayout;
    QLabel* labelDisplayFramerate;
    QComboBox* comboBoxDisplayFramerate;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("DisplayFramerateGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelDisplayFramerate = new QLabel(box);
        labelDisplayFramerate->setObjectName(QStringLiteral("labelDisplayFramerate"));
        gridLayout->addWidget(labelDisplayFramerate, 0, 0);
        comboBoxDisplayFramerate = new QComboBox(box);
        comboBoxDisplayFramerate->setObjectName(QStringLiteral("comboBoxDisplayFramerate"));
        comboBoxDisplayFramerate->setEnabled(false);
        gridLayout->addWidget(comboBoxDisplayFramerate, 0, 1, 1, 2);
        // Fills the box before the slots are connected below, so the first fill doesn't reach the
        // choice slot.
        retranslateUi(box);
        comboBoxDisplayFramerate->setCurrentIndex(0);
        // Connects on_comboBoxDisplayFramerate_currentTextChanged() by matching the object name
        // set above. Renaming the object or the slot alone still compiles but loses the
        // connection.
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        box->setTitle(QCoreApplication::translate("DisplayFramerateGroupBox", "Timing"));
        labelDisplayFramerate->setText(QCoreApplication::translate("DisplayFramerateGroupBox", "Display Framerate:"));
        comboBoxDisplayFramerate->clear();
        comboBoxDisplayFramerate->insertItems(
            0, QStringList() << QCoreApplication::translate("DisplayFramerateGroupBox", "15 fps")
                             << QCoreApplication::translate("DisplayFramerateGroupBox", "25 fps")
                             << QCoreApplication::translate("DisplayFramerateGroupBox", "30 fps")
                             << QCoreApplication::translate("DisplayFramerateGroupBox", "50 fps"));
    }
};

DisplayFramerateGroupBox::DisplayFramerateGroupBox(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui_DisplayFramerateGroupBox) {
    ui_->setupUi(this);
}

DisplayFramerateGroupBox::~DisplayFramerateGroupBox() { delete ui_; }

void DisplayFramerateGroupBox::init(libkelvane::CameraProxy* proxy) {
    proxy_ = proxy;
    connect(proxy, &libkelvane::CameraProxy::cameraChanged, this, &DisplayFramerateGroupBox::onCameraChanged);
}

void DisplayFramerateGroupBox::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        retranslate();
    }
}

void DisplayFramerateGroupBox::retranslate() {
    // The refill reports "" and then the first entry; neither is a choice of the user, and a
    // language change must leave the camera's rate alone.
    QComboBox* box = ui_->comboBoxDisplayFramerate;
    // The position is kept and not the text, because the refill changes the texts with the
    // language but not their order.
    const int shown = box->currentIndex();
    const QSignalBlocker blocker(box);
    ui_->retranslateUi(this);
    box->setCurrentIndex(shown);
    // The controller's rate has the last word over the restored position. The blocker inside this
    // call puts back the state it found, so signals stay blocked until retranslate() returns.
    showControllerRate();
}

void DisplayFramerateGroupBox::onCameraChanged(libkelvane::CameraInterface* cameraInterface) {
    const bool selected = cameraInterface != nullptr && !cameraInterface->getKey().isEmpty();
    ui_->comboBoxDisplayFramerate->setEnabled(selected);
    if (!selected) {
        return;
    }
    showControllerRate();
}

void DisplayFramerateGroupBox::on_comboBoxDisplayFramerate_currentTextChanged(const QString& text) {
    const int rate = rateOf(text);
    // Reached with 0 when the box reports an empty text; such a report must not become a rate.
    if (rate <= 0) {
        return;
    }
    if (libkelvane::AcquisitionController* acquisition = controller()) {
        acquisition->setFps(rate);
    }
}

libkelvane::AcquisitionController* DisplayFramerateGroupBox::controller() const {
    // Null until init() has run, so callers have to test the result.
    return proxy_ != nullptr ? proxy_->getAcquisitionController() : nullptr;
}

void DisplayFramerateGroupBox::showControllerRate() {
    libkelvane::AcquisitionController* acquisition = controller();
    if (acquisition == nullptr) {
        return;
    }
    const int rate = acquisition->getFps();
    QComboBox* box = ui_->comboBoxDisplayFramerate;
    for (int i = 0; i < box->count(); ++i) {
        // With a rate of 30 the loop stops at index 2; with 20 it finds nothing. The test for a
        // positive rate matters because rateOf() gives 0 for an unreadable entry, which a reported
        // rate of 0 would otherwise match.
        if (rate > 0 && rateOf(box->itemText(i)) == rate) {
            // Unblocked, the new index would report its text and the slot would send the same rate
            // back to the controller.
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(i);
            return;
        }
    }
}
