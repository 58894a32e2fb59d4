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
#include <set>

class VOMatcher;
class VORenderer;
class VOImage;
class VOEditorServices;
class VOInspectorServices;
class VODocumentBase;
namespace vorla {
class CIContext;
class OpenGLPixelFormat;
} // namespace vorla

// The document's editing modes.
using VOEditingMode = qint32;
enum : VOEditingMode {
    VOEditingModeImage = 0,
    VOEditingModeAlignment = 1,
    VOEditingModeDevelop = 2,
    VOEditingModeCropFrame = 3,
    VOEditingModeGhosts = 4,
};

// Where an export goes. Codes above 127 are web services; below 127 the user chooses the format;
// 127 (the host application's output file) is neither.
using VOExportService = qint32;
enum : VOExportService {
    VOExportServiceFile = 0,
    VOExportServiceAperture = 1,
    VOExportServiceLightroom = 2,
    VOExportServiceIPhoto = 3,
    VOExportServiceMail = 4,
    VOExportServiceHostApplication = 127,
    VOExportServiceFacebook = 128,
    VOExportServiceFlickr = 129,
    VOExportServiceTwitter = 130,
};
inline bool VOExportServiceExportsToWeb(VOExportService service) {
    return service > 127;
}
inline bool VOExportServiceUserCanChooseFormat(VOExportService service) {
    return service < 127;
}

// Posted on the document's centre, with the document as object, at the end of every import step;
// userInfo VODocumentAddedImageCountKey: how many photographs the step added.
extern const QString VODocumentDidImportImages;
extern const QString VODocumentAddedImageCountKey;
// Posted on the document's centre by didChange(), with the document as object.
extern const QString VODisplayedImageDidChange;
// Posted on the document's centre when the window of a document read from disk has loaded.
extern const QString VODocumentDidLoad;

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
    // Every change the user makes to what the document's package stores goes through here, so that
    // it is an edit (the title's mark, the question on closing, autosave): with an undo operation, one
    // undo step recorded as registerCoalescedUndoOperation records it (the step counts the change,
    // Undo and Redo count it back); without one, a plain change of the change count. A change made
    // by Undo or Redo is counted by their step, not again, and one made while undo registration is
    // off (an import's own settings) is not counted here; a document that keeps no undo (headless)
    // counts only plain changes. Values set while an archive is read reach no document and record
    // nothing.
    void recordEdit(const QString& name, const void* sender, vorla::UndoBlock undoOperation = {});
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

    // The rest of the document's interface, used by the document's own views and panels. The
    // defaults below are what a document without windows answers; the application's document
    // overrides them. The document keeps an accelerated pixel format and a parent engine context,
    // both made when it is initialised and kept for its lifetime; no view draws with them (views
    // draw through the image engine's own contexts).
    virtual std::shared_ptr<VORenderer> renderer() const { return nullptr; }
    virtual void setMatcher(std::shared_ptr<VOMatcher>) {}
    virtual void setRenderer(std::shared_ptr<VORenderer>) {}
    virtual std::shared_ptr<vorla::OpenGLPixelFormat> hwPixelFormat() const { return nullptr; }
    virtual std::shared_ptr<vorla::CIContext> parentHardwareContext() const { return nullptr; }
    // The preset stack; null for documents that have none.
    virtual VODocumentBase* documentBase() const { return nullptr; }
    // The inspector panel's controller; null without a window.
    virtual VOInspectorServices* inspectorViewController() const { return nullptr; }
    // True exactly in the alignment mode. Setting a value that differs from it selects the
    // alignment mode (true) or the image mode (false); the same value changes nothing, so false
    // outside the alignment mode leaves the mode alone.
    virtual bool editingAlignment() const { return editingMode() == VOEditingModeAlignment; }
    virtual void setEditingAlignment(bool editing) {
        if (editing != editingAlignment()) setEditingMode(editing ? VOEditingModeAlignment : VOEditingModeImage);
    }
    // Index of the displayed source image; the image count means the merged preview.
    virtual qint64 displayedView() const { return 0; }
    virtual void setDisplayedView(qint64) {}
    virtual std::set<qint64> selectedImageIndexes() const { return {}; }
    virtual void setSelectedImageIndexes(const std::set<qint64>&) {}
    virtual std::shared_ptr<VOImage> selectedImage() const { return nullptr; }
    virtual bool isImporting() const { return false; }
    virtual void setIsImporting(bool) {}
    virtual bool shouldCancelImageImport() const { return false; }
    virtual void setShouldCancelImageImport(bool) {}
    // Always false; setting it changes nothing.
    bool showsLoupe() const { return false; }
    void setShowsLoupe(bool) {}
    virtual bool hasMultipleImages() const { return false; }
    bool isAperturePlugin() const { return false; }
    bool canRender() const { return hasImages(); }
    virtual VOExportService exportService() const { return VOExportServiceFile; }

    // Sets the validity of one image's position of the selected point (tag: image index, state 1: valid).
    virtual void changeValid(qint64 /*imageIndex*/, int /*state*/) {}
    virtual void addReadyImage(std::shared_ptr<VOImage>) {}
    virtual void processReadyImages(const void* /*sender*/) {}
    virtual void showImageImportSheet(const void* /*sender*/) {}
    virtual void closeImageImportSheet(const void* /*sender*/) {}
    virtual void selectNextPoint(const void* /*sender*/) {}
    virtual void selectPreviousPoint(const void* /*sender*/) {}
    void setPreviewPositionFromSelectedPoint(const void* /*sender*/) {}
    // Tag 2: next image, tag 0: previous image.
    virtual void navigateDisplayedView(int /*tag*/) {}
    virtual void nextDisplayedView(const void* /*sender*/) {}
    virtual void previousDisplayedView(const void* /*sender*/) {}
    virtual void startGenericProgressWithTitle(const QString& /*title*/) {}
    virtual void stopGenericProgress(const void* /*sender*/) {}
};
