/*
 * Coordinates leaving the application. An event filter on the application turns each Quit event
 * into terminate, which asks the DocumentController to close every document and quits only if all
 * of them closed. end closes the documents without asking and quits with a given status.
 * m_terminating blocks a second request while one runs; it is cleared when a close is refused or
 * just before the quit function runs. The quit function defaults to QCoreApplication::exit and can
 * be replaced, and a set gate decides when its proceed callback runs.
 */
#include "platform/ui/ApplicationTerminator.h"

#include "platform/core/Document.h"
#include "platform/core/DocumentController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace vorla {

namespace {

void exitApplication(int status) {
    QCoreApplication::exit(status);
}

} // namespace

ApplicationTerminator::ApplicationTerminator(DocumentController& controller, QObject* parent)
    : QObject(parent), m_controller(controller), m_quit(exitApplication) {
    // The filter sits on the application object, so Quit events sent to it reach eventFilter
    // first.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

ApplicationTerminator::~ApplicationTerminator() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void ApplicationTerminator::setQuitFunction(std::function<void(int status)> quit) {
    // An empty function restores the default exit, so m_quit is never empty.
    m_quit = quit ? std::move(quit) : std::function<void(int)>(exitApplication);
}

void ApplicationTerminator::setQuitFunction(std::function<void()> quit) {
    if (!quit) return setQuitFunction(std::function<void(int)>());
    setQuitFunction(std::function<void(int)>([quit = std::move(quit)](int) { quit(); }));
}

void ApplicationTerminator::terminate(std::function<void(bool quitting)> completion) {
    if (!completion) completion = [](bool) {};
    // A request during a running one is answered false at once, without a second close round.
    if (m_terminating) {
        completion(false);
        return;
    }
    m_terminating = true;
    // The controller may call back after this object is gone; the completion is then told false.
    QPointer<ApplicationTerminator> self(this);
    m_controller.closeAllDocuments([self, completion](bool allClosed) {
        if (!self) return completion(false);
        if (!allClosed) {
            self->m_terminating = false;
            emit self->terminationCancelled();
            return completion(false);
        }
        completion(true);
        self->quit(0);
    });
}

void ApplicationTerminator::end(int status) {
    if (m_terminating) return;
    m_terminating = true;
    // Later: the caller (a document ending its export) returns before its document closes.
    QPointer<ApplicationTerminator> self(this);
    QTimer::singleShot(0, this, [self, status] {
        if (!self) return;
        for (Document* document : self->m_controller.documents())
            document->close();
        self->quit(status);
    });
}

void ApplicationTerminator::quit(int status) {
    QPointer<ApplicationTerminator> self(this);
    // If the gate never calls proceed, m_terminating stays set and later requests are refused.
    const Proceed proceed = [self, status] {
        if (!self) return;
        self->m_terminating = false;
        self->m_quit(status);
    };
    if (m_gate)
        m_gate(proceed);
    else
        proceed();
}

bool ApplicationTerminator::eventFilter(QObject* watched, QEvent* event) {
    // Returning true consumes the event; terminate decides whether and when the quit happens.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        // Quit only once the documents agree.
        event->ignore();
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vorla
