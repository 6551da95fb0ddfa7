// Deliberate leaks for the LeakSanitizer canary: a widget shown under the offscreen platform
// loses one block in the handler the run names, as a fault of ours would; "none" loses nothing.
// The first paint after show is delivered from the offscreen platform's own event source, the
// resize from show() itself, the timer from the event loop.
//
// Usage: lsan_canary_child paint|resize|timer|none. Exits 0 once the widget has painted and its
// timer has fired (the leak check at exit then decides the status), 2 on a wrong argument, 3 when
// nothing was painted.

#include <QApplication>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

#include <cstdio>
#include <cstring>

namespace {

const char* g_kind = "none";

// What a handler allocates and forgets: once it returns nothing points at it.
struct CanaryBlock {
    char bytes[48] = {};
};

void LoseOneBlockIf(const char* where) {
    if (std::strcmp(g_kind, where) == 0) {
        static_cast<void>(new CanaryBlock());
    }
}

class LeakingWidget : public QWidget {
public:
    LeakingWidget() { timer_ = startTimer(10); }

protected:
    void paintEvent(QPaintEvent* event) override {
        LoseOneBlockIf("paint");
        painted_ = true;
        QWidget::paintEvent(event);
    }

    void resizeEvent(QResizeEvent* event) override {
        LoseOneBlockIf("resize");
        QWidget::resizeEvent(event);
    }

    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != timer_) {
            QWidget::timerEvent(event);
            return;
        }
        if (!timerFired_) {
            timerFired_ = true;
            LoseOneBlockIf("timer");
        }
        if (painted_) {
            killTimer(timer_);
            QCoreApplication::quit();
        }
    }

private:
    int timer_ = 0;
    bool painted_ = false;
    bool timerFired_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: lsan_canary_child paint|resize|timer|none\n", stderr);
        return 2;
    }
    g_kind = argv[1];
    bool known = false;
    for (const char* kind : {"paint", "resize", "timer", "none"}) {
        known = known || std::strcmp(g_kind, kind) == 0;
    }
    if (!known) {
        std::fprintf(stderr, "unknown kind %s\n", g_kind);
        return 2;
    }
    QApplication application(argc, argv);
    LeakingWidget widget;
    widget.resize(160, 120);
    widget.show();
    QTimer::singleShot(30000, &application, [] {
        std::fputs("the widget was never painted\n", stderr);
        QCoreApplication::exit(3);
    });
    return QApplication::exec();
}
