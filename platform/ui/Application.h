#pragma once
// The application object of the program: a QApplication whose event delivery stops an exception
// that a handler lets out (an event handler, a timer, a queued call). Nothing may unwind through
// the event loop: the exception is written to the system log with the receiver's class and the
// event's type, the event counts as not handled and the loop carries on. The faults themselves are
// mended where they are raised; this is the net under whatever was missed.
//
// Main thread: it is the application object.

#include <QApplication>

namespace vorla::ui {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;

    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace vorla::ui
