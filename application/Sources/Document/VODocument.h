#pragma once
// VODocument: the application's document. One document holds one bracket of source photographs
// and everything done to it: it creates and owns, for its lifetime, the matcher and the renderer
// (the renderer sharing the matcher), the preset stack, an image-loading queue, a private
// notification centre with its notification queue, the accelerated pixel format with a parent
// engine context, and, when it has a window, the inspector, alignment-HUD and export-settings
// controllers (from the installed VOWindowSideFactory).
//
// A document is windowed (made by the document controller) or headless (batch jobs, tests,
// command-line programs): a headless document has no window side, shows no alerts and records no
// undo; every step that addresses a window, HUD, editor, image view or thumbnail strip does
// nothing for it.
//
// Observation: every observable key is a Qt property whose notify signal fires once for every
// change of its answer, derived keys included (they are recomputed after each change of what they
// depend on). The matcher's and renderer's own properties are observed through "matcher.<key>" and
// "renderer.<key>" key paths.
//
// Threads: a windowed document lives on the main thread. A headless document may be driven from a
// worker thread; the end of its import step runs on the main thread. The document lock
// (documentLock(), recursive) serialises the mode and selection setters, the ready list and the
// renderer's setters. Work scheduled for later (the develop preparation, the default frame, queued
// undo recordings) does nothing once prepareForDeallocation() has run.

#include "VODocumentAbstraction.h"
#include "VOWindowSideFactory.h"

#include "platform/core/Document.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/NotificationQueue.h"
#include "platform/graphics/Geometry.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

class QThread;
class VOImage;
class VOImageProxy;
class VOMatcher;
class VORenderer;
class VODocumentBase;

namespace vorla {
class CIContext;
class FileWrapper;
class DelayedCall;
class OpenGLPixelFormat;
class OperationQueue;
} // namespace vorla

class VODocument : public vorla::Document, public VODocumentAbstraction {
    Q_OBJECT
    // Editing mode and its flags.
    Q_PROPERTY(qint32 editingMode READ editingMode WRITE setEditingMode NOTIFY editingModeChanged)
    Q_PROPERTY(
        bool editingAlignment READ editingAlignment WRITE setEditingAlignment NOTIFY editingAlignmentChanged)
    Q_PROPERTY(
        bool editingCropFrame READ editingCropFrame WRITE setEditingCropFrame NOTIFY editingCropFrameChanged)
    Q_PROPERTY(bool editingGhosts READ editingGhosts WRITE setEditingGhosts NOTIFY editingGhostsChanged)
    Q_PROPERTY(bool isImageMode READ isImageMode WRITE setIsImageMode NOTIFY isImageModeChanged)
    Q_PROPERTY(bool isMatchMode READ isMatchMode WRITE setIsMatchMode NOTIFY isMatchModeChanged)
    Q_PROPERTY(bool isBlendMode READ isBlendMode WRITE setIsBlendMode NOTIFY isBlendModeChanged)
    Q_PROPERTY(qint32 currentTool READ currentTool WRITE setCurrentTool NOTIFY currentToolChanged)
    Q_PROPERTY(bool showsLoupe READ showsLoupe WRITE setShowsLoupe NOTIFY showsLoupeChanged)
    Q_PROPERTY(qint32 ghostEditingMode READ ghostEditingMode WRITE setGhostEditingMode NOTIFY
                   ghostEditingModeChanged)
    Q_PROPERTY(qint64 developMode READ developMode WRITE setDevelopMode NOTIFY developModeChanged)
    // Displayed view and selection.
    Q_PROPERTY(qint64 displayedView READ displayedView WRITE setDisplayedView NOTIFY displayedViewChanged)
    Q_PROPERTY(QString displayedViewName READ displayedViewName NOTIFY displayedViewNameChanged)
    Q_PROPERTY(QStringList displayedViewNames READ displayedViewNames NOTIFY displayedViewNamesChanged)
    Q_PROPERTY(QList<qint64> selectedImageIndexes READ selectedImageIndexList WRITE setSelectedImageIndexList
                   NOTIFY selectedImageIndexesChanged)
    Q_PROPERTY(QVariant selectedImage READ selectedImageValue NOTIFY selectedImageChanged)
    Q_PROPERTY(QString selectedImageLabel READ selectedImageLabel NOTIFY selectedImageLabelChanged)
    Q_PROPERTY(QList<QObject*> imageProxies READ imageProxyObjects NOTIFY imageProxiesChanged)
    Q_PROPERTY(QObject* selectedImageProxy READ selectedImageProxyObject NOTIFY selectedImageProxyChanged)
    // Object graph.
    Q_PROPERTY(QObject* matcher READ matcherObject NOTIFY matcherChanged)
    Q_PROPERTY(QObject* renderer READ rendererObject NOTIFY rendererChanged)
    Q_PROPERTY(QObject* documentBase READ documentBaseObject CONSTANT)
    Q_PROPERTY(QSizeF hiresRenderSize READ hiresRenderSizeValue NOTIFY hiresRenderSizeChanged)
    Q_PROPERTY(bool hasImages READ hasImages NOTIFY hasImagesChanged)
    Q_PROPERTY(bool hasMultipleImages READ hasMultipleImages NOTIFY hasMultipleImagesChanged)
    Q_PROPERTY(bool canRender READ canRender NOTIFY canRenderChanged)
    Q_PROPERTY(bool isAperturePlugin READ isAperturePlugin CONSTANT)
    // Import, progress, window state, export.
    Q_PROPERTY(bool isImporting READ isImporting WRITE setIsImporting NOTIFY isImportingChanged)
    Q_PROPERTY(bool shouldCancelImageImport READ shouldCancelImageImport WRITE setShouldCancelImageImport
                   NOTIFY shouldCancelImageImportChanged)
    Q_PROPERTY(bool processing READ processing WRITE setProcessing NOTIFY processingChanged)
    Q_PROPERTY(
        bool usesInteractiveAlignment READ usesInteractiveAlignment NOTIFY usesInteractiveAlignmentChanged)
    Q_PROPERTY(bool inspectorVisible READ isInspectorVisible WRITE setInspectorVisible NOTIFY
                   inspectorVisibleChanged)
    Q_PROPERTY(qint32 exportService READ exportService WRITE setExportService NOTIFY exportServiceChanged)
    Q_PROPERTY(bool exportsToWeb READ exportsToWeb NOTIFY exportsToWebChanged)
    Q_PROPERTY(
        bool exportUserCanChooseFormat READ exportUserCanChooseFormat NOTIFY exportUserCanChooseFormatChanged)
    Q_PROPERTY(QString exportLogo READ exportLogo NOTIFY exportServiceChanged)
    Q_PROPERTY(QString exportDestinationName READ exportDestinationName NOTIFY exportServiceChanged)
    Q_PROPERTY(bool canExport READ canExport CONSTANT)
    Q_PROPERTY(double exportSheetHeight READ exportSheetHeight WRITE setExportSheetHeight NOTIFY exportServiceChanged)
    Q_PROPERTY(bool exportMessageLengthOK READ exportMessageLengthOK NOTIFY exportPhotoCaptionChanged)
    Q_PROPERTY(QString exportPhotoCaption READ exportPhotoCaption WRITE setExportPhotoCaption NOTIFY
                   exportPhotoCaptionChanged)

public:
    // A windowed document (the document controller's way).
    explicit VODocument(QObject* parent = nullptr);
    // The designated initialiser: headless documents have no window side.
    explicit VODocument(bool headless, QObject* parent = nullptr);
    ~VODocument() override;

    // The document's type and package extension.
    static QString documentTypeName() { return QStringLiteral("com.fenwarde.vorla.document"); }
    static QString packageExtension() { return QStringLiteral("vorladoc"); }

    bool headless() const { return m_headless; }

    // ---- Teardown ----------------------------------------------------------------------------
    // Breaks the document's links before it is released: progress HUD, undo history, images and
    // renderer (its thread stops), editor, alignment HUD, inspector and export settings; drops the
    // queued undo recordings and every scheduled call. Later scheduled work does nothing.
    // Idempotent.
    void prepareForDeallocation();
    bool isTornDown() const { return m_tornDown; }

    // ---- The document interface ----------------------------------------------------------------
    vorla::NotificationCenter* notificationCenter() override { return &m_center; }
    vorla::NotificationQueue* notificationQueue() { return m_queue.get(); }
    // The owned undo manager; null for a headless document (it records no undo steps).
    vorla::UndoManager* undoManager() override;
    void registerCoalescedUndoOperation(vorla::UndoBlock operation, const QString& name,
                                        const void* sender) override;
    // Observer of every notification of the private centre: runs the "block" of the
    // "undoRecording..." ones with the undo manager.
    void processUndoRegistration(const vorla::Notification& notification);
    // A continuous edit (a slider held down and dragged) is one undo step however long it lasts:
    // between begin and end, coalesced recordings are held (the first of each name and sender,
    // which restores the value from before the edit) and registered together as one group when
    // the outermost end comes. Calls nest.
    void beginContinuousEdit();
    void endContinuousEdit();
    bool isInContinuousEdit() const { return m_continuousEditLevel > 0; }
    void markAsChanged() override;
    // Ignored in commanded mode. While the document holds photographs added since it was last
    // saved, the count never comes back to zero (unedited).
    void updateChangeCount(vorla::Document::ChangeKind change) override;
    // False in commanded mode.
    bool autosavesInPlace() const override;
    void didChange() override;

    std::shared_ptr<VOMatcher> matcher() const override { return m_matcher; }
    void setMatcher(std::shared_ptr<VOMatcher> matcher) override;
    std::shared_ptr<VORenderer> renderer() const override { return m_renderer; }
    void setRenderer(std::shared_ptr<VORenderer> renderer) override;
    VODocumentBase* documentBase() const override { return m_documentBase.get(); }
    vorla::OperationQueue* imageLoadingQueue() const { return m_imageLoadingQueue.get(); }

    bool hasImages() const override;
    bool hasMultipleImages() const override;
    vorla::Size hiresRenderSize() const override;
    vorla::Size loresRenderSize() const override;
    std::shared_ptr<vorla::OpenGLPixelFormat> hwPixelFormat() const override { return m_hwPixelFormat; }
    // The engine context made with the document; kept for its lifetime.
    std::shared_ptr<vorla::CIContext> parentHardwareContext() const override { return m_hwParentContext; }

    std::recursive_mutex& documentLock() override { return m_lock; }
    // The user setting "usesInteractiveAlignment" read through the shared defaults controller.
    bool usesInteractiveAlignment() const override;
    VOExportService exportService() const override { return m_exportService; }
    void setExportService(VOExportService service);
    bool exportsToWeb() const { return VOExportServiceExportsToWeb(m_exportService); }
    bool exportUserCanChooseFormat() const { return VOExportServiceUserCanChooseFormat(m_exportService); }

    // Tag: image index; state 1: valid.
    void changeValid(qint64 imageIndex, int state) override;
    // The matcher's exposures changed: exposure differences, then a new merge.
    void imageExposureDidChange(const vorla::Notification& notification);

    // ---- Window side (null when headless or without a factory) ---------------------------------
    VOEditorServices* previewEditor() const override { return m_window.editor.get(); }
    VOInspectorServices* inspectorViewController() const override { return m_inspector.get(); }
    VOAlignmentHUDServices* matchHUDController() const { return m_matchHUD.get(); }
    VOExportSettingsServices* exportSettingsSheetController() const { return m_exportSettings.get(); }
    VOWindowServices* mainWindow() const { return m_window.window.get(); }
    VOImageViewServices* imageView() const { return m_window.imageView.get(); }
    VOThumbnailStripServices* thumbView() const { return m_window.thumbnails.get(); }
    VOProgressHUDServices* progressHUDController() const { return m_window.progressHUD.get(); }
    // Alerts and panels; null for a headless document (its alerts are suppressed).
    VOAlertServices* alerts() const { return m_alerts.get(); }
    // Logs a failed save, revert or other file operation and tells the user (`key`: the alert's
    // text; `message`: the reason), when the document has a window.
    void alertFileFailure(const QString& key, const QString& message);
    // File ▸ Revert to Saved: asks whether to give up the changes since the document was last
    // saved ("Revert" / "Cancel", naming the document) and, on Revert, reverts to the saved
    // version (a failure is alerted). Without alerts (headless) it reverts at once.
    void revertDocumentToSaved(const void* sender = nullptr);
    VOPanelServices* panels() const { return m_panels.get(); }
    // The save panel for the document's package: named after the document, in the folder last
    // used for documents (or Pictures). Answers the chosen path, empty when cancelled or when the
    // document has no panels (headless).
    void runDocumentSavePanel(std::function<void(const QString& path)> completion);

    // Makes the window from the installed factory and sets it up (windowed documents only; once).
    void makeWindowControllers() override;
    // Sets up a window made elsewhere (the window controller's interface file has loaded).
    void windowControllerDidLoadNib(const VOWindowParts& parts);
    static vorla::Size minWindowSize() { return vorla::Size(832, 798); }
    // The frame fitted to the reference image's aspect ratio on the window's screen.
    vorla::Rect defaultWindowFrame() const;
    // The window's frame when it was set up: the frame of the empty document.
    vorla::Rect emptyWindowFrame() const { return m_emptyWindowFrame; }
    // Grows the window to the default frame, then sets the minimum size, zooms the editor to fit,
    // draws again and shows the inspector.
    void setDefaultFrame(const void* sender = nullptr);
    // setDefaultFrame 1.0 s from now (first images in an empty document); nothing after teardown.
    void scheduleDefaultFrame();
    // The last image went: mode 0 and the inspector hidden, the empty frame, no undo history.
    void didRemoveLastImage();

    bool isInspectorVisible() const;
    void setInspectorVisible(bool visible);
    // Show or hide the inspector: at once, or sliding in (going out is never animated).
    void toggleInspector(const void* sender = nullptr);
    void toggleInspectorAnimated(const void* sender = nullptr);
    void showInspector(const void* sender = nullptr);

    // Generic progress HUD.
    void startGenericProgressWithTitle(const QString& title) override;
    void startGenericProgressWithTitle(const QString& title, bool cancellable,
                                       std::function<void()> cancellationHandler);
    void stopGenericProgress(const void* sender = nullptr) override;
    bool processing() const { return m_processing; }
    void setProcessing(bool processing);

    // Window delegate: the window closes (ordered out, the document torn down); a resize of the
    // empty window is refused (the current size is answered).
    void windowWillClose();
    vorla::Size windowWillResize(const vorla::Size& proposed) const;
    // Outside commanded mode the platform's rule. In commanded mode the plug-in exit sheet
    // ("Save", "Don't Save", "Cancel") is shown and the answer is no: Save then exports to the host
    // (which ends the program), Don't Save orders the window out and ends the program, Cancel keeps
    // the window. A document without alerts stays open.
    void canClose(std::function<void(bool shouldClose)> completion) override;
    void pluginExitSheetDidEnd(int button);

    // ==== Package (VODocument+Package.cpp) =======================================================
    // The package: one copy of each source photograph named "<letter>.<source extension>",
    // "version" (a binary property list holding 3), "data" (a keyed archive of the matcher, its
    // images, the renderer, the preset stack's snapshots and the develop flag) and
    // "Contents/PkgInfo". Null with *error naming the photograph when a source has no path, cannot
    // be read, or two images would get one member name.
    std::shared_ptr<vorla::FileWrapper> fileWrapperOfType(const QString& type, QString* error = nullptr) override;
    // The platform's safe write, then, when the package becomes the document's file (save, save as,
    // autosave in place), the images' source paths point at their copies inside it.
    bool writeSafelyToURL(const QUrl& url, const QString& type, SaveOperation operation,
                          QString* error = nullptr) override;
    // Keeps the package path in temporaryLoadURL while the platform reads.
    bool readFromURL(const QUrl& url, const QString& type, QString* error = nullptr) override;
    // Restores the document from a package of version 1 to 3. The package is outside input: any
    // value of the wrong type, a member name that is not a plain file of the package, unequal
    // counts or a version that is not 1 to 3 refuse it with *error and leave the document as it
    // was. Versions 2 and 3 answer before the pixels are read: they load in the background, and
    // documentImagesDidLoad() is emitted on the document's thread when they have.
    bool readFromFileWrapper(const vorla::FileWrapper& wrapper, const QString& type,
                             QString* error = nullptr) override;
    // The member name of an image: its channel letter, a full stop and its source extension.
    static QString packageMemberName(const VOImage& image);
    // ==== end of package ========================================================================

    // ==== Render and export (VODocument+Export.cpp) ==============================================
    // What the export settings show for the current service.
    QString exportLogo() const;            // the image name ("app_mail48"), empty for none
    QString exportDestinationName() const; // "File", "Mail", the host's name for 127, ...
    bool canExport() const { return true; }
    double exportSheetHeight() const { return VOExportServiceExportsToWeb(m_exportService) ? 202.0 : 170.0; }
    void setExportSheetHeight(double) {}
    // The caption fits a short-message service: fewer than 105 UTF-16 units for 130, always otherwise.
    bool exportMessageLengthOK() const;
    // The sharing service's name for 128 to 130; any other service raises an internal-inconsistency
    // exception.
    QString sharingServiceName() const;

    // The export actions: each sets its service, then asks for the settings (a file: a save panel).
    void exportToFile(const void* sender = nullptr);
    void exportToAperture(const void* sender = nullptr);
    void exportToLightroom(const void* sender = nullptr);
    void exportToiPhoto(const void* sender = nullptr);
    void exportToMail(const void* sender = nullptr);
    void exportToHostApplication(const void* sender = nullptr);
    void exportToFacebook(const void* sender = nullptr);
    void exportToFlickr(const void* sender = nullptr);
    void exportToTwitter(const void* sender = nullptr);
    // The settings sheet (web services: JPEG and no caption first); code 1 goes on to the render.
    void showExportSheet(const void* sender = nullptr);
    void continueExport(const void* sender = nullptr);
    void cancelExport(const void* sender = nullptr);
    // Renders on a thread of its own while this thread runs an event loop with the progress shown,
    // then delivers the file unless the render was cancelled or failed (a failure is alerted).
    // Answers whether a file was written and its delivery started without a known failure (a
    // failed delivery is alerted; a mail's outcome comes later through mailDeliveryEnded).
    bool beginBlockingRendering(const void* sender = nullptr);
    // The render itself; answers the renderer's result. Batch jobs call it synchronously.
    bool renderThreaded(const void* object = nullptr);
    void cancelGenericProgress(const void* sender = nullptr);
    void terminateRendering(const void* sender = nullptr) {}
    // The held image save panel allows only the extension of the renderer's output type; run when
    // the output type changes.
    void updateImageSavePanel();
    // A fresh private folder (mode 0700 parent, made exclusively) holding "<outputName>.<ext>".
    void updateTemporaryRendererOutputPath();
    // A new message with the file attached, through xdg-email (an argument list, no shell).
    // Answers whether xdg-email started; its exit status, known later, ends the delivery through
    // mailDeliveryEnded (a failure is alerted).
    bool sendMailWithAttachedFile(const QString& path);
    // Removes an export that no program took, with the folder updateTemporaryRendererOutputPath
    // made for it; a file anywhere else is left alone. Answers whether both went.
    static bool discardTemporaryExport(const QString& path);
    // Logs and alerts a render that wrote no file at the path.
    void alertRenderFailed(const QString& path);
    // Logs and alerts a written file that did not reach its destination.
    void reportDeliveryFailure(const QString& path, const QString& reason);
    // Runs renderThreaded() on a thread of its own while this thread's event loop keeps the window
    // drawn and the cancel button working; returns once the thread has ended.
    void renderWhileRunningEventLoop();
    // Hands the rendered file at the path to the export service; false when the delivery failed
    // (alerted). A mail's outcome comes later, through mailDeliveryEnded.
    bool deliverRenderedFile(const QString& path);
    // Opens the file with the external editor: a desktop file is launched through the desktop's
    // application registry, an executable started with the file as its one argument.
    static bool openFileWithExternalEditor(const QString& path, const QString& editor);
    // The renderer's output file while it is there: the file an export wrote (a mail that no
    // program took goes with its file, and a cancelled or failed render writes none); empty
    // otherwise.
    QString outputToCopy() const;
    bool hasOutputToCopy() const { return !outputToCopy().isEmpty(); }
    // Copies that output into the Desktop folder under its name, replacing an old copy atomically.
    // Nothing to copy answers false; a copy that fails is alerted with the path and the system's
    // reason, as a failed export is.
    bool saveOutputToDesktop(const void* sender = nullptr);
    void alertOutputFileExists(const void* sender = nullptr);
    void alertOutputIsDir(const void* sender = nullptr);
    // The alerts' end: "alert_overwrite" renders, anything else shows the sheet again.
    void alertOutputFileExistsDidEnd(bool isDirectoryAlert, int button);
    // How the application ends after a commanded export (status 0); tests record it. Default:
    // QCoreApplication::exit.
    static void setTerminationHandler(std::function<void(int status)> handler);
    // Ends the application with the status through that handler.
    static void requestTermination(int status);
    // ==== end of render and export ==============================================================

    // ---- Export and package state (plain values) -------------------------------------------------
    QString exportPhotoCaption() const { return m_exportPhotoCaption; }
    void setExportPhotoCaption(const QString& caption);
    QString hostApplicationName() const { return m_hostApplicationName; }
    void setHostApplicationName(const QString& name) { m_hostApplicationName = name; }
    QString temporaryLoadURL() const { return m_temporaryLoadURL; }
    void setTemporaryLoadURL(const QString& path) { m_temporaryLoadURL = path; }
    QString genericProgressTitle() const { return m_genericProgressTitle; }
    void setGenericProgressTitle(const QString& title) { m_genericProgressTitle = title; }
    bool genericProgressCanCancel() const { return m_genericProgressCanCancel; }
    void setGenericProgressCanCancel(bool can) { m_genericProgressCanCancel = can; }

    // ---- Editing modes -------------------------------------------------------------------------
    VOEditingMode editingMode() const override { return m_editingMode; }
    void setEditingMode(VOEditingMode mode) override;
    bool editingCropFrame() const { return m_editingMode == VOEditingModeCropFrame; }
    void setEditingCropFrame(bool editing);
    bool editingGhosts() const { return m_editingMode == VOEditingModeGhosts; }
    void setEditingGhosts(bool editing);
    bool isImageMode() const { return m_editingMode == VOEditingModeImage; }
    void setIsImageMode(bool on);
    bool isMatchMode() const { return m_editingMode == VOEditingModeAlignment; }
    void setIsMatchMode(bool on);
    bool isBlendMode() const { return m_editingMode == VOEditingModeDevelop; }
    void setIsBlendMode(bool on);
    // Binding validators: the proposed value becomes true (a control can select the mode, never
    // clear it). Always accept.
    static bool validateIsImageMode(QVariant* value, QString* error = nullptr);
    static bool validateIsBlendMode(QVariant* value, QString* error = nullptr);
    qint32 currentTool() const { return m_currentTool; }
    void setCurrentTool(qint32 tool);
    void toggleLoupe(const void* sender = nullptr);
    qint32 ghostEditingMode() const { return m_ghostEditingMode; }
    void setGhostEditingMode(qint32 mode);
    qint64 developMode() const { return m_developMode; }
    void setDevelopMode(qint64 mode);

    void showOrHideMatchingPanel(const void* sender = nullptr);
    void showMatchingHUD(const void* sender = nullptr);
    void prepareMatchingView();
    void updateThumbs();
    // The picture of a photograph whose file could not be read: a dark red card of size crossed out
    // and marked "unreadable".
    static QImage unreadableCard(const QSize& size);
    // The card at the size of the strip's thumbnails (made once).
    static QImage unreadableThumbnail();
    void setPreviewNeedsDisplay();

    // ---- Displayed view and selection ------------------------------------------------------------
    // The stored value, clamped to the image count (the count means the merged preview).
    qint64 displayedView() const override;
    // Stores the value unclamped.
    void setDisplayedView(qint64 view) override;
    QStringList displayedViewNames() const;
    QString displayedViewName() const;
    void navigateDisplayedView(int tag) override;
    void nextDisplayedView(const void* sender = nullptr) override;
    void previousDisplayedView(const void* sender = nullptr) override;

    std::set<qint64> selectedImageIndexes() const override;
    void setSelectedImageIndexes(const std::set<qint64>& indexes) override;
    void clearImageSelection(const void* sender = nullptr) override;
    std::shared_ptr<VOImage> selectedImage() const override;
    // "2 / 5"; empty without a selection.
    QString selectedImageLabel() const;
    // One proxy per source image, in the matcher's order, and the selected image's.
    const std::vector<VOImageProxy*>& imageProxies() const { return m_proxies; }
    VOImageProxy* selectedImageProxy() const;

    // Thumbnail strip delegate.
    void thumbViewDidSelectThumbAtIndex(qint64 index);
    void thumbViewDidDeselectThumb();
    void selectNextPoint(const void* sender = nullptr) override;
    void selectPreviousPoint(const void* sender = nullptr) override;

    // ---- Import state ------------------------------------------------------------------------
    bool isImporting() const override { return m_isImporting; }
    void setIsImporting(bool importing) override;
    bool shouldCancelImageImport() const override { return m_shouldCancelImageImport.load(); }
    void setShouldCancelImageImport(bool cancel) override;
    bool isLoadingDocumentImages() const { return m_isLoadingDocumentImages; }
    // The photographs of the opened package that could not be read ("B.JPG: <reason>"), in the
    // bracket's order; they keep their slots and settings without pixels. Empty when all loaded.
    QStringList unreadableDocumentImages() const { return m_unreadableDocumentImages; }
    void setIsLoadingDocumentImages(bool loading) { m_isLoadingDocumentImages = loading; }
    bool loadedFromFile() const { return m_loadedFromFile; }
    void setLoadedFromFile(bool loaded) { m_loadedFromFile = loaded; }

    // ==== Image import (VODocument+Import.cpp) ==================================================
    // Every import ends here: the files in natural order, one loading operation per file on the
    // image-loading queue, then processReadyImages on the main thread.
    void addImagesWithPaths(const QStringList& paths);
    // With waitTillReady, returns after the step has been processed; on the main thread that
    // raises an invalid-argument exception (the step needs the main thread).
    void addImagesWithPaths(const QStringList& paths, bool waitTillReady);
    // For programs whose main thread drives a document: one import step started here, with this
    // thread's event loop run until the step has ended (the hand-overs and the step's end need it).
    void addImagesWithPathsRunningEventLoop(const QStringList& paths);
    // The lines a headless document's import steps recorded since the last call, and clears them:
    // one per file left out (first those that could not be read, "<path>: cannot be read
    // (<reason>)", then those the step refused, "<path>: size or orientation differs from the first
    // image" and "<path>: more than seven images, left out", each in the order of the step's paths),
    // and the matcher's line when estimates replaced the files' exposure data. Programs without
    // windows print them; a document with a window records none (it shows the alerts instead).
    QStringList takeImportMessages();
    // Appends an image already decoded to the ready list.
    void addReadyImage(std::shared_ptr<VOImage> image) override;
    // Records a line for takeImportMessages (headless documents only).
    void addImportMessage(const QString& message);
    // Chooses the files of the ready list that join the bracket from their headers (the document's
    // first image, or the first file chosen, gives the size and orientation; at most seven images
    // in all). While a chosen file is still to be decoded, it starts those decodes and this runs
    // again once they have ended (a file whose decode fails gives its place to the next); then it
    // ends the step.
    void processReadyImages(const void* sender = nullptr) override;
    void showImageImportSheet(const void* sender = nullptr) override;
    void closeImageImportSheet(const void* sender = nullptr) override;
    // The open panel (as a sheet); the chosen files go to addImagesWithPaths.
    void importPhotos(const void* sender = nullptr);
    // Automatic alignment; true when it succeeded.
    bool tryToMatchImages(const void* sender = nullptr);
    void match(const void* sender = nullptr);
    void findBestCropFrame(const void* sender = nullptr);
    // Forwards to the preset stack's export of the aligned images.
    void exportWarpedImages(const void* sender = nullptr);
    // The file extensions the application imports (lower case).
    static QStringList importableImageExtensions();

protected:
    // Reads one file of an import step, on a loading-queue worker: null when it does not load, with
    // *error set to the reason (the decoder's own message when the pixels did not decode).
    // May throw (a decoder that refuses the file); the step then skips the file.
    virtual std::shared_ptr<VOImage>
    loadImportedImage(const QString& path, QThread* loadingThread,
                      std::function<std::shared_ptr<vorla::CIContext>()> context, QString* error);

public:
    // A file of the ready list and what a step's end does (defined in VODocument+Import.cpp).
    struct ImportCandidate;
    struct ImportOutcome;

private:
    // Reads a file's header on a loading-queue worker.
    static std::shared_ptr<ImportCandidate> readImportCandidate(const QString& path);
    // One pass of the step's end; true when the step has ended, false when it waits for decodes
    // (started here; unless the caller waits for the queue, a later pass is queued after them).
    bool processImportStep(bool callerWaits);
    void startImportDecodes(const std::vector<std::shared_ptr<ImportCandidate>>& chosen, bool callerWaits);
    void takeDecodedImage(ImportCandidate& candidate, std::shared_ptr<VOImage> image, const QString& error);
    // Decodes the files a final choice refuses (another size, too many) at a reduced size, only to
    // learn whether they are readable: an unreadable one is then named as such, with its reason.
    void startImportChecks(const std::vector<std::shared_ptr<ImportCandidate>>& refused, bool callerWaits);
    // Applies the outcome with the document lock let go: the images, the selection, the end of
    // isImporting, the alerts, then afterImportingImages.
    void endImportStep(ImportOutcome outcome);
    // Exposure estimates, alignment, output name, the announcement and the first frame.
    void afterImportingImages(bool added, qint64 countBefore);
    // ==== end of image import ===================================================================

signals:
    // A mail export's end: whether the mail client accepted the message (xdg-email ended with 0).
    void mailDeliveryEnded(bool accepted);
    // An export wrote its file, or the file written went (outputToCopy).
    void outputToCopyChanged();
    void editingModeChanged();
    void editingAlignmentChanged();
    void editingCropFrameChanged();
    void editingGhostsChanged();
    void isImageModeChanged();
    void isMatchModeChanged();
    void isBlendModeChanged();
    void currentToolChanged();
    void showsLoupeChanged();
    void ghostEditingModeChanged();
    void developModeChanged();
    void displayedViewChanged();
    void displayedViewNameChanged();
    void displayedViewNamesChanged();
    void selectedImageIndexesChanged();
    void selectedImageChanged();
    void selectedImageLabelChanged();
    void imageProxiesChanged();
    void selectedImageProxyChanged();
    void matcherChanged();
    void rendererChanged();
    void hiresRenderSizeChanged();
    void hasImagesChanged();
    void hasMultipleImagesChanged();
    void canRenderChanged();
    void isImportingChanged();
    void shouldCancelImageImportChanged();
    void processingChanged();
    void usesInteractiveAlignmentChanged();
    void inspectorVisibleChanged();
    void exportServiceChanged();
    void exportsToWebChanged();
    void exportUserCanChooseFormatChanged();
    void exportPhotoCaptionChanged();
    // The background re-load of an opened package has ended.
    void documentImagesDidLoad();

private:
    void slideInspector(VOInspectorSlide slide);
    // Tells the user which photographs of the opened package could not be read.
    void reportUnreadableDocumentImages(const QStringList& unreadable);
    // Before a package's state replaces the document's: back to the mode a newly opened document
    // starts in (prepare).
    void leaveModeForPackage();
    // The opened package's matcher and renderer take the document's place (the replaced renderer is
    // let go); a background re-load still running is forgotten.
    void adoptPackageModel(std::shared_ptr<VOMatcher> matcher, std::shared_ptr<VORenderer> renderer);
    // Reads the package's photographs into their images on the shared queue; the document takes them
    // (finishLoadingPackageImages) unless it was torn down or loaded again meanwhile.
    void loadPackageImagesInBackground(std::vector<std::shared_ptr<VOImage>> images, QStringList memberPaths,
                                       bool inDevelopMode);
    void finishLoadingPackageImages(const std::vector<std::shared_ptr<VOImage>>& images,
                                    const QStringList& unreadable, bool inDevelopMode);
    void initialise();
    void connectMatcher();
    void connectRenderer();
    // The reaction to a change of the matcher's image list.
    void matcherImagesDidChange();
    void rebuildImageProxies();
    // Emits the notify signal of every derived key whose answer changed since the last call.
    void announceChanges();
    struct Snapshot;
    Snapshot snapshot() const;
    void prepareDevelopBaseImage();
    // In develop the picture, the histograms and the preset thumbnails stand on the renderer's base
    // preparation. A change that makes the merge or the base layer due while the mode stays (Undo or
    // Redo of a photograph's setting, of the alignment or of the ghost settings) starts one, as
    // entering the mode does: the renderer's merge flag is followed (followRendererBase, made with
    // the renderer's connections), and the check runs once on the next pass of the event loop for a
    // burst of changes, or when the preparation running meanwhile has ended.
    void followRendererBase();
    void scheduleDevelopBaseImageCheck();
    void prepareDevelopBaseImageIfNeeded();
    // Runs f after the delay on the current clock unless the document is torn down by then.
    void afterDelay(int milliseconds, std::function<void()> f);

    QList<qint64> selectedImageIndexList() const;
    void setSelectedImageIndexList(const QList<qint64>& indexes);
    QVariant selectedImageValue() const;
    QList<QObject*> imageProxyObjects() const;
    QObject* selectedImageProxyObject() const;
    QObject* matcherObject() const;
    QObject* rendererObject() const;
    QObject* documentBaseObject() const;
    QSizeF hiresRenderSizeValue() const;
    // Sets the service and shows the export settings.
    void exportWithSettingsSheet(VOExportService service, const void* sender);

    bool m_headless = false;
    bool m_tornDown = false;
    std::recursive_mutex m_lock;
    vorla::NotificationCenter m_center;
    std::unique_ptr<vorla::NotificationQueue> m_queue;
    int m_continuousEditLevel = 0;
    struct HeldUndoRecording {
        QString name;
        const void* sender;
        vorla::UndoBlock operation;
    };
    std::vector<HeldUndoRecording> m_heldUndoRecordings;
    std::vector<vorla::ObserverToken> m_observers;
    std::unique_ptr<VODocumentBase> m_documentBase;
    std::shared_ptr<VOMatcher> m_matcher;
    std::shared_ptr<VORenderer> m_renderer;
    std::vector<QMetaObject::Connection> m_matcherConnections;
    std::vector<QMetaObject::Connection> m_rendererConnections;
    std::unique_ptr<vorla::OperationQueue> m_imageLoadingQueue;
    std::shared_ptr<vorla::OpenGLPixelFormat> m_hwPixelFormat;
    std::shared_ptr<vorla::CIContext> m_hwParentContext;
    std::vector<std::shared_ptr<vorla::DelayedCall>> m_scheduled;

    std::shared_ptr<VOInspectorServices> m_inspector;
    std::shared_ptr<VOAlignmentHUDServices> m_matchHUD;
    std::shared_ptr<VOExportSettingsServices> m_exportSettings;
    std::shared_ptr<VOAlertServices> m_alerts;
    std::shared_ptr<VOPanelServices> m_panels;
    VOWindowParts m_window;
    bool m_windowLoaded = false;
    vorla::Rect m_emptyWindowFrame;

    std::vector<VOImageProxy*> m_proxies; // children of the document

    VOEditingMode m_editingMode = VOEditingModeImage;
    qint32 m_currentTool = 0;
    qint64 m_displayedView = 0;
    std::set<qint64> m_selectedImageIndexes;
    qint32 m_ghostEditingMode = 0;
    qint64 m_developMode = 0;
    bool m_isImporting = false;
    std::atomic<bool> m_shouldCancelImageImport{false};
    bool m_isLoadingDocumentImages = false;
    QStringList m_unreadableDocumentImages;
    bool m_loadedFromFile = false;
    // Photographs were added since the document was last saved, reverted or read (cleared with the
    // change count): the import is no undo step, so the document stays edited (updateChangeCount).
    bool m_holdsUnsavedPhotographs = false;
    quint64 m_loadGeneration = 0; // the background re-load that may still end
    bool m_developBaseImageCheckScheduled = false;
    int m_developBaseImagePreparations = 0; // started by the develop mode and not yet completed

    bool m_processing = false;
    VOExportService m_exportService = VOExportServiceFile;
    std::function<void()> m_progressCancellationHandler;
    QString m_exportPhotoCaption;
    std::function<void(int code)> m_exportSheetEnd;
    std::atomic<bool> m_renderSucceeded{false};
    std::atomic<bool> m_renderCancelled{false};
    QString m_hostApplicationName;
    QString m_temporaryLoadURL;
    QString m_genericProgressTitle;
    bool m_genericProgressCanCancel = false;

    // Import state (VODocument+Import.cpp): the ready list, one entry per file whose header was
    // read, in the order of the steps' paths; changed on the main thread under m_lock.
    std::vector<std::shared_ptr<ImportCandidate>> m_importCandidates;
    QStringList m_importMessages; // under m_lock

    struct Snapshot {
        QString displayedViewName;
        QStringList displayedViewNames;
        qint64 displayedView = 0;
        QString selectedImageLabel;
        const VOImage* selectedImage = nullptr;
        const VOImageProxy* selectedImageProxy = nullptr;
        QSizeF hiresRenderSize;
        bool hasImages = false;
        bool hasMultipleImages = false;
        bool usesInteractiveAlignment = false;
        bool inspectorVisible = false;
    };
    std::unique_ptr<Snapshot> m_announced;
};

// One continuous edit of a document for the life of the scope (a preset applied, a drag): the
// changes made meanwhile become one undo step. Ends also when the scope is left by an exception;
// a document gone meanwhile is skipped.
class VOContinuousEditScope {
public:
    explicit VOContinuousEditScope(VODocument* document) : m_document(document) {
        if (m_document) m_document->beginContinuousEdit();
    }
    ~VOContinuousEditScope() {
        if (m_document) m_document->endContinuousEdit();
    }
    VOContinuousEditScope(const VOContinuousEditScope&) = delete;
    VOContinuousEditScope& operator=(const VOContinuousEditScope&) = delete;

private:
    QPointer<VODocument> m_document;
};

// The default frame of a document window on a screen whose visible frame is `visible`: 0.9 of the
// screen's shorter side, fitted to the aspect ratio of the reference image (none: 1.333), at least
// the minimum window size, yet never larger than the visible frame (a small screen cuts the
// minimum); at the top left moved by the window's cascade offset (x right, y down; an offset
// that would take the frame off the screen wraps back), or centred near the top in commanded mode.
vorla::Rect VODefaultWindowFrame(const vorla::Rect& visible, std::optional<double> aspectRatio,
                                 bool commanded, const vorla::Point& cascadeOffset = vorla::Point(0, 0));
