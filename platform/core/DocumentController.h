#pragma once
// The application's open documents: making new untitled ones (or refusing to), opening files
// (bringing a document already open for that file forward instead of opening it twice), the
// current document, the recently opened files, reopening after a restart, the autosaved copies
// left behind by a crash, and closing everything at quit.
//
// Subclasses choose the document class by overriding makeUntitledDocumentOfType() and
// makeDocumentWithContentsOfURL(); the base makes plain vorla::Document objects, which read and
// write nothing, so every real application overrides them. Opening and reopening answer through
// a completion closure that the base calls before it returns; a subclass may call it later.
//
// "Display": a document opened with display true gets makeWindowControllers() and showWindows()
// (displayDocument()); headless, those make and show nothing.
//
// A document the controller takes autosaves (Document::DefaultAutosavingDelay) unless it chose
// a delay of its own.
//
// Ownership: the controller owns the documents it holds (QObject children). A document that
// closes (Document::close()) is removed and deleted later on its thread (deleteLater). Closing
// the controller's documents (closeAllDocuments) asks each edited one in turn and stops at the
// first that refuses.
//
// The first controller made is shared() until it is destroyed. Recent documents are kept in a
// vorla::UserDefaults (the standard one unless given) under "RecentDocumentURLs", newest first,
// at most maximumRecentDocumentCount() of them, local files only.
//
// Threads: the main thread.

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>

namespace vorla {

class Document;
class UserDefaults;

class DocumentController : public QObject {
    Q_OBJECT
    Q_PROPERTY(vorla::Document* currentDocument READ currentDocument NOTIFY currentDocumentChanged)

public:
    // document is null on failure (error says why; an empty error is a refusal without a message).
    using OpenCompletion =
        std::function<void(Document* document, bool documentWasAlreadyOpen, const QString& error)>;

    static inline const QString RecentDocumentsKey = QStringLiteral("RecentDocumentURLs");

    explicit DocumentController(QObject* parent = nullptr);
    ~DocumentController() override;

    // The first controller made (while it lives); nullptr when there is none.
    static DocumentController* shared();

    // The type of new documents: Document::DefaultType.
    virtual QString defaultType() const;
    // The type of the file at url, by its extension; empty (and *error) when unknown.
    virtual QString typeForContentsOfURL(const QUrl& url, QString* error = nullptr) const;

    // ---- Making documents (override to choose the class)
    virtual std::unique_ptr<Document> makeUntitledDocumentOfType(const QString& type, QString* error = nullptr);
    // A document read from url (Document::loadFromURL); nullptr and *error when it cannot be read.
    virtual std::unique_ptr<Document> makeDocumentWithContentsOfURL(const QUrl& url, const QString& type,
                                                                    QString* error = nullptr);

    // ---- The open documents
    QList<Document*> documents() const { return m_documents; }
    // Takes ownership and answers the document; a document already held is not added twice.
    Document* addDocument(std::unique_ptr<Document> document);
    // Lets the document go without deleting it (the caller takes it over: it stays a child of
    // nothing). Nothing when it is not held.
    std::unique_ptr<Document> takeDocument(Document* document);
    // The open document whose file is url (same file, compared on canonical paths); else null.
    Document* documentForURL(const QUrl& url) const;
    bool hasEditedDocuments() const;

    // The document the user works in: the last one made current (by its window becoming active,
    // or by opening); when it closes, the most recently added of the rest; null when none.
    Document* currentDocument() const;
    void setCurrentDocument(Document* document);

    // ---- New, open, reopen
    // A new untitled document, added and (with display) displayed; null and *error on failure.
    virtual Document* openUntitledDocumentAndDisplay(bool display, QString* error = nullptr);
    // The document for url: the open one brought forward (made current and, with display, shown
    // again), else a new one read from it, added, displayed and noted as recent.
    virtual void openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion);
    // Restores a document after a restart: url is its file (empty for an untitled one),
    // contentsURL where its contents are (its autosaved copy, or url). A document reopened from
    // a copy that is not its file is edited, and the copy becomes its autosaved copy.
    virtual void reopenDocumentForURL(const QUrl& url, const QUrl& contentsURL, bool display,
                                      OpenCompletion completion);
    // Makes window controllers and shows the windows.
    virtual void displayDocument(Document* document);

    // ---- Recent documents
    QList<QUrl> recentDocumentURLs() const;
    void noteNewRecentDocumentURL(const QUrl& url);
    void clearRecentDocuments();
    int maximumRecentDocumentCount() const { return m_maximumRecent; }
    void setMaximumRecentDocumentCount(int count);
    // The defaults the list is kept in; null means UserDefaults::standard(). Not owned.
    void setUserDefaults(UserDefaults* defaults);

    // ---- Autosaved copies
    // The autosaved copies in Document::autosaveDirectory() that no open document holds (as its
    // copy or as its file) and whose lock no running instance holds (Document::isAutosavedCopyHeld):
    // what a crash left behind, for the application to offer again (reopenDocumentForURL({}, copy,
    // ...)) or delete (removeAutosaveLeftover).
    QList<QUrl> autosaveLeftovers() const;
    // Deletes one leftover (a package inside the autosave folder only, held by no instance) and
    // its lock file; false otherwise. Reopening a copy that another instance holds fails too.
    bool removeAutosaveLeftover(const QUrl& url, QString* error = nullptr);

    // ---- Closing
    // Asks each open document in turn (Document::canClose), closing those that agree; stops at
    // the first that refuses. completion(true) when every document is closed.
    virtual void closeAllDocuments(std::function<void(bool allClosed)> completion);

signals:
    void documentAdded(vorla::Document* document);
    void documentRemoved(vorla::Document* document);
    void currentDocumentChanged();
    void recentDocumentsChanged();

private:
    void documentClosed(Document* document);
    // The open document for url made current (and shown), answered as already open; false when none.
    bool bringForward(const QUrl& url, bool display, const OpenCompletion& completion);
    void closeNext(QList<Document*> remaining, std::function<void(bool)> completion);
    UserDefaults& defaults() const;

    QList<Document*> m_documents;
    Document* m_current = nullptr;
    UserDefaults* m_defaults = nullptr;
    int m_maximumRecent = 10;
};

} // namespace vorla
