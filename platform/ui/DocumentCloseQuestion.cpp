/*
 * Implements the close question. installDocumentCloseQuestion keeps one presenter in a
 * function-local shared pointer and gives Document a callback that holds only a weak reference to
 * it, so a presenter that has since been replaced answers Cancel instead of being called. The
 * message box presenter shows Save, Don't Save and Cancel over the document's first controller
 * window. Save of a document without a file URL goes on to a save-location question, and the
 * chosen URL travels in the reply. Both dialogs delete themselves when closed, and each path
 * answers reply at most once, even when the box is destroyed unanswered.
 */
#include "platform/ui/DocumentCloseQuestion.h"

#include "platform/ui/DialogAnswer.h"
#include "platform/ui/WindowController.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <memory>

namespace vorla {

DocumentClosePresenter::~DocumentClosePresenter() = default;

QString MessageBoxClosePresenter::messageText(const QString& displayName) {
    return QCoreApplication::translate("Document", "Do you want to save the changes made to the document “%1”?")
        .arg(displayName);
}

QString MessageBoxClosePresenter::informativeText() {
    return QCoreApplication::translate("Document", "Your changes will be lost if you don't save them.");
}

namespace {

// Asks where to save an untitled document; answers an empty URL when the user cancels.
void askForSaveLocation(Document& document, QWidget* window, std::function<void(const QUrl&)> done) {
    // Parented to the window, so the dialog is destroyed with it; answerOnce then gives the gone
    // answer, an empty URL.
    auto* dialog = new QFileDialog(window, QCoreApplication::translate("Document", "Save"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    const QString extension = Document::fileNameExtensionForType(document.fileType());
    if (!extension.isEmpty()) {
        dialog->setDefaultSuffix(extension);
        // For an extension "txt" the filter reads "*.txt", and the dialog appends ".txt" to a name
        // typed without a suffix.
        dialog->setNameFilter(QStringLiteral("*.%1").arg(extension));
    }
    dialog->selectFile(document.displayName());
    // Gone with its window unanswered: a cancel.
    ui::answerOnce(
        dialog,
        [dialog, done](int result) {
            // The dialog can still be read here because answerOnce calls finished while it exists.
            // A rejected dialog or an empty selection gives an empty URL, which the caller takes
            // as Cancel.
            const QString file = result == QDialog::Accepted ? dialog->selectedFiles().value(0) : QString();
            done(file.isEmpty() ? QUrl() : QUrl::fromLocalFile(file));
        },
        [done] { done({}); });
    dialog->open();
}

// The first window controller that has a window wins; other objects and controllers without a
// window are skipped. A null result makes the box application modal.
QWidget* windowOf(Document& document) {
    for (QObject* object : document.windowControllers())
        if (auto* controller = qobject_cast<WindowController*>(object); controller && controller->window())
            return controller->window();
    return nullptr;
}

// Built on first use. Reassigning it frees the previous presenter, which expires the weak pointer
// held by the earlier close question.
std::shared_ptr<DocumentClosePresenter>& installed() {
    static std::shared_ptr<DocumentClosePresenter> presenter;
    return presenter;
}

} // namespace

// An empty question falls back to askForSaveLocation.
MessageBoxClosePresenter::MessageBoxClosePresenter(SaveLocationQuestion saveLocation)
    : m_saveLocation(saveLocation ? std::move(saveLocation) : SaveLocationQuestion(askForSaveLocation)) {}

void MessageBoxClosePresenter::ask(Document& document, QWidget* window, Document::CloseReply reply) {
    auto* box = new QMessageBox(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setText(messageText(document.displayName()));
    box->setInformativeText(informativeText());
    QPushButton* save = box->addButton(QCoreApplication::translate("Document", "Save"), QMessageBox::AcceptRole);
    QPushButton* dontSave =
        box->addButton(QCoreApplication::translate("Document", "Don't Save"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QCoreApplication::translate("Document", "Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(save);
    box->setEscapeButton(cancel);
    // Without a window to attach to, the box blocks the whole application instead.
    box->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);

    // Guarded pointers, because the answer comes later, when the document or the window may
    // already be gone.
    QPointer<Document> target(&document);
    QPointer<QWidget> over(window);
    // A box destroyed unanswered (its window went away) answers Cancel, so no caller waits forever.
    auto answered = std::make_shared<bool>(false);
    // No context object, so this still runs while the box is being destroyed and can answer Cancel
    // then.
    QObject::connect(box, &QObject::destroyed, [answered, reply] {
        if (!*answered) reply(Document::CloseAnswer::Cancel, {});
    });
    // Copied so the finished handler needs nothing from this presenter, which may be replaced
    // before the user answers.
    const SaveLocationQuestion saveLocation = m_saveLocation;
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, save, dontSave, target, over, reply, answered, saveLocation](int) {
        *answered = true;
        QAbstractButton* clicked = box->clickedButton();
        if (clicked == dontSave) return reply(Document::CloseAnswer::DontSave, {});
        // Cancel, Escape, a box closed without a button (no clicked button) or a document gone
        // meanwhile all answer Cancel.
        if (clicked != save || !target) return reply(Document::CloseAnswer::Cancel, {});
        // A document that has a file saves in place, so the reply carries no URL.
        if (!target->fileURL().isEmpty()) return reply(Document::CloseAnswer::Save, {});
        saveLocation(*target, over, [reply](const QUrl& url) {
            reply(url.isEmpty() ? Document::CloseAnswer::Cancel : Document::CloseAnswer::Save, url);
        });
    });
    box->open();
}

void installDocumentCloseQuestion(std::unique_ptr<DocumentClosePresenter> presenter) {
    // Null installs the standard presenter with the plain save dialog.
    installed() = presenter ? std::shared_ptr<DocumentClosePresenter>(std::move(presenter))
                            : std::make_shared<MessageBoxClosePresenter>();
    std::weak_ptr<DocumentClosePresenter> weak = installed();
    Document::setCloseQuestion([weak](Document& document, Document::CloseReply reply) {
        // The lock fails once a later install has freed this presenter; the reply is then Cancel,
        // so no document waits forever.
        if (auto presenter = weak.lock())
            presenter->ask(document, windowOf(document), std::move(reply));
        else
            reply(Document::CloseAnswer::Cancel, {});
    });
}

} // namespace vorla
