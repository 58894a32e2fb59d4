#include "platform/ui/ApplicationTerminator.h"

#include "platform/core/DocumentController.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

namespace vorla {

ApplicationTerminator::ApplicationTerminator(DocumentController& controller, QObject* parent)
    : QObject(parent), m_controller(controller), m_quit([] { QCoreApplication::exit(0); }) {
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

ApplicationTerminator::~ApplicationTerminator() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void ApplicationTerminator::setQuitFunction(std::function<void()> quit) {
    m_quit = quit ? std::move(quit) : std::function<void()>([] { QCoreApplication::exit(0); });
}

void ApplicationTerminator::terminate(std::function<void(bool quitting)> completion) {
    if (!completion) completion = [](bool) {};
    if (m_terminating) {
        completion(false);
        return;
    }
    m_terminating = true;
    QPointer<ApplicationTerminator> self(this);
    m_controller.closeAllDocuments([self, completion](bool allClosed) {
        if (!self) return completion(false);
        self->m_terminating = false;
        if (!allClosed) {
            emit self->terminationCancelled();
            return completion(false);
        }
        completion(true);
        self->m_quit();
    });
}

bool ApplicationTerminator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit) {
        // Quit only once the documents agree.
        event->ignore();
        terminate();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vorla
