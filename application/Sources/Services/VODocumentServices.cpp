#include "VODocumentAbstraction.h"
#include "VOEditorServices.h"

const QString VODocumentDidImportImages = QStringLiteral("VODocumentDidImportImages");
const QString VODocumentAddedImageCountKey = QStringLiteral("addedImageCount");
const QString VODisplayedImageDidChange = QStringLiteral("VODisplayedImageDidChange");
const QString VODocumentDidLoad = QStringLiteral("VODocumentDidLoad");
const QString VOPointMovingNotification = QStringLiteral("VOPointMovingNotification");

void VODocumentAbstraction::recordEdit(const QString& name, const void* sender, vorla::UndoBlock undoOperation) {
    if (undoOperation) {
        registerCoalescedUndoOperation(std::move(undoOperation), name, sender);
        return;
    }
    // A plain change made by Undo or Redo is part of the step they run, which counts it; one made
    // while the document records no steps (the work of an import) is the import's to count.
    if (vorla::UndoManager* undo = undoManager();
        undo && (undo->isUndoing() || undo->isRedoing() || !undo->isUndoRegistrationEnabled()))
        return;
    markAsChanged();
}
