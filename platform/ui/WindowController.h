#pragma once
// The controller of one document window: it ties a top-level widget to a vorla::Document.
//
// Attached to a document (setDocument), the controller registers itself with it and follows it:
// the window title is the document's name (windowTitleForDocumentDisplayName(), which
// subclasses change) with the window's "modified" mark following whether the document differs
// from the version the user saved (Document::differsFromSavedVersion()); a request
// to show the document's windows shows, raises and activates the window; when the document
// closes, the window closes. The window's close button asks the document first when this is
// the last window of the document (or shouldCloseDocument() is set): Document::canClose()
// decides, through the close question, and a refusal keeps the window open. A window that
// becomes active makes its document the current one of DocumentController::shared().
//
// documentForWindow() answers the document of any widget inside a controlled window.
//
// Ownership: the controller owns its window (deleted with the controller). The document does
// not own its window controllers; the subclass that makes them (Document::makeWindowControllers)
// parents them to itself, so that they go with the document.
//
// Threads: the main thread.

#include "platform/core/Document.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace vorla {

class WindowController : public QObject {
    Q_OBJECT

public:
    // Takes ownership of window (may be null: set it later).
    explicit WindowController(QWidget* window = nullptr, QObject* parent = nullptr);
    ~WindowController() override;

    QWidget* window() const { return m_window; }
    // Takes ownership; a window set before is deleted.
    void setWindow(QWidget* window);

    Document* document() const { return m_document; }
    // Attaches to document (detaching from any earlier one) and retitles the window.
    void setDocument(Document* document);

    // Whether closing this window closes the document even when it has other windows.
    bool shouldCloseDocument() const { return m_shouldCloseDocument; }
    void setShouldCloseDocument(bool shouldClose) { m_shouldCloseDocument = shouldClose; }

    // The title for a document of that display name; the base answers the name itself.
    virtual QString windowTitleForDocumentDisplayName(const QString& displayName) const;
    // Retitles the window from the document and marks it modified while the document differs from
    // its saved version (edited, or autosaved in place since the last explicit save).
    void synchronizeWindowTitleWithDocumentName();

    // Shows, raises and activates the window.
    void showWindow();
    // Closes the window without asking anything (the document stays open).
    void close();

    // The document of the window holding widget (any widget inside it); null when none.
    static Document* documentForWindow(const QWidget* widget);
    // The controller of the window holding widget; null when none.
    static WindowController* windowControllerForWindow(const QWidget* widget);

signals:
    void windowClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attachWindow();
    bool isLastWindowOfDocument() const;
    void askToCloseDocument();

    QPointer<QWidget> m_window;
    QPointer<Document> m_document;
    bool m_shouldCloseDocument = false;
    bool m_closingForDocument = false; // the document closes: let the window go
    bool m_asking = false;             // a close question is open
    bool m_inCloseEvent = false;       // the window's close event is being decided
    bool m_acceptCloseEvent = false;   // ... and the document closed meanwhile
};

} // namespace vorla
