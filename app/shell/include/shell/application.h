#pragma once
// The process's Qt application. Its one addition to QApplication: an exception that escapes
// an event handler, a slot or a timer is recorded in the log journal and the program goes on.

#include <QApplication>

class QEvent;
class QObject;

// Sets the organisation, application name and version that the settings store, the window
// title and the version output use; called before the application object exists.
void setApplicationInformation();

// Registers the application's compiled-in images and icons. The application object does this
// itself; code that uses the images without one (tests) calls it directly.
void initApplicationResources();

class Application : public QApplication {
    Q_OBJECT
public:
    // Both are handed to QApplication, which keeps a reference to argc.
    Application(int& argc, char** argv);
    ~Application() override;

    // Delivers the event as QApplication does; an exception leaving the delivery is logged at
    // Error level and the event reported as not handled.
    bool notify(QObject* receiver, QEvent* event) override;
};
