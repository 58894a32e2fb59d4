#pragma once
// The question asked before an edited document closes: "Save", "Don't Save" or "Cancel".
//
// installDocumentCloseQuestion() makes a presenter the close question of every document
// (Document::setCloseQuestion). The standard presenter (MessageBoxClosePresenter) shows a
// window-modal message box on the document's window and, for "Save" of an untitled document, a
// save dialog for the place of the new file (the program may give its own). Tests install a presenter of their own that
// answers at once.
//
// Threads: the main thread. The installed presenter lives until another replaces it.

#include "platform/core/Document.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace vorla {

class DocumentClosePresenter {
public:
    virtual ~DocumentClosePresenter();
    // Asks about document, shown over window (may be null), and answers through reply, at once or
    // later. For Save of an untitled document the reply carries where to save (empty: Cancel).
    virtual void ask(Document& document, QWidget* window, Document::CloseReply reply) = 0;
};

class MessageBoxClosePresenter : public DocumentClosePresenter {
public:
    // Asks where to save an untitled document (shown over window, may be null) and answers the
    // place through done, an empty URL when the user cancels; done is called exactly once.
    using SaveLocationQuestion =
        std::function<void(Document& document, QWidget* window, std::function<void(const QUrl&)> done)>;

    // saveLocation: the program's own save panel; none: a plain save dialog in the current folder.
    explicit MessageBoxClosePresenter(SaveLocationQuestion saveLocation = {});
    void ask(Document& document, QWidget* window, Document::CloseReply reply) override;

    // The texts of the question.
    static QString messageText(const QString& displayName);
    static QString informativeText();

private:
    SaveLocationQuestion m_saveLocation;
};

// Installs presenter as the close question of every document; nullptr installs the standard
// one. The window asked over is the first window of the document's window controllers.
void installDocumentCloseQuestion(std::unique_ptr<DocumentClosePresenter> presenter = nullptr);

} // namespace vorla
