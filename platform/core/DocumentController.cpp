/*
 * Keeps the list of open documents and the current one, and sends opening, reopening and closing
 * through it. Documents enter only through addDocument, which parents them to the controller and
 * connects their closed, saved and destroyed signals. They leave through takeDocument, either
 * called directly or reached from a closed signal through documentClosed, which then deletes them
 * later. Opening and reopening first look for an already open document by canonical path, then
 * take a type from the file extension, make the document through the virtual factory methods and
 * add it. Recent paths and autosave leftovers are read from the defaults and the autosave folder
 * on each call.
 */
#include "platform/core/DocumentController.h"

#include "platform/core/Document.h"
#include "platform/core/ErrorText.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/core/UndoManager.h"
#include "platform/core/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSet>

#include <sys/stat.h>

namespace vorla {

namespace {

// Set by the first constructor and cleared only by that instance's destructor, so a second
// controller made while the first lives is never shared.
DocumentController* g_shared = nullptr;

using errortext::setError;

// The canonical path of a local URL (the cleaned path when the file does not exist).
QString canonicalPath(const QUrl& url) {
    // A non-local URL gives an empty string, and documentForURL treats that as no match.
    if (!url.isLocalFile()) return {};
    const QString path = QDir::cleanPath(url.toLocalFile());
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a missing file, so a path that does not exist yet still
    // compares by its cleaned form; for example a missing /a/./b.x gives /a/b.x.
    return canonical.isEmpty() ? path : canonical;
}

} // namespace

DocumentController::DocumentController(QObject* parent) : QObject(parent) {
    if (!g_shared) g_shared = this;
}

DocumentController::~DocumentController() {
    if (g_shared == this) g_shared = nullptr;
    // Works on a copy, with the member already emptied and each document disconnected before it is
    // deleted, so no closed or destroyed handler reaches back into the controller while it is
    // being destroyed.
    const QList<Document*> documents = m_documents;
    m_documents.clear();
    m_current = nullptr;
    for (Document* document : documents) {
        disconnect(document, nullptr, this, nullptr);
        delete document;
    }
}

DocumentController* DocumentController::shared() { return g_shared; }

QString DocumentController::defaultType() const { return Document::DefaultType; }

QString DocumentController::typeForContentsOfURL(const QUrl& url, QString* error) const {
    const QString path = canonicalPath(url);
    const QString extension = QFileInfo(path).suffix();
    // The default extension is matched case-insensitively before the identifier lookup, so an
    // upper-case spelling still gives DefaultType.
    if (extension.compare(Document::DefaultExtension, Qt::CaseInsensitive) == 0) return Document::DefaultType;
    const QString type = uti::identifierForExtension(extension);
    if (type.isEmpty()) setError(error, QStringLiteral("%1 is not a document this program opens").arg(url.toDisplayString()));
    return type;
}

// The error pointer is ignored because the base always answers a document; only overrides can
// refuse.
std::unique_ptr<Document> DocumentController::makeUntitledDocumentOfType(const QString& type, QString*) {
    auto document = std::make_unique<Document>();
    document->setFileType(type);
    return document;
}

std::unique_ptr<Document> DocumentController::makeDocumentWithContentsOfURL(const QUrl& url, const QString& type,
                                                                             QString* error) {
    auto document = makeUntitledDocumentOfType(type, error);
    // A document that fails to load is destroyed here by its unique_ptr, before it is added or
    // connected.
    if (!document || !document->loadFromURL(url, type, error)) return nullptr;
    return document;
}

Document* DocumentController::addDocument(std::unique_ptr<Document> owned) {
    if (!owned) return nullptr;
    Document* document = owned.release();
    // A duplicate returns before connecting, so each held document gets one set of these
    // connections and one documentAdded signal.
    if (m_documents.contains(document)) return document;
    document->setParent(this);
    m_documents.append(document);
    // Documents of the application autosave; one that chose its own delay keeps it.
    if (!document->hasOwnAutosavingDelay()) {
        document->setAutosavingDelay(Document::DefaultAutosavingDelay);
    }
    connect(document, &Document::closed, this, [this, document] { documentClosed(document); });
    // A document saved under its own name is a recent document too.
    connect(document, &Document::saved, this, [this](Document::SaveOperation operation, const QUrl& url) {
        // Other save operations, such as autosaves, are ignored, so only a save under the
        // document's own name reaches the recent list.
        if (operation == Document::SaveOperation::Save || operation == Document::SaveOperation::SaveAs)
            noteNewRecentDocumentURL(url);
    });
    connect(document, &QObject::destroyed, this, [this, document] {
        // Deleted by someone else: forget it without touching it.
        if (!m_documents.removeAll(document)) return;
        if (m_current == document) {
            m_current = m_documents.isEmpty() ? nullptr : m_documents.last();
            emit currentDocumentChanged();
        }
    });
    emit documentAdded(document);
    return document;
}

std::unique_ptr<Document> DocumentController::takeDocument(Document* document) {
    // Null and unheld documents both answer nullptr, so callers may pass any pointer.
    if (!document || !m_documents.removeAll(document)) return nullptr;
    // Disconnecting here keeps the destroyed handler from running when the new owner later deletes
    // the document.
    disconnect(document, nullptr, this, nullptr);
    document->setParent(nullptr);
    if (m_current == document) {
        m_current = m_documents.isEmpty() ? nullptr : m_documents.last();
        emit currentDocumentChanged();
    }
    // Emitted after currentDocumentChanged, while the document still exists and has no parent.
    emit documentRemoved(document);
    return std::unique_ptr<Document>(document);
}

void DocumentController::documentClosed(Document* document) {
    // deleteLater rather than delete, because this runs inside the document's own closed signal
    // and would otherwise destroy the sender while it is still emitting.
    if (auto owned = takeDocument(document)) owned.release()->deleteLater();
}

Document* DocumentController::documentForURL(const QUrl& url) const {
    const QString wanted = canonicalPath(url);
    if (wanted.isEmpty()) return nullptr;
    for (Document* document : m_documents)
        if (!document->fileURL().isEmpty() && canonicalPath(document->fileURL()) == wanted) return document;
    return nullptr;
}

bool DocumentController::hasEditedDocuments() const {
    for (Document* document : m_documents)
        if (document->isDocumentEdited()) return true;
    return false;
}

Document* DocumentController::currentDocument() const { return m_current; }

void DocumentController::setCurrentDocument(Document* document) {
    // Null is accepted and clears the current document; a document that is not held is ignored
    // rather than made current.
    if (document && !m_documents.contains(document)) return;
    if (document == m_current) return;
    m_current = document;
    emit currentDocumentChanged();
}

Document* DocumentController::openUntitledDocumentAndDisplay(bool display, QString* error) {
    QString message;
    auto made = makeUntitledDocumentOfType(defaultType(), &message);
    if (!made) {
        // An override that refuses without a message still produces a non-empty error.
        setError(error, message.isEmpty() ? QStringLiteral("cannot make a new document") : message);
        return nullptr;
    }
    Document* document = addDocument(std::move(made));
    setCurrentDocument(document);
    if (display) displayDocument(document);
    return document;
}

bool DocumentController::bringForward(const QUrl& url, bool display, const OpenCompletion& completion) {
    Document* open = documentForURL(url);
    if (!open) return false;
    setCurrentDocument(open);
    if (display) open->showWindows();
    // The completion runs before this returns, with documentWasAlreadyOpen true and an empty
    // error.
    completion(open, true, {});
    return true;
}

void DocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion) {
    // An empty completion becomes a no-op, so every path below can call it unconditionally.
    if (!completion) completion = [](Document*, bool, const QString&) {};
    if (bringForward(url, display, completion)) return;
    QString message;
    const QString type = typeForContentsOfURL(url, &message);
    if (type.isEmpty()) {
        completion(nullptr, false, message);
        return;
    }
    auto made = makeDocumentWithContentsOfURL(url, type, &message);
    if (!made) {
        completion(nullptr, false,
                   message.isEmpty() ? QStringLiteral("cannot open %1").arg(url.toDisplayString()) : message);
        return;
    }
    Document* document = addDocument(std::move(made));
    setCurrentDocument(document);
    noteNewRecentDocumentURL(document->fileURL());
    if (display) displayDocument(document);
    completion(document, false, {});
}

void DocumentController::reopenDocumentForURL(const QUrl& url, const QUrl& contentsURL, bool display,
                                              OpenCompletion completion) {
    if (!completion) completion = [](Document*, bool, const QString&) {};
    // contentsURL wins when given; an untitled document with no copy has both URLs empty and fails
    // here.
    const QUrl source = contentsURL.isEmpty() ? url : contentsURL;
    if (source.isEmpty()) {
        completion(nullptr, false, QStringLiteral("nothing to reopen"));
        return;
    }
    // Only a document with a file can already be open, so an untitled reopen skips the lookup.
    if (!url.isEmpty() && bringForward(url, display, completion)) return;
    // A copy in the autosave folder whose lock another instance holds is refused instead of being
    // opened a second time.
    if (source.isLocalFile() && QFileInfo(source.toLocalFile()).absolutePath() == Document::autosaveDirectory() &&
        Document::isAutosavedCopyHeld(source.toLocalFile())) {
        completion(nullptr, false,
                   QStringLiteral("%1 is in use by another running instance").arg(source.toDisplayString()));
        return;
    }
    QString message;
    const QString type = typeForContentsOfURL(source, &message);
    if (type.isEmpty()) {
        completion(nullptr, false, message);
        return;
    }
    auto made = makeUntitledDocumentOfType(type, &message);
    if (!made || !made->readFromURL(source, type, &message)) {
        completion(nullptr, false,
                   message.isEmpty() ? QStringLiteral("cannot reopen %1").arg(source.toDisplayString()) : message);
        return;
    }
    made->setFileType(type);
    // The freshly read document starts with no undo history and a clean change count, so only the
    // comparison below can mark it edited.
    made->undoManager()->removeAllActions();
    made->updateChangeCount(Document::ChangeKind::Cleared);
    if (!url.isEmpty()) {
        made->setFileURL(url);
        noteNewRecentDocumentURL(url);
    }
    // For example, url /d/a.x with an empty contentsURL compares equal, so the document stays
    // clean. A contentsURL pointing at a copy in the autosave folder differs, so that copy becomes
    // its autosaved contents and a Done change marks it edited. An untitled reopen has an empty
    // url whose canonical path is empty, so it is always marked edited.
    if (canonicalPath(source) != canonicalPath(url)) {
        // The contents are a copy that is newer than the file (or there is no file): keep the copy
        // as the document's own and mark the changes it holds.
        made->setAutosavedContentsURL(source);
        made->updateChangeCount(Document::ChangeKind::Done);
    }
    Document* document = addDocument(std::move(made));
    setCurrentDocument(document);
    if (display) displayDocument(document);
    completion(document, false, {});
}

void DocumentController::displayDocument(Document* document) {
    if (!document) return;
    document->makeWindowControllers();
    document->showWindows();
}

// ---- Recent documents

UserDefaults& DocumentController::defaults() const { return m_defaults ? *m_defaults : UserDefaults::standard(); }

void DocumentController::setUserDefaults(UserDefaults* defaults) { m_defaults = defaults; }

QList<QUrl> DocumentController::recentDocumentURLs() const {
    QList<QUrl> urls;
    const QStringList paths = defaults().objectForKey(RecentDocumentsKey).toStringList();
    for (const QString& path : paths) {
        // Empty entries are skipped, and the list stops growing at m_maximumRecent, so a lowered
        // maximum trims the answer without rewriting what is stored.
        if (path.isEmpty() || urls.size() >= m_maximumRecent) continue;
        urls << QUrl::fromLocalFile(path);
    }
    return urls;
}

void DocumentController::noteNewRecentDocumentURL(const QUrl& url) {
    // A maximum of zero stops recording without clearing what is already stored.
    if (!url.isLocalFile() || m_maximumRecent <= 0) return;
    const QString path = QDir::cleanPath(url.toLocalFile());
    QStringList paths = defaults().objectForKey(RecentDocumentsKey).toStringList();
    // Removing before prepending moves an existing entry to the front instead of duplicating it;
    // for example, [b, a] noting a gives [a, b].
    paths.removeAll(path);
    paths.prepend(path);
    while (paths.size() > m_maximumRecent) paths.removeLast();
    defaults().setObject(paths, RecentDocumentsKey);
    emit recentDocumentsChanged();
}

void DocumentController::clearRecentDocuments() {
    defaults().removeObjectForKey(RecentDocumentsKey);
    emit recentDocumentsChanged();
}

// Negative counts become 0; the stored list is trimmed only at the next noteNewRecentDocumentURL.
void DocumentController::setMaximumRecentDocumentCount(int count) { m_maximumRecent = qMax(0, count); }

// ---- Autosaved copies

QList<QUrl> DocumentController::autosaveLeftovers() const {
    const QString folder = Document::autosaveDirectory();
    QList<QUrl> leftovers;
    if (folder.isEmpty()) return leftovers;
    QSet<QString> held; // copies and files open documents use
    for (Document* document : m_documents)
        for (const QUrl& url : {document->autosavedContentsURL(), document->fileURL()})
            if (!url.isEmpty()) held.insert(canonicalPath(url));
    // QDir::Time sorts newest first, and symbolic links are left out of the listing.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Time);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(QLatin1Char('.'))) continue; // a save under way
        // Compared on canonical paths, the same way held was built.
        if (held.contains(entry.canonicalFilePath())) continue;
        if (entry.isDir() && QDir(entry.filePath()).isEmpty()) continue; // a name claimed, never written
        // Live work of another running instance (or of a document here).
        if (Document::isAutosavedCopyHeld(entry.filePath())) continue;
        leftovers << QUrl::fromLocalFile(entry.filePath());
    }
    return leftovers;
}

bool DocumentController::removeAutosaveLeftover(const QUrl& url, QString* error) {
    const QString folder = Document::autosaveDirectory();
    const QString path = url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
    const QFileInfo info(path);
    // The cleaned path must sit directly in the autosave folder (its absolutePath must equal the
    // folder string exactly), must not be a symbolic link and must exist.
    if (folder.isEmpty() || path.isEmpty() || info.absolutePath() != folder || info.isSymLink() || !info.exists()) {
        setError(error, QStringLiteral("%1 is not an autosaved copy").arg(url.toDisplayString()));
        return false;
    }
    for (Document* document : m_documents)
        if (canonicalPath(document->autosavedContentsURL()) == info.canonicalFilePath() ||
            canonicalPath(document->fileURL()) == info.canonicalFilePath()) {
            setError(error, QStringLiteral("%1 belongs to an open document").arg(url.toDisplayString()));
            return false;
        }
    if (Document::isAutosavedCopyHeld(path)) {
        setError(error, QStringLiteral("%1 is in use by another running instance").arg(url.toDisplayString()));
        return false;
    }
    // A package folder is removed recursively and a single file with QFile::remove; the lock file
    // goes only after the copy itself is gone.
    const bool ok = info.isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!ok) setError(error, QStringLiteral("cannot remove %1").arg(path));
    else QFile::remove(Document::autosaveLockPath(path));
    return ok;
}

// ---- Closing

void DocumentController::closeAllDocuments(std::function<void(bool allClosed)> completion) {
    if (!completion) completion = [](bool) {};
    // closeNext receives a copy of the list, so documents that close during the walk do not change
    // what is iterated.
    closeNext(m_documents, std::move(completion));
}

void DocumentController::closeNext(QList<Document*> remaining, std::function<void(bool)> completion) {
    while (!remaining.isEmpty() && !m_documents.contains(remaining.first())) remaining.removeFirst();
    if (remaining.isEmpty()) {
        // Answers true only when no document remains, including any added during the walk.
        completion(m_documents.isEmpty());
        return;
    }
    // The QPointers notice a document or controller deleted while canClose waits for its answer,
    // which may come later.
    QPointer<Document> document = remaining.takeFirst();
    QPointer<DocumentController> self(this);
    document->canClose([self, document, remaining, completion](bool shouldClose) {
        if (!self) return completion(false);
        if (!shouldClose) return completion(false);
        // close() leads to documentClosed, which removes the document before the next step.
        if (document) document->close();
        self->closeNext(remaining, completion);
    });
}

} // namespace vorla
