/*
 * Implements the four tool buttons for shapes, text, measurement and timestamp, plus the helpers
 * they share. When a camera window is activated, a button copies its state from the overlay
 * controller with signals blocked, then remakes the links from its actions; links from the
 * controller are made once and last as long as the button. For the first three, a checked button
 * means an armed tool, and the toggled signal carries the change on to whoever listens. The
 * timestamp button is independent of drawing and writes to the controller only on a real click. A
 * camera without a data stream unchecks all four.
 */
#include "annotations/annotation_tool_buttons.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDialog>
#include <QInputDialog>
#include <QMenu>
#include <QSignalBlocker>

#include <libkelvane/acquisition/acquisition_controller.h>
#include <libkelvane/cameras/camera_proxy.h>

#include "windows/camera_sub_window.h"
#include "windows/camera_window_area.h"

namespace annotation_tools {

// A null camera, a missing acquisition controller or an empty key all count as having no stream,
// so the cameraChanged handlers can pass on their argument unchecked.
bool hasDataStream(libkelvane::CameraInterface* camera) {
    if (camera == nullptr) {
        return false;
    }
    libkelvane::AcquisitionController* controller = camera->getAcquisitionController();
    return controller != nullptr && !camera->getKey().isEmpty() && controller->hasStream();
}

// Breaks only the connections that were added to this set; those made under controllerLinked_ are
// not stored here and survive. Emptying the list afterwards lets the next connectSignals start
// afresh without old handles piling up.
void LinkSet::clear() {
    for (const QMetaObject::Connection& link : links_) {
        QObject::disconnect(link);
    }
    links_.clear();
}

}  // namespace annotation_tools

namespace {

// These four types share one button. Text, Measurement and None fall outside, so the shape button
// ignores drawing changes made for them.
bool isDrawingTool(AnnotationType type) {
    return type == AnnotationType::FreeHandLine || type == AnnotationType::Line ||
           type == AnnotationType::Rectangle || type == AnnotationType::Circle;
}

// A null window gives false, because qobject_cast passes null through.
bool isCameraWindow(QMdiSubWindow* window) { return qobject_cast<CameraSubWindow*>(window) != nullptr; }

// Sets the button's mark without telling anyone: the toolbars' links to it are made again
// after the activation, from the state set here.
void setCheckedQuietly(QToolButton* button, bool checked) {
    // The toolbar's links from the previous activation are still connected at this point. An
    // unblocked toggle would run its handlers and overwrite the controller's type and drawing
    // flag, the very state being copied. The blocker lifts itself when the function returns.
    const QSignalBlocker blocker(button);
    button->setChecked(checked);
}

void setUpButton(QToolButton* button, QAction* iconAction, const QString& toolTip) {
    // Must precede any setChecked, which Qt ignores on a button that is not checkable.
    button->setCheckable(true);
    // Only the icon is taken from the action. It is not made the default action, so clicking the
    // main part toggles the button itself, while the arrow opens the menu of added actions.
    button->setIcon(iconAction->icon());
    button->setToolTip(toolTip);
    button->setPopupMode(QToolButton::MenuButtonPopup);
}

}  // namespace

// ---- drawing tools ----------------------------------------------------------------------------

AnnotationToolButton::AnnotationToolButton(AnnotationActions actions, libkelvane::CameraProxy* proxy,
                                           QWidget* parent)
    : QToolButton(parent), controller_(AnnotationOverlayController::instance()), actions_(actions), proxy_(proxy) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (QAction* action : {actions_.actionDrawFreeHandLine, actions_.actionDrawLine, actions_.actionDrawRectangle,
                            actions_.actionDrawCircle, actions_.actionSelectLineWidth}) {
        action->setActionGroup(group);
    }
    setUpButton(this, actions_.actionDrawFreeHandLine, tr("Select annotation type"));
    addAction(actions_.actionDrawFreeHandLine);
    addAction(actions_.actionDrawLine);
    addAction(actions_.actionDrawRectangle);
    addAction(actions_.actionDrawCircle);
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    addAction(separator);
    addAction(actions_.actionSelectLineWidth);

    // The menu has no parent and setMenu does not take ownership, so widthMenu_ alone keeps it
    // alive and the destructor has to detach it from the action.
    widthMenu_ = std::make_unique<QMenu>();
    widthMenu_->addAction(actions_.actionThinLine);
    widthMenu_->addAction(actions_.actionNormalLine);
    widthMenu_->addAction(actions_.actionBoldLine);
    actions_.actionSelectLineWidth->setMenu(widthMenu_.get());
    lineWidthAction_ = actions_.actionSelectLineWidth;
    // Called directly because the lineWidthChanged link does not exist until the first camera
    // window is activated; without this the restored width would have no mark in the menu until
    // then.
    onLineWidthChanged(controller_->getLineWidth());
    actions_.actionDrawFreeHandLine->setChecked(true);
    // Matches the icon and the checked action set above, so the button starts out with a shape
    // although the controller may hold none.
    currentType_ = AnnotationType::FreeHandLine;

    connect(actions_.cameraWindowArea, &QMdiArea::subWindowActivated, this,
            &AnnotationToolButton::onSubWindowActivated);
    connect(proxy_, &libkelvane::CameraProxy::cameraChanged, this, &AnnotationToolButton::onCameraChanged);
}

AnnotationToolButton::~AnnotationToolButton() {
    // The action may outlive the button, or be gone already.
    if (lineWidthAction_ && lineWidthAction_->menu() == widthMenu_.get()) {
        // Detached before the member is destroyed, so the action is not left with a dead menu. A
        // different menu set on the action in the meantime is left alone.
        lineWidthAction_->setMenu(nullptr);
    }
}

// Shows the given shape as the button's current one; it does not write to the controller, which
// makes it usable as the handler of annotationTypeChanged.
void AnnotationToolButton::setAnnotationType(AnnotationType type) {
    QAction* chosen = nullptr;
    switch (type) {
        case AnnotationType::FreeHandLine:
            chosen = actions_.actionDrawFreeHandLine;
            break;
        case AnnotationType::Line:
            chosen = actions_.actionDrawLine;
            break;
        case AnnotationType::Rectangle:
            chosen = actions_.actionDrawRectangle;
            break;
        case AnnotationType::Circle:
            chosen = actions_.actionDrawCircle;
            break;
        default:
            // Text, Measurement and None keep the last shape and icon. After Circle and then None,
            // currentType_ is still Circle, so the shape is remembered while no shape is armed.
            return;
    }
    currentType_ = type;
    for (QAction* action :
         {actions_.actionDrawFreeHandLine, actions_.actionDrawLine, actions_.actionDrawRectangle, actions_.actionDrawCircle}) {
        action->setChecked(action == chosen);
    }
    setIcon(chosen->icon());
}

// Clears the marks but leaves currentType_ and the icon, so the menu shows no armed shape while
// the button still remembers one.
void AnnotationToolButton::uncheckAllActions() {
    for (QAction* action :
         {actions_.actionDrawFreeHandLine, actions_.actionDrawLine, actions_.actionDrawRectangle, actions_.actionDrawCircle}) {
        action->setChecked(false);
    }
}

void AnnotationToolButton::onSubWindowActivated(QMdiSubWindow* window) {
    if (!isCameraWindow(window)) {
        return;
    }
    setAnnotationType(controller_->getAnnotationType());
    links_.clear();
    // Both conditions are needed: with drawing enabled and the type Text, drawing is on but this
    // button must stay unchecked. With Circle it becomes checked.
    setCheckedQuietly(this, controller_->isDrawingEnabled() && isDrawingTool(controller_->getAnnotationType()));
    connectSignals();
}

void AnnotationToolButton::connectSignals() {
    const std::pair<QAction*, AnnotationType> tools[] = {
        {actions_.actionDrawFreeHandLine, AnnotationType::FreeHandLine},
        {actions_.actionDrawLine, AnnotationType::Line},
        {actions_.actionDrawRectangle, AnnotationType::Rectangle},
        {actions_.actionDrawCircle, AnnotationType::Circle},
    };
    for (const auto& [action, type] : tools) {
        // Copied to a plain variable because a lambda cannot capture a structured binding before
        // C++20.
        const AnnotationType tool = type;
        links_.add(connect(action, &QAction::triggered, this, [this, tool] {
            // The type goes first, since the drawingEnabled links test it to decide which button
            // to check. In the reverse order, with Text still set, enabling would check the text
            // button instead of this one.
            controller_->setAnnotationType(tool);
            controller_->setDrawingEnabled(true);
        }));
    }
    const std::pair<QAction*, AnnotationLineWidth> widths[] = {
        {actions_.actionThinLine, AnnotationLineWidth::Thin},
        {actions_.actionNormalLine, AnnotationLineWidth::Normal},
        {actions_.actionBoldLine, AnnotationLineWidth::Bold},
    };
    for (const auto& [action, width] : widths) {
        const AnnotationLineWidth chosen = width;
        links_.add(connect(action, &QAction::triggered, this, [this, chosen] { controller_->setLineWidth(chosen); }));
    }
    // The controller outlives every button: its links are made once and end with the button.
    if (!controllerLinked_) {
        controllerLinked_ = true;
        connect(controller_, &AnnotationOverlayController::annotationTypeChanged, this,
                &AnnotationToolButton::setAnnotationType);
        connect(controller_, &AnnotationOverlayController::lineWidthChanged, this,
                &AnnotationToolButton::onLineWidthChanged);
        connect(controller_, &AnnotationOverlayController::drawingEnabled, this, [this](bool enabled) {
            if (isDrawingTool(controller_->getAnnotationType())) {
                // Checking here emits toggled, through which the toolbar unchecks the other two
                // tools. If the button already has this state, nothing is emitted and the exchange
                // stops.
                setChecked(enabled);
            }
        });
    }
}

void AnnotationToolButton::onLineWidthChanged(AnnotationLineWidth width) {
    QAction* chosen = nullptr;
    switch (width) {
        case AnnotationLineWidth::Thin:
            chosen = actions_.actionThinLine;
            break;
        case AnnotationLineWidth::Normal:
            chosen = actions_.actionNormalLine;
            break;
        case AnnotationLineWidth::Bold:
            chosen = actions_.actionBoldLine;
            break;
        default:
            // An unknown width leaves the previous mark in place instead of clearing all three.
            return;
    }
    // The width actions are not put in an exclusive group here, so the old mark is removed
    // explicitly: for Bold, thin and normal are unchecked and bold is checked.
    for (QAction* action : {actions_.actionThinLine, actions_.actionNormalLine, actions_.actionBoldLine}) {
        action->setChecked(action == chosen);
    }
}

void AnnotationToolButton::onCameraChanged(libkelvane::CameraInterface* camera) {
    if (!annotation_tools::hasDataStream(camera)) {
        // If this tool was armed, the toggled signal lets the toolbar disarm drawing. If it was
        // not, nothing is emitted, and a text or measurement tool is dropped by its own button's
        // handler.
        setChecked(false);
    }
}

// ---- text -------------------------------------------------------------------------------------

AnnotationTextToolButton::AnnotationTextToolButton(AnnotationTextActions actions, libkelvane::CameraProxy* proxy,
                                                   QWidget* parent)
    : QToolButton(parent), controller_(AnnotationOverlayController::instance()), actions_(actions), proxy_(proxy) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    actions_.actionDrawText->setActionGroup(group);
    actions_.actionSelectFont->setActionGroup(group);
    setUpButton(this, actions_.actionDrawText, tr("Draw text"));
    // The menu holds only the font choice. The draw action supplies the icon and a trigger, but is
    // not added, because the button's main part does its job.
    addAction(actions_.actionSelectFont);

    connect(actions_.cameraWindowArea, &QMdiArea::subWindowActivated, this,
            &AnnotationTextToolButton::onSubWindowActivated);
    connect(proxy_, &libkelvane::CameraProxy::cameraChanged, this, &AnnotationTextToolButton::onCameraChanged);
}

AnnotationTextToolButton::~AnnotationTextToolButton() = default;

void AnnotationTextToolButton::onSubWindowActivated(QMdiSubWindow* window) {
    if (!isCameraWindow(window)) {
        return;
    }
    links_.clear();
    // Needs the drawing flag as well as the type, since the type alone can be Text while drawing
    // is off, for instance just after the flag is dropped.
    setCheckedQuietly(this, controller_->isDrawingEnabled() && controller_->getAnnotationType() == AnnotationType::Text);
    connectSignals();
}

void AnnotationTextToolButton::connectSignals() {
    // Only the type is set here. Its change signal checks the button, and the toolbar's toggled
    // handler then enables drawing.
    links_.add(connect(actions_.actionDrawText, &QAction::triggered, this,
                       [this] { controller_->setAnnotationType(AnnotationType::Text); }));
    links_.add(connect(actions_.actionSelectFont, &QAction::triggered, this, &AnnotationTextToolButton::selectFont));
    if (!controllerLinked_) {
        controllerLinked_ = true;
        connect(controller_, &AnnotationOverlayController::annotationTypeChanged, this, [this](AnnotationType type) {
            if (type == AnnotationType::Text) {
                setChecked(true);
            }
        });
        connect(controller_, &AnnotationOverlayController::drawingEnabled, this, [this](bool enabled) {
            // The type is read when the signal arrives, so a change meant for a shape or a
            // measurement leaves this button as it is.
            if (controller_->getAnnotationType() == AnnotationType::Text) {
                setChecked(enabled);
            }
        });
    }
}

void AnnotationTextToolButton::selectFont() {
    bool ok = false;
    // A cancelled dialog returns the initial font, so only ok tells a choice from a cancel. An
    // accepted font goes through the controller, which announces and saves it.
    const QFont font = QFontDialog::getFont(&ok, controller_->getFont(), this);
    if (ok) {
        controller_->setFont(font);
    }
}

void AnnotationTextToolButton::onCameraChanged(libkelvane::CameraInterface* camera) {
    if (!annotation_tools::hasDataStream(camera)) {
        setChecked(false);
    }
}

// ---- measurement ------------------------------------------------------------------------------

AnnotationMeasurementToolButton::AnnotationMeasurementToolButton(AnnotationMeasurementActions actions,
                                                                 libkelvane::CameraProxy* proxy, QWidget* parent)
    : QToolButton(parent),
      controller_(AnnotationOverlayController::instance()),
      actions_(actions),
      parentWidget_(parent),
      proxy_(proxy) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    actions_.actionDrawMeasurement->setActionGroup(group);
    actions_.actionSetConversionFactor->setActionGroup(group);
    setUpButton(this, actions_.actionDrawMeasurement, tr("Draw measurement"));
    addAction(actions_.actionSetConversionFactor);

    connect(actions_.cameraWindowArea, &QMdiArea::subWindowActivated, this,
            &AnnotationMeasurementToolButton::onSubWindowActivated);
    connect(proxy_, &libkelvane::CameraProxy::cameraChanged, this, &AnnotationMeasurementToolButton::onCameraChanged);
}

AnnotationMeasurementToolButton::~AnnotationMeasurementToolButton() = default;

void AnnotationMeasurementToolButton::onSubWindowActivated(QMdiSubWindow* window) {
    if (!isCameraWindow(window)) {
        return;
    }
    links_.clear();
    // The state is set between clearing the old links and making new ones, from the controller
    // rather than from the button's own earlier mark.
    setCheckedQuietly(this,
                      controller_->isDrawingEnabled() && controller_->getAnnotationType() == AnnotationType::Measurement);
    connectSignals();
}

void AnnotationMeasurementToolButton::connectSignals() {
    // As with text, setting the type checks the button, and drawing is enabled from the toolbar's
    // toggled handler.
    links_.add(connect(actions_.actionDrawMeasurement, &QAction::triggered, this,
                       [this] { controller_->setAnnotationType(AnnotationType::Measurement); }));
    links_.add(connect(actions_.actionSetConversionFactor, &QAction::triggered, this,
                       &AnnotationMeasurementToolButton::setConversionFactor));
    if (!controllerLinked_) {
        controllerLinked_ = true;
        connect(controller_, &AnnotationOverlayController::annotationTypeChanged, this, [this](AnnotationType type) {
            if (type == AnnotationType::Measurement) {
                // Other types do not uncheck the button here; that is left to the toolbar when
                // another tool is checked.
                setChecked(true);
            }
        });
        connect(controller_, &AnnotationOverlayController::drawingEnabled, this, [this](bool enabled) {
            if (controller_->getAnnotationType() == AnnotationType::Measurement) {
                setChecked(enabled);
            }
        });
    }
}

void AnnotationMeasurementToolButton::setConversionFactor() {
    // Must agree with the limit the controller uses when it restores the factor. A wider range
    // here would accept values that are not taken back at the next start.
    constexpr double kLimit = 2147483647.0;
    // The dialog rounds to this many places, even when the value is accepted unedited: 0.123456789
    // comes back as 0.12345679.
    constexpr int kDecimals = 8;
    bool ok = false;
    const double factor = QInputDialog::getDouble(
        parentWidget_, tr("Set measurement conversion factor"), tr("Enter conversion factor in [ ]/pixel"),
        controller_->getMeasurementConversionFactor(), -kLimit, kLimit, kDecimals, &ok,
        Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (ok) {
        // Zero and negative factors lie within the range and are stored as entered. The controller
        // saves the factor but emits no signal for it.
        controller_->setMeasurementConversionFactor(factor);
    }
}

void AnnotationMeasurementToolButton::onCameraChanged(libkelvane::CameraInterface* camera) {
    if (!annotation_tools::hasDataStream(camera)) {
        setChecked(false);
    }
}

// ---- timestamp --------------------------------------------------------------------------------

AnnotationTimestampToolButton::AnnotationTimestampToolButton(AnnotationTimestampActions actions,
                                                             libkelvane::CameraProxy* proxy, QWidget* parent)
    : QToolButton(parent), controller_(AnnotationOverlayController::instance()), actions_(actions), proxy_(proxy) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (QAction* action : cornerActions()) {
        action->setActionGroup(group);
    }
    setUpButton(this, actions_.actionShowTimestamp, tr("Show timestamp"));
    addActions(cornerActions());

    connect(actions_.cameraWindowArea, &QMdiArea::subWindowActivated, this,
            &AnnotationTimestampToolButton::onSubWindowActivated);
    connect(proxy_, &libkelvane::CameraProxy::cameraChanged, this, &AnnotationTimestampToolButton::onCameraChanged);
}

AnnotationTimestampToolButton::~AnnotationTimestampToolButton() = default;

// The order is a contract: a position in this list is cast to and from TimestampPosition, so it
// must follow the enum's numeric values. Reordering either one alone would mark and select the
// wrong corner.
QList<QAction*> AnnotationTimestampToolButton::cornerActions() const {
    return {actions_.actionTimestampPositionUpperLeft, actions_.actionTimestampPositionUpperRight,
            actions_.actionTimestampPositionLowerLeft, actions_.actionTimestampPositionLowerRight};
}

void AnnotationTimestampToolButton::onTimestampPositionChanged(TimestampPosition timestampPosition) {
    const int index = static_cast<int>(timestampPosition);
    const QList<QAction*> corners = cornerActions();
    // A value without a matching action, such as 4, leaves the current mark untouched. A value of
    // 2 checks the third action, lower left, and unchecks the others.
    if (index < 0 || index >= corners.size()) {
        return;
    }
    for (int i = 0; i < corners.size(); ++i) {
        corners[i]->setChecked(i == index);
    }
}

void AnnotationTimestampToolButton::onSubWindowActivated(QMdiSubWindow* window) {
    if (!isCameraWindow(window)) {
        return;
    }
    onTimestampPositionChanged(controller_->getTimestampPosition());
    setCheckedQuietly(this, controller_->isTimestampActive());
    links_.clear();
    connectSignals();
}

void AnnotationTimestampToolButton::connectSignals() {
    // Listens to clicked, which setChecked never emits. The timestampToggled link can therefore
    // set the mark without looping back, and onCameraChanged can clear it without switching the
    // timestamp off.
    links_.add(connect(this, &QToolButton::clicked, this, [this](bool checked) {
        controller_->setTimestampActive(checked);
    }));
    const QList<QAction*> corners = cornerActions();
    for (int i = 0; i < corners.size(); ++i) {
        const auto position = static_cast<TimestampPosition>(i);
        // Choosing a corner changes the position only; whether the timestamp is shown stays as it
        // was.
        links_.add(connect(corners[i], &QAction::triggered, this,
                           [this, position] { controller_->setTimestampPosition(position); }));
    }
    if (!controllerLinked_) {
        controllerLinked_ = true;
        connect(controller_, &AnnotationOverlayController::timestampToggled, this, &QToolButton::setChecked);
        connect(controller_, &AnnotationOverlayController::timestampPositionChanged, this,
                &AnnotationTimestampToolButton::onTimestampPositionChanged);
    }
}

void AnnotationTimestampToolButton::onCameraChanged(libkelvane::CameraInterface* camera) {
    if (!annotation_tools::hasDataStream(camera)) {
        // The controller's flag is untouched, so if it was true, the next activated camera window
        // checks the button again.
        setChecked(false);
    }
}
