#include "VODocumentController.h"

#include "VOApplicationServices.h"
#include "VODocument.h"

#include "JXDebug.h"

VODocumentController::VODocumentController(QObject* parent) : vorla::DocumentController(parent) {}

VODocumentController::~VODocumentController() = default;

VODocumentController* VODocumentController::sharedDocumentController() {
    return qobject_cast<VODocumentController*>(vorla::DocumentController::shared());
}

void VODocumentController::setDisableDocumentCreation(bool disable) {
    if (disable == m_disableDocumentCreation) return;
    m_disableDocumentCreation = disable;
    emit disableDocumentCreationChanged(m_disableDocumentCreation);
}

QString VODocumentController::defaultType() const {
    return VODocument::documentTypeName();
}

std::unique_ptr<vorla::Document> VODocumentController::makeUntitledDocumentOfType(const QString&, QString*) {
    return std::make_unique<VODocument>();
}

std::unique_ptr<vorla::Document>
VODocumentController::makeDocumentWithContentsOfURL(const QUrl& url, const QString& type, QString* error) {
    auto document = std::make_unique<VODocument>();
    if (!document->loadFromURL(url, type, error)) return nullptr;
    return document;
}

vorla::Document* VODocumentController::openUntitledDocumentAndDisplay(bool display, QString* error) {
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
    if (completion) {
        JXLogVerbose("Invoking reopen completion handler");
        completion(nullptr, false, QString());
    }
}
