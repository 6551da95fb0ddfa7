/*
 * Offers the output pixel formats of the selected camera and passes the user's choice to a use
 * case. A camera change drops the old controller's connections, subscribes to the new controller
 * and refills the box. Later reports from that controller replace the list, move the current entry
 * or rename the Bayer entries. An entry keeps two names: the text shown, which may be renamed, and
 * the user data, which is what gets sent. Updates made by the program block the box's signals, so
 * that they aren't taken for choices.
 */
#include "display_pixel_format_group_box.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>

#include "output_pixel_format_use_case.h"

namespace {

// "Bayer" and the two letters of the colour-filter pattern; the rest of a name is its depth.
constexpr int kBayerPatternLength = 7;

}  // namespace

class Ui_DisplayPixelFormatGroupBox {
public:
    QGridLayout* gridLayout;
    QLabel* labelOutputPixelFormats;
    QComboBox* comboBoxOutputPixelFormats;

    void setupUi(QGroupBox* box) {
        if (box->objectName().isEmpty()) {
            box->setObjectName(QStringLiteral("DisplayPixelFormatGroupBox"));
        }
        gridLayout = new QGridLayout(box);
        gridLayout->setObjectName(QStringLiteral("gridLayout"));
        labelOutputPixelFormats = new QLabel(box);
        labelOutputPixelFormats->setObjectName(QStringLiteral("labelOutputPixelFormats"));
        gridLayout->addWidget(labelOutputPixelFormats, 0, 0);
        comboBoxOutputPixelFormats = new QComboBox(box);
        comboBoxOutputPixelFormats->setObjectName(QStringLiteral("comboBoxOutputPixelFormats"));
        // Stays disabled until onCameraChanged() sees a camera with a non-empty key.
        comboBoxOutputPixelFormats->setEnabled(false);
        gridLayout->addWidget(comboBoxOutputPixelFormats, 0, 1, 1, 2);
        retranslateUi(box);
        // Finds on_comboBoxOutputPixelFormats_currentTextChanged() through the object name given
        // to the box above, so the two names must change together.
        QMetaObject::connectSlotsByName(box);
    }

    void retranslateUi(QGroupBox* box) {
        box->setTitle(QCoreApplication::translate("DisplayPixelFormatGroupBox", "Color Settings"));
        labelOutputPixelFormats->setText(
            QCoreApplication::translate("DisplayPixelFormatGroupBox", "Display PixelFormat:"));
    }
};

DisplayPixelFormatGroupBox::DisplayPixelFormatGroupBox(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui_DisplayPixelFormatGroupBox) {
    ui_->setupUi(this);
}

DisplayPixelFormatGroupBox::~DisplayPixelFormatGroupBox() { delete ui_; }

void DisplayPixelFormatGroupBox::init(libkelvane::CameraProxy* proxy) {
    proxy_ = proxy;
    // Created before the connection below, because onCameraChanged() uses it without a test for
    // null.
    useCase_ = new OutputPixelFormatUseCase(proxy, this);
    connect(proxy, &libkelvane::CameraProxy::cameraChanged, this, &DisplayPixelFormatGroupBox::onCameraChanged);
}

void DisplayPixelFormatGroupBox::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void DisplayPixelFormatGroupBox::onCameraChanged(libkelvane::CameraInterface* camera) {
    // Drops the connections made for the previous selection; otherwise its controller would go on
    // changing the list of the next camera.
    for (const QMetaObject::Connection& connection : connections_) {
        disconnect(connection);
    }
    connections_.clear();
    // Cleared before the early return: with no camera selected, a report still in the queue then
    // fails isCurrentSource() and leaves the box alone.
    controller_ = nullptr;

    QComboBox* box = ui_->comboBoxOutputPixelFormats;
    const bool selected = camera != nullptr && !camera->getKey().isEmpty();
    box->setEnabled(selected);
    if (!selected) {
        return;
    }
    controller_ = camera->getAcquisitionController();
    if (controller_ != nullptr) {
        // Each report carries the controller it came from: a report queued before the selection
        // moved on still arrives after the disconnect, and sender() is then null.
        libkelvane::AcquisitionController* source = controller_;
        // Numbers the selections. If a report is queued under selection 4 and the user then picks
        // another camera, the count is 5 and the report is dropped, even if the new controller has
        // the old one's address.
        const quint64 selection = ++selection_;
        const auto fromSource = [this, source, selection] { return isCurrentSource(source, selection); };
        connections_ << connect(controller_, &libkelvane::AcquisitionController::outputPixelFormatsChanged, this,
                                [this, fromSource](const QStringList& newFormats) {
                                    if (fromSource()) {
                                        onOutputPixelFormatsChanged(newFormats);
                                    }
                                })
                     << connect(controller_, &libkelvane::AcquisitionController::outputPixelFormatChanged, this,
                                [this, fromSource](const QString& newFormat) {
                                    if (fromSource()) {
                                        onOutputPixelFormatChanged(newFormat);
                                    }
                                })
                     << connect(controller_,
                                &libkelvane::AcquisitionController::outputBayerPixelFormatAfterTransformationsChanged,
                                this, [this, fromSource](const QString& newFormat) {
                                    if (fromSource()) {
                                        onOutputBayerPixelFormatAfterTransformationsChanged(newFormat);
                                    }
                                });
    }
    // The empty text this reports is no choice; the choice slot ignores it.
    box->clear();
    // The connections are already in place, so a report that arrives during this call goes through
    // the slots; the fill that follows then replaces whatever it left in the box.
    camera->invalidateData(QStringLiteral("PixelFormat"), true);
    fillFormats(useCase_->getOutputPixelFormats());

    // Shown, not written back.
    const QSignalBlocker blocker(box);
    // findText() gives -1 for a format that isn't in the list, and the first entry, chosen by
    // fillFormats(), then stays current.
    const int current = box->findText(useCase_->getCurrentOutputPixelFormat());
    if (current >= 0) {
        box->setCurrentIndex(current);
    }
}

void DisplayPixelFormatGroupBox::on_comboBoxOutputPixelFormats_currentTextChanged(const QString& text) {
    if (text.isEmpty()) {
        return;
    }
    // The user data is the name the controller knows, also under a renamed Bayer entry; the
    // "[Not supported]" entry has none and reaches no controller.
    const QVariant name = ui_->comboBoxOutputPixelFormats->currentData();
    if (!name.isValid()) {
        return;
    }
    // An entry renamed from "BayerRG8" to "BayerGB8" still sends "BayerRG8".
    useCase_->setOutputPixelFormat(name.toString());
}

void DisplayPixelFormatGroupBox::onOutputPixelFormatsChanged(const QStringList& newFormats) {
    fillFormats(newFormats);
}

// Rebuilds the box from the controller's names, which also undoes earlier Bayer renames. Making
// the first entry current is a matter of display; with the signals blocked it isn't sent to the
// controller.
void DisplayPixelFormatGroupBox::fillFormats(const QStringList& newFormats) {
    QComboBox* box = ui_->comboBoxOutputPixelFormats;
    const QSignalBlocker blocker(box);
    box->clear();
    if (newFormats.isEmpty()) {
        // Added without user data, the mark by which the choice slot tells this entry from a real
        // format.
        box->addItem(QCoreApplication::translate("DisplayPixelFormatGroupBox", "[Not supported]"));
        box->setCurrentIndex(0);
        return;
    }
    for (const QString& format : newFormats) {
        // The name goes in twice, as text and as user data; a later rename touches the text alone.
        box->addItem(format, format);
    }
    box->setCurrentIndex(0);
}

void DisplayPixelFormatGroupBox::onOutputPixelFormatChanged(const QString& newFormat) {
    QComboBox* box = ui_->comboBoxOutputPixelFormats;
    // The controller already has this format; an unblocked change would make the choice slot set
    // it again.
    const QSignalBlocker blocker(box);
    const int index = box->findText(newFormat);
    if (index >= 0) {
        box->setCurrentIndex(index);
    }
}

void DisplayPixelFormatGroupBox::onOutputBayerPixelFormatAfterTransformationsChanged(const QString& newFormat) {
    QComboBox* box = ui_->comboBoxOutputPixelFormats;
    // Renaming the current entry makes the box report a new text, which would otherwise reach the
    // choice slot as if the user had picked a format.
    const QSignalBlocker blocker(box);
    QAbstractItemModel* model = box->model();
    // An empty box has no row 0 for the search to start from.
    if (model->rowCount() == 0) {
        return;
    }
    // The hit count of -1 asks for all matches, so that entries of different depths are renamed
    // together.
    const QModelIndexList bayer =
        model->match(model->index(0, box->modelColumn()), Qt::DisplayRole, QStringLiteral("Bayer"), -1,
                     Qt::MatchStartsWith);
    for (const QModelIndex& entry : bayer) {
        const QString text = entry.data(Qt::DisplayRole).toString();
        // Replaces the first seven characters and keeps the rest: "BayerRG12" with a new format of
        // "BayerGB" becomes "BayerGB12". The new format therefore has to bring its own "Bayer" and
        // pattern but no depth, and the next rename finds the entry by that same beginning.
        model->setData(entry, newFormat + text.mid(kBayerPatternLength), Qt::DisplayRole);
    }
}

// Both conditions are needed: the count rejects reports from earlier selections, and the pointer
// test rejects them when the selection was cleared, which leaves the count as it was but sets the
// controller to null.
bool DisplayPixelFormatGroupBox::isCurrentSource(const libkelvane::AcquisitionController* source,
                                                 quint64 selection) const {
    // Compared, never dereferenced: the source of a queued report may be gone by now, and a new
    // controller may have taken its address; the selection count tells them apart.
    return selection == selection_ && source != nullptr && source == controller_.data();
}
