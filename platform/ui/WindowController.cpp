/*
 * Ties one window to one document. The window carries a dynamic property pointing back at its
 * controller, so lookups walk up from any inner widget, and the controller filters the window's
 * events. A close of the last window, or of one set to close its document, goes to
 * Document::canClose. When the document then closes, it emits aboutToClose, which closes the
 * window either by accepting the close event still being decided or by calling close().
 * m_closingForDocument lets that close through without asking again.
 */
#include "platform/ui/WindowController.h"

#include "platform/core/Document.h"
#include "platform/core/DocumentController.h"

#include <QCloseEvent>
#include <QEvent>
#include <QWidget>

namespace vorla {

namespace {

// Property on the window that holds this controller, read by windowControllerForWindow.
const char* const ControllerProperty = "vorlaWindowController";

} // namespace

WindowController::WindowController(QWidget* window, QObject* parent) : QObject(parent) { setWindow(window); }

WindowController::~WindowController() {
    // Unregisters from the document before the owned window is deleted.
    if (m_document) m_document->removeWindowController(this);
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

void WindowController::setWindow(QWidget* window) {
    if (window == m_window) return;
    // The old window stops reporting to this controller and is deleted, since the controller owns
    // it.
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
    m_window = window;
    attachWindow();
}

void WindowController::attachWindow() {
    if (!m_window) return;
    m_window->setProperty(ControllerProperty, QVariant::fromValue<QObject*>(this));
    m_window->installEventFilter(this);
    synchronizeWindowTitleWithDocumentName();
}

void WindowController::setDocument(Document* document) {
    if (document == m_document) return;
    if (m_document) {
        m_document->removeWindowController(this);
        // Disconnects so the old document's signals no longer retitle or close this window.
        disconnect(m_document, nullptr, this, nullptr);
    }
    m_document = document;
    if (document) {
        document->addWindowController(this);
        connect(document, &Document::windowTitleNeedsUpdate, this,
                &WindowController::synchronizeWindowTitleWithDocumentName);
        connect(document, &Document::displayNameChanged, this,
                &WindowController::synchronizeWindowTitleWithDocumentName);
        connect(document, &Document::documentEditedChanged, this,
                &WindowController::synchronizeWindowTitleWithDocumentName);
        connect(document, &Document::savedVersionChanged, this,
                &WindowController::synchronizeWindowTitleWithDocumentName);
        connect(document, &Document::showWindowsRequested, this, &WindowController::showWindow);
        // The flag stays set, so no later close of this window asks the document again.
        connect(document, &Document::aboutToClose, this, [this] {
            m_closingForDocument = true;
            // Asked from within the window's own close event: that event closes the window.
            if (m_inCloseEvent)
                m_acceptCloseEvent = true;
            else
                close();
        });
    }
    synchronizeWindowTitleWithDocumentName();
}

QString WindowController::windowTitleForDocumentDisplayName(const QString& displayName) const { return displayName; }

void WindowController::synchronizeWindowTitleWithDocumentName() {
    if (!m_window || !m_document) return;
    // "[*]" is where the window shows its modified mark.
    m_window->setWindowTitle(windowTitleForDocumentDisplayName(m_document->displayName()) + QStringLiteral("[*]"));
    // Marked also after an autosave in place: the file then differs from what the user saved.
    m_window->setWindowModified(m_document->differsFromSavedVersion());
}

void WindowController::showWindow() {
    if (!m_window) return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void WindowController::close() {
    if (!m_window) return;
    // Set in between so the event filter lets this close through without a question. It is saved
    // and restored so that a value already set by aboutToClose stays true.
    const bool was = m_closingForDocument;
    m_closingForDocument = true;
    m_window->close();
    m_closingForDocument = was;
}

Document* WindowController::documentForWindow(const QWidget* widget) {
    const WindowController* controller = windowControllerForWindow(widget);
    return controller ? controller->document() : nullptr;
}

WindowController* WindowController::windowControllerForWindow(const QWidget* widget) {
    // The first widget up the parent chain that carries the property gives the controller.
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* controller = qobject_cast<WindowController*>(w->property(ControllerProperty).value<QObject*>()))
            return controller;
    }
    return nullptr;
}

bool WindowController::isLastWindowOfDocument() const {
    if (!m_document) return false;
    for (QObject* other : m_document->windowControllers()) {
        auto* controller = qobject_cast<WindowController*>(other);
        // Only other visible windows keep the document; a hidden one does not count.
        if (controller && controller != this && controller->window() && controller->window()->isVisible()) return false;
    }
    return true;
}

void WindowController::askToCloseDocument() {
    // Prevents a second question while one is open, for example on repeated clicks of the close
    // button.
    if (m_asking) return;
    m_asking = true;
    QPointer<WindowController> self(this);
    QPointer<Document> document(m_document);
    // canClose may answer at once, inside the close event, or later once the question is answered.
    document->canClose([self, document](bool shouldClose) {
        if (self) self->m_asking = false;
        if (!shouldClose || !document) return;
        document->close(); // closes this window through aboutToClose
    });
}

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        // Asks only when the document is still open and this close does not come from the document
        // itself.
        if (!m_closingForDocument && m_document && !m_document->isClosed() &&
            (m_shouldCloseDocument || isLastWindowOfDocument())) {
            // The document decides; the window closes when the document does, at once or after
            // a question answered later.
            m_inCloseEvent = true;
            m_acceptCloseEvent = false;
            askToCloseDocument();
            m_inCloseEvent = false;
            // If the document closed during askToCloseDocument, aboutToClose set
            // m_acceptCloseEvent and the close goes ahead. Otherwise the event is ignored and the
            // window stays open; a later answer closes it through close().
            if (!m_acceptCloseEvent) {
                event->ignore();
                return true;
            }
            event->accept();
        }
        // Emitted for every close that this filter does not hold back.
        emit windowClosed();
        break;
    case QEvent::WindowActivate:
        // shared() may be null, so the current document is set only when a controller exists.
        if (auto* controller = DocumentController::shared(); controller && m_document)
            controller->setCurrentDocument(m_document);
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vorla
