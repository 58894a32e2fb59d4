#pragma once
// What the HDR pipeline needs of the document that owns it: its private notification centre,
// its undo manager (direct and coalesced registrations), change tracking, the editing mode,
// render sizes, the editor view's message services and the document's re-entrant lock.
//
// The document owns one matcher and one renderer; the pipeline's back pointers to the document
// are plain pointers that the document clears (setDocument(nullptr)) before it goes away.
#include "platform/core/NotificationCenter.h"
#include "platform/core/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include <QString>
#include <memory>
#include <mutex>

class VOMatcher;
class VOEditorServices;

// The document's editing modes.
using VOEditingMode = qint32;
enum : VOEditingMode {
    VOEditingModeImage = 0,
    VOEditingModeAlignment = 1,
    VOEditingModeDevelop = 2,
    VOEditingModeCropFrame = 3,
    VOEditingModeGhosts = 4,
};

// Posted on the document's centre, with the document as object, at the end of every import step.
extern const QString VODocumentDidImportImages;
// Posted on the document's centre by didChange(), with the document as object.
extern const QString VODisplayedImageDidChange;

class VODocumentAbstraction {
public:
    virtual ~VODocumentAbstraction() = default;

    // The document's private centre, never the process-wide one.
    virtual vorla::NotificationCenter* notificationCenter() = 0;
    // Null when the document keeps no undo.
    virtual vorla::UndoManager* undoManager() = 0;

    // Records a burst of changes of one operation by one sender as one undo step: queued when
    // idle and coalesced by name and sender (the first recording of a burst is kept); called at
    // once while the undo manager is undoing or redoing.
    virtual void registerCoalescedUndoOperation(vorla::UndoBlock operation, const QString& name,
                                                const void* sender) = 0;
    // One change in the change count; ignored in commanded mode.
    virtual void markAsChanged() = 0;
    // The editor needs display; posts VODisplayedImageDidChange.
    virtual void didChange() = 0;

    virtual VOEditingMode editingMode() const = 0;
    virtual void setEditingMode(VOEditingMode mode) = 0;

    virtual std::shared_ptr<VOMatcher> matcher() const = 0;
    // The matcher holds at least one image.
    virtual bool hasImages() const = 0;
    // Oriented full-size size of the matcher's first image; 0 x 0 (with a log line) without one.
    virtual vorla::Size hiresRenderSize() const = 0;
    // Preview size of the matcher's first image.
    virtual vorla::Size loresRenderSize() const = 0;
    virtual void clearImageSelection(const void* sender) = 0;
    // The editor view's message services; null when the document has no window.
    virtual VOEditorServices* previewEditor() const = 0;
    // The registered user default "usesInteractiveAlignment" (NO by default).
    virtual bool usesInteractiveAlignment() const = 0;

    // The lock on the document object. Re-entrant.
    virtual std::recursive_mutex& documentLock() = 0;
};
