/*
 * Builds the dialog's form, keeps the list and the page stack in step, and runs the timer that
 * polls an automatic function. The constructor makes pages, timer and form before it puts the
 * pages on the stack; init() later hands the proxy to the pages. A change of the list's row has
 * two effects: the form's own connection switches the stack, and onSettingsPageChanged() picks the
 * feature to poll or stops the timer. A tick reads the feature's mode through the proxy and asks
 * for an update while the function runs.
 */
#include "camera_settings_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QListWidget>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <libkelvane/cameras/camera_proxy.h>
#include <libkelvane/features/feature.h>

#include "camera_settings_resources.h"
#include "settings_pages.h"

namespace {

constexpr int kPollingIntervalMs = 1000;

// Kept in row order, which has to match PageIndex and the texts in retranslateUi(). The number of
// list items comes from this array, and retranslateUi() indexes its five texts by row, so a sixth
// icon without a sixth text would read past their end.
const char* const kPageIcons[] = {":/img/timingSettings.png", ":/img/sizeSettings.png", ":/img/imageSettings.png",
                                  ":/img/displaySettings.png", ":/img/triggerSettings.png"};

}  // namespace

class Ui_CameraSettingsDialog {
public:
    QVBoxLayout* verticalLayout;
    QHBoxLayout* horizontalLayout;
    QListWidget* listWidget;
    QStackedWidget* stackedWidget;
    QDialogButtonBox* buttonBox;

    void setupUi(QDialog* dialog) {
        if (dialog->objectName().isEmpty()) {
            dialog->setObjectName(QStringLiteral("CameraSettingsDialog"));
        }
        dialog->resize(418, 359);
        // No window icon of its own: the dialog shows the application's.
        verticalLayout = new QVBoxLayout(dialog);
        verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
        // Ties the dialog to the size hint of its layout: the user can't resize it, and the
        // layout's size overrides the one set by resize() above.
        verticalLayout->setSizeConstraint(QLayout::SetFixedSize);
        horizontalLayout = new QHBoxLayout();
        horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));

        listWidget = new QListWidget(dialog);
        listWidget->setObjectName(QStringLiteral("listWidget"));
        QSizePolicy policy(QSizePolicy::Fixed, QSizePolicy::Minimum);
        policy.setHeightForWidth(listWidget->sizePolicy().hasHeightForWidth());
        listWidget->setSizePolicy(policy);
        listWidget->setMinimumSize(QSize(115, 0));
        listWidget->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContentsOnFirstShow);
        listWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
        listWidget->setIconSize(QSize(48, 42));
        listWidget->setMovement(QListView::Static);
        listWidget->setViewMode(QListView::ListMode);
        for (const char* icon : kPageIcons) {
            auto* item = new QListWidgetItem(listWidget);
            item->setIcon(QIcon(QString::fromLatin1(icon)));
        }
        horizontalLayout->addWidget(listWidget);

        stackedWidget = new QStackedWidget(dialog);
        stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
        horizontalLayout->addWidget(stackedWidget);
        verticalLayout->addLayout(horizontalLayout);

        buttonBox = new QDialogButtonBox(dialog);
        buttonBox->setObjectName(QStringLiteral("buttonBox"));
        buttonBox->setOrientation(Qt::Horizontal);
        buttonBox->setStandardButtons(QDialogButtonBox::NoButton);
        verticalLayout->addWidget(buttonBox);

        // Has to follow the loop that creates the items, because it writes the texts into the rows
        // that exist by then.
        retranslateUi(dialog);
        // Row and stack index are the same number here. That holds because addPages() adds the
        // pages in PageIndex order, so row 2 shows the page at ColorPageIndex.
        QObject::connect(listWidget, &QListWidget::currentRowChanged, stackedWidget, &QStackedWidget::setCurrentIndex);
        stackedWidget->setCurrentIndex(-1);
        QMetaObject::connectSlotsByName(dialog);
    }

    void retranslateUi(QDialog* dialog) {
        auto tr = [](const char* text) { return QCoreApplication::translate("CameraSettingsDialog", text); };
        dialog->setWindowTitle(tr("Camera settings"));
        const char* const texts[] = {"Speed & \nBrightness", "Size", "Color", "Display", "Trigger"};
        for (int row = 0; row < listWidget->count(); ++row) {
            listWidget->item(row)->setText(tr(texts[row]));
        }
    }
};

CameraSettingsDialog::CameraSettingsDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      ui_(new Ui_CameraSettingsDialog) {
    // The list's icons come from the plugin's resources, which must be there before the form.
    registerCameraSettingsResources();
    // The pages start without a parent; addWidget() in addPages() makes them children of the
    // stack, which deletes them with the dialog.
    pages_[SpeedBrightnessPageIndex] = new SpeedBrightnessPage(nullptr);
    pages_[SizePageIndex] = new SizePage(nullptr);
    pages_[ColorPageIndex] = new ColorPage(nullptr);
    pages_[DisplayPageIndex] = new DisplayPage(nullptr);
    pages_[TriggerPageIndex] = new TriggerPage(nullptr);
    pollingTimer_ = new QTimer(this);
    pollingTimer_->setObjectName(QStringLiteral("autoFeaturePollingTimer"));
    ui_->setupUi(this);
    addPages();
    // The handler reads the row from the list and not from the stack, so it doesn't matter which
    // of the two connections to the list runs first.
    connect(ui_->listWidget, &QListWidget::currentItemChanged, this, &CameraSettingsDialog::onSettingsPageChanged);
}

// Frees just the struct of pointers; the widgets it points to belong to the dialog's object tree
// and are deleted by Qt.
CameraSettingsDialog::~CameraSettingsDialog() { delete ui_; }

void CameraSettingsDialog::addPages() {
    for (Page* page : pages_) {
        ui_->stackedWidget->addWidget(page);
    }
}

void CameraSettingsDialog::init(libkelvane::CameraProxy* proxy) {
    proxy_ = proxy;
    for (Page* page : pages_) {
        page->init(proxy);
    }
}

void CameraSettingsDialog::setPageIndex(PageIndex index) { ui_->listWidget->setCurrentRow(index); }

// Stopping alone is not enough: the connected lambda holds a feature name. If it stayed connected,
// going from row 0 to row 2 would poll both "GainAuto" and "BalanceWhiteAuto" on each tick.
// Connecting and starting happen together in setAutoFeaturePolling(), so an inactive timer has no
// connection to drop.
void CameraSettingsDialog::disableAutoFeaturePolling() {
    if (pollingTimer_->isActive()) {
        pollingTimer_->stop();
        pollingTimer_->disconnect();
    }
}

void CameraSettingsDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        ui_->retranslateUi(this);
    }
}

void CameraSettingsDialog::closeEvent(QCloseEvent* event) {
    // Closing hides the dialog without destroying it, so the timer would go on querying the camera
    // behind a closed window.
    disableAutoFeaturePolling();
    event->accept();
}

void CameraSettingsDialog::onSettingsPageChanged(QListWidgetItem* /*current*/, QListWidgetItem* /*previous*/) {
    switch (ui_->listWidget->currentRow()) {
        case SpeedBrightnessPageIndex:
            setAutoFeaturePolling(QStringLiteral("GainAuto"));
            break;
        case ColorPageIndex:
            setAutoFeaturePolling(QStringLiteral("BalanceWhiteAuto"));
            break;
        // Also taken for row -1, when the list has no current item.
        default:
            disableAutoFeaturePolling();
            break;
    }
}

void CameraSettingsDialog::setAutoFeaturePolling(const QString& featureName) {
    disableAutoFeaturePolling();
    // The name is captured by value, since the lambda outlives this call and its argument. The
    // first poll comes one interval after the page change, not at once.
    connect(pollingTimer_, &QTimer::timeout, this, [this, featureName] { pollAutoFeature(featureName); });
    pollingTimer_->start(kPollingIntervalMs);
}

void CameraSettingsDialog::pollAutoFeature(const QString& featureName) {
    if (proxy_ == nullptr) {
        disableAutoFeaturePolling();
        return;
    }
    // The proxy answers from the host-side features first, so while the host runs the automatic
    // function this is the host's state.
    const QVariant value = proxy_->data(featureName, libkelvane::Feature::ValueRole);
    // Without a value there is nothing to follow, for instance when the proxy has no such feature.
    // Polling then stays off until another page change starts it again.
    if (!value.isValid()) {
        disableAutoFeaturePolling();
        return;
    }
    const QString mode = value.toString();
    // In other modes the tick does nothing but the timer keeps running, so a later switch to
    // "Continuous" is noticed within about a second.
    if (mode == QLatin1String("Once") || mode == QLatin1String("Continuous")) {
        // Automatic gain and white balance both change gains selected through "GainSelector".
        proxy_->update(QStringLiteral("GainSelector"), false);
    }
}
