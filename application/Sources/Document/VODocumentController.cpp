/*
 * Specialises the platform document controller so that every document it makes is a VODocument,
 * and adds a switch that blocks untitled documents. Failed opens, whether from the base open path
 * or from an untitled copy, all go through reportOpenFailure. That function logs the failure and,
 * when an installed window-side factory offers alerts, also shows a warning. Reopening defers to
 * the base except when the application controller reports commanded mode.
 */
#include "VODocumentController.h"

#include "VOApplicationServices.h"
#include "VOAlertServices.h"
#include "VODocument.h"
#include "VODocumentStrings.h"
#include "VOWindowSideFactory.h"

#include "JXDebug.h"

#include <QFileInfo>

VODocumentController::VODocumentController(QObject* parent) : vorla::DocumentController(parent) {}

VODocumentController::~VODocumentController() = default;

// qobject_cast gives null when the shared controller is another DocumentController subclass, and
// also when none is set.
VODocumentController* VODocumentController::sharedDocumentController() {
    return qobject_cast<VODocumentController*>(vorla::DocumentController::shared());
}

void VODocumentController::setDisableDocumentCreation(bool disable) {
    // The early return on an unchanged value means disableDocumentCreationChanged fires only on a
    // real change, as a Q_PROPERTY notify signal should.
    if (disable == m_disableDocumentCreation) return;
    m_disableDocumentCreation = disable;
    emit disableDocumentCreationChanged(m_disableDocumentCreation);
}

QString VODocumentController::defaultType() const {
    return VODocument::documentTypeName();
}

// The type and error arguments are ignored: any type asked for yields a fresh, empty VODocument,
// and this never fails.
std::unique_ptr<vorla::Document> VODocumentController::makeUntitledDocumentOfType(const QString&, QString*) {
    return std::make_unique<VODocument>();
}

std::unique_ptr<vorla::Document>
VODocumentController::makeDocumentWithContentsOfURL(const QUrl& url, const QString& type, QString* error) {
    auto document = std::make_unique<VODocument>();
    // On a load failure the new document is destroyed with its unique_ptr and null is returned;
    // loadFromURL is the one that fills error.
    if (!document->loadFromURL(url, type, error)) return nullptr;
    return document;
}

void VODocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display,
                                                         OpenCompletion completion) {
    // url is captured by value and the caller's completion is moved into the wrapper, since the
    // wrapper may outlive this call. The failure is reported only when no document comes back, and
    // it is reported before the caller's completion sees the same error.
    vorla::DocumentController::openDocumentWithContentsOfURL(
        url, display,
        [url, completion = std::move(completion)](vorla::Document* document, bool wasOpen, const QString& error) {
            if (!document) reportOpenFailure(url, error);
            if (completion) completion(document, wasOpen, error);
        });
}

vorla::Document* VODocumentController::openUntitledCopyOfURL(const QUrl& url, bool display, QString* error) {
    // Cleared first, so the disabled-creation return leaves *error empty.
    if (error) error->clear();
    if (m_disableDocumentCreation) {
        JXLogVerbose("Prevented Untitled document opening");
        return nullptr;
    }
    QString message;
    // An empty type means the URL's contents were not recognised, so no document is made; message
    // may already hold the reason.
    const QString type = typeForContentsOfURL(url, &message);
    std::unique_ptr<vorla::Document> made = type.isEmpty() ? nullptr : makeUntitledDocumentOfType(type, &message);
    // Read, not loaded: the document's file stays unset, so it is untitled.
    if (made && !made->readFromURL(url, type, &message)) made.reset();
    if (!made) {
        // The generic message is used only when neither typing, making nor reading left a reason.
        if (message.isEmpty()) message = QStringLiteral("cannot open %1").arg(url.toDisplayString());
        if (error) *error = message;
        reportOpenFailure(url, message);
        return nullptr;
    }
    // Named after what it is a copy of until it is saved; then after its own file.
    vorla::Document* document = addDocument(std::move(made));
    // completeBaseName drops only the last suffix, so "/Examples/Sunset.hdr.vorla" is shown as
    // "Sunset.hdr".
    document->setDisplayName(QFileInfo(url.toLocalFile()).completeBaseName());
    // The document is the connection's context, so the connection goes away with it. Only a
    // non-empty file URL clears the borrowed name, so a URL reset to empty keeps it.
    connect(document, &vorla::Document::fileURLChanged, document, [document] {
        if (!document->fileURL().isEmpty()) document->setDisplayName(QString());
    });
    setCurrentDocument(document);
    if (display) displayDocument(document);
    return document;
}

void VODocumentController::reportOpenFailure(const QUrl& url, const QString& reason) {
    const QString name = QFileInfo(url.isLocalFile() ? url.toLocalFile() : url.toDisplayString()).fileName();
    // An empty reason is replaced, so neither the log line nor the alert's informative text is
    // ever blank.
    const QString why = reason.isEmpty() ? VODocumentStrings::localized(QStringLiteral("document_open_failed_unknown"))
                                         : reason;
    JXLogError("cannot open {}: {}", url.isLocalFile() ? url.toLocalFile() : url.toDisplayString(), why);
    const std::shared_ptr<VOWindowSideFactory> side = VOWindowSideFactory::installed();
    const std::shared_ptr<VOAlertServices> alerts = side ? side->alerts() : nullptr;
    // Without an installed factory, or with one that has no alerts, the failure is only logged.
    if (!alerts) return;
    VOAlert alert;
    alert.style = VOAlert::Warning;
    alert.messageText = VODocumentStrings::localized(QStringLiteral("document_open_failed_title")).arg(name);
    alert.informativeText = why;
    alerts->showAlert(alert, nullptr);
}

vorla::Document* VODocumentController::openUntitledDocumentAndDisplay(bool display, QString* error) {
    // Checked before the base, so no document is made at all and the base is never reached.
    if (m_disableDocumentCreation) {
        if (error) error->clear();
        JXLogVerbose("Prevented Untitled document opening");
        return nullptr;
    }
    return vorla::DocumentController::openUntitledDocumentAndDisplay(display, error);
}

void VODocumentController::reopenDocumentForURL(const QUrl& url, const QUrl& contentsURL, bool display,
                                                OpenCompletion completion) {
    if (!VOApplicationServices::sharedAppController()->commanded()) {
        vorla::DocumentController::reopenDocumentForURL(url, contentsURL, display, std::move(completion));
        return;
    }
    // With no completion, commanded mode does nothing at all; the log line appears only when a
    // completion is run.
    if (completion) {
        JXLogVerbose("Invoking reopen completion handler");
        completion(nullptr, false, QString());
    }
}
