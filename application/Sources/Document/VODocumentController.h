#pragma once
// The application's document controller: its documents are VODocuments. It can refuse to make
// untitled documents (commanded mode makes only the host application's document), and in
// commanded mode it reopens none of the documents of the last session.
//
// The application makes it first thing at start-up, so that it is the shared controller.
// Main thread only.

#include "platform/core/DocumentController.h"

class VODocument;

class VODocumentController : public vorla::DocumentController {
    Q_OBJECT
    Q_PROPERTY(bool disableDocumentCreation READ disableDocumentCreation WRITE setDisableDocumentCreation
                   NOTIFY disableDocumentCreationChanged)
public:
    explicit VODocumentController(QObject* parent = nullptr);
    ~VODocumentController() override;

    // The shared controller when it is one of ours; else null.
    static VODocumentController* sharedDocumentController();

    bool disableDocumentCreation() const { return m_disableDocumentCreation; }
    void setDisableDocumentCreation(bool disable);

    QString defaultType() const override;
    // Windowed VODocuments.
    std::unique_ptr<vorla::Document> makeUntitledDocumentOfType(const QString& type,
                                                                QString* error = nullptr) override;
    std::unique_ptr<vorla::Document> makeDocumentWithContentsOfURL(const QUrl& url, const QString& type,
                                                                   QString* error = nullptr) override;

    // The base behaviour; a document that cannot be opened is also reported to the user, with the
    // file's name and the reason, through the window side's alerts (logged when there are none).
    // Every road that opens a file comes here: File > Open, Open Recent and the command line.
    void openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion) override;
    // The alert of a document that could not be opened.
    static void reportOpenFailure(const QUrl& url, const QString& reason);

    // A new untitled document with the contents of the package at url, added and (with display)
    // displayed: Save asks where to put it and nothing is ever written to url (an installed
    // example, for one). Not noted as recent. Null when creation is disabled (no *error) or the
    // package cannot be read (reported as by openDocumentWithContentsOfURL, and in *error).
    vorla::Document* openUntitledCopyOfURL(const QUrl& url, bool display, QString* error = nullptr);

    // While creation is disabled: no document and no error (an empty *error), with a log line.
    vorla::Document* openUntitledDocumentAndDisplay(bool display, QString* error = nullptr) override;
    // In commanded mode nothing is reopened: the completion runs at once with no document, not
    // already open and no error. Otherwise the base behaviour.
    void reopenDocumentForURL(const QUrl& url, const QUrl& contentsURL, bool display,
                              OpenCompletion completion) override;

signals:
    void disableDocumentCreationChanged(bool disable);

private:
    bool m_disableDocumentCreation = false;
};
