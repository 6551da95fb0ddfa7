#pragma once
// The groups of form objects that the main window hands to its toolbar objects and tool
// buttons: plain structures of pointers, none of them owning.

class QAction;
class QMenu;
class QToolBar;
class CameraWindowArea;
class AnnotationToolButton;
class AnnotationTextToolButton;
class AnnotationMeasurementToolButton;
class AnnotationTimestampToolButton;

struct AcquisitionActions {
    QAction* actionContinuous;
    QAction* actionSingleFrame;
    QAction* actionMultiFrame;
};

struct ZoomToolBarUi {
    QToolBar* zoomToolBar;
    QAction* actionZoomIn;
    QAction* actionZoomOut;
    QAction* actionZoomNormalSize;
    QAction* actionZoomToFit;
    QMenu* menuZoom;
    CameraWindowArea* cameraWindowArea;
};

struct SaveToolBarUi {
    QToolBar* saveToolBar;
    QAction* actionSaveImage;
    CameraWindowArea* cameraWindowArea;
};

struct AnnotationActions {
    QAction* actionDrawFreeHandLine;
    QAction* actionDrawLine;
    QAction* actionDrawRectangle;
    QAction* actionDrawCircle;
    QAction* actionSelectLineWidth;
    QAction* actionThinLine;
    QAction* actionNormalLine;
    QAction* actionBoldLine;
    CameraWindowArea* cameraWindowArea;
};

struct AnnotationTextActions {
    QAction* actionDrawText;
    QAction* actionSelectFont;
    CameraWindowArea* cameraWindowArea;
};

struct AnnotationMeasurementActions {
    QAction* actionDrawMeasurement;
    QAction* actionSetConversionFactor;
    CameraWindowArea* cameraWindowArea;
};

struct AnnotationTimestampActions {
    QAction* actionShowTimestamp;
    QAction* actionTimestampPositionUpperLeft;
    QAction* actionTimestampPositionUpperRight;
    QAction* actionTimestampPositionLowerLeft;
    QAction* actionTimestampPositionLowerRight;
    CameraWindowArea* cameraWindowArea;
};

struct CrosshairTimestampToolBarUi {
    QToolBar* crosshairTimestampToolBar;
    AnnotationTimestampToolButton* annotationTimestampToolButton;
    QAction* actionShowCrosshair;
    CameraWindowArea* cameraWindowArea;
};

struct AnnotationToolBarUi {
    QToolBar* annotationToolBar;
    AnnotationToolButton* annotationToolButton;
    AnnotationTextToolButton* annotationTextToolButton;
    AnnotationMeasurementToolButton* annotationMeasurementToolButton;
    QAction* actionDeleteAllAnnotations;
    QAction* actionSelectColor;
    CameraWindowArea* cameraWindowArea;
};
