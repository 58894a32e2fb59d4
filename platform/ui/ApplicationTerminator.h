#pragma once
// Quitting with documents open: every document is asked to close first, in turn
// (DocumentController::closeAllDocuments, so an edited one asks its close question), and the
// application quits only when all of them have closed. A "Cancel" keeps the application and the
// documents not yet closed.
//
// Work that must end before the program does (a batch's running job) holds the quit back through
// the quit gate: once the documents have closed, the gate is handed the rest of the quit and runs
// it when its work has ended. The event loop runs on meanwhile.
//
// end() is the quit without questions, for a program whose documents have already answered (a
// host application's document after its export, or after the user chose not to send it back):
// every document closes as it stands, on the next turn of the event loop, then the gate and the
// quit as above. Either way the documents close while the event loop and the threads they use
// still run.
//
// The terminator also catches the window system's own quit request (the QEvent::Quit the
// application receives, for example at the end of the session or from QCoreApplication::quit())
// and routes it through terminate().
//
// Threads: the main thread. The controller must outlive the terminator.

#include <QObject>

#include <functional>

namespace vorla {

class DocumentController;

class ApplicationTerminator : public QObject {
    Q_OBJECT

public:
    // The rest of the quit, handed to the gate; run it once (at once or later).
    using Proceed = std::function<void()>;
    using QuitGate = std::function<void(Proceed proceed)>;

    // Watches the application's quit requests (when there is an application).
    explicit ApplicationTerminator(DocumentController& controller, QObject* parent = nullptr);
    ~ApplicationTerminator() override;

    // Closes every document, then quits (the quit function, status 0); completion learns whether
    // the application is quitting. A request while one is under way is answered false.
    void terminate(std::function<void(bool quitting)> completion = {});
    // Closes every document without asking (on the next turn of the event loop), then quits with
    // status. Nothing when a quit is under way already.
    void end(int status);
    bool isTerminating() const { return m_terminating; }

    // What quitting does: QCoreApplication::exit(status) unless replaced (tests). Null restores it.
    void setQuitFunction(std::function<void(int status)> quit);
    void setQuitFunction(std::function<void()> quit);
    // What holds the quit back once the documents have closed (none by default).
    void setQuitGate(QuitGate gate) { m_gate = std::move(gate); }

signals:
    // A document refused to close: the application keeps running.
    void terminationCancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The gate, then the quit function.
    void quit(int status);

    DocumentController& m_controller;
    std::function<void(int)> m_quit;
    QuitGate m_gate;
    bool m_terminating = false;
};

} // namespace vorla
