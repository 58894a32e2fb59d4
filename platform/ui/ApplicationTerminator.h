#pragma once
// Quitting with documents open: every document is asked to close first, in turn
// (DocumentController::closeAllDocuments, so an edited one asks its close question), and the
// application quits only when all of them have closed. A "Cancel" keeps the application and the
// documents not yet closed.
//
// The terminator also catches the window system's own quit request (the QEvent::Quit the
// application receives, for example at the end of the session) and routes it the same way.
//
// Threads: the main thread. The controller must outlive the terminator.

#include <QObject>

#include <functional>

namespace vorla {

class DocumentController;

class ApplicationTerminator : public QObject {
    Q_OBJECT

public:
    // Watches the application's quit requests (when there is an application).
    explicit ApplicationTerminator(DocumentController& controller, QObject* parent = nullptr);
    ~ApplicationTerminator() override;

    // Closes every document, then quits (the quit function); completion learns whether the
    // application is quitting. A request while one is under way is answered false.
    void terminate(std::function<void(bool quitting)> completion = {});
    bool isTerminating() const { return m_terminating; }

    // What quitting does: QCoreApplication::exit(0) unless replaced (tests).
    void setQuitFunction(std::function<void()> quit);

signals:
    // A document refused to close: the application keeps running.
    void terminationCancelled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    DocumentController& m_controller;
    std::function<void()> m_quit;
    bool m_terminating = false;
};

} // namespace vorla
