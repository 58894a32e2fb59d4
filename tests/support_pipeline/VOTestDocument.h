/*
 * Declares the recording editor and the pipeline test document. VOTestEditor turns each editor
 * call into a log line, except messages, which go to calls, and setNeedsDisplay, which is only
 * counted. VOTestDocument owns a notification centre and a queue on it, an undo manager, the
 * editor and the shared matcher. Its test controls switch off the undo manager or editor, fix
 * render sizes, enable commanded mode or install a mode handler. Its accessors expose the counters
 * and logs that the pipeline's calls leave behind.
 */
#pragma once
// A document for pipeline tests: the document services exactly as the pipeline expects them,
// with what a test wants to inspect (change count, editing-mode log, editor messages).
#include "VODocumentAbstraction.h"
#include "VOEditorServices.h"
#include "platform/core/NotificationQueue.h"
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

// Records what the renderer and the document ask of the editor view.
class VOTestEditor : public VOEditorServices {
public:
    void showMessages(const QStringList& messages, double duration) override;
    void hideMessage() override;
    // Only counted, so redraw requests do not crowd the call log.
    void setNeedsDisplay() override { ++needsDisplayCount; }
    void setHidden(bool hidden) override { record(hidden ? "setHidden:YES" : "setHidden:NO"); }
    void removeWelcomeLayer() override { record("removeWelcomeLayer"); }
    void startAnimation() override { record("startAnimation"); }
    void stopAnimation() override { record("stopAnimation"); }
    void terminateOpenGL() override { record("terminateOpenGL"); }
    void detachDocument() override { record("detachDocument"); }
    void setTool(VOEditorTool tool) override { record(QStringLiteral("setTool:%1").arg(int(tool))); }
    void selectNextPoint() override { record("selectNextPoint"); }
    void selectPreviousPoint() override { record("selectPreviousPoint"); }
    void zoomToFit() override { record("zoomToFit"); }
    void updateFocusFrame() override { record("updateFocusFrame"); }
    void setNavViewForceHide(bool hide) override { record(hide ? "setNavViewForceHide:YES" : "setNavViewForceHide:NO"); }
    void setShadowedViewRight(bool right) override {
        record(right ? "setShadowedViewRight:YES" : "setShadowedViewRight:NO");
    }

    // Every call but the messages and setNeedsDisplay, in order.
    QStringList log;
    int needsDisplayCount = 0;
    void record(const QString& call) { log.append(call); }

    // One entry per showMessages or hideMessage, in call order.
    struct Call {
        QStringList messages; // empty for hideMessage
        double duration = 0;
        bool hide = false;
    };
    std::vector<Call> calls;
    QStringList shownMessages() const; // the messages of the last showMessages, empty after a hide
};

class VOTestDocument : public VODocumentAbstraction {
public:
    VOTestDocument();
    ~VOTestDocument() override;

    vorla::NotificationCenter* notificationCenter() override { return &m_center; }
    // Returns null after setHasUndoManager(false).
    vorla::UndoManager* undoManager() override { return m_hasUndo ? &m_undo : nullptr; }
    void registerCoalescedUndoOperation(vorla::UndoBlock operation, const QString& name, const void* sender) override;
    void markAsChanged() override;
    void didChange() override;
    VOEditingMode editingMode() const override { return m_mode; }
    void setEditingMode(VOEditingMode mode) override;
    std::shared_ptr<VOMatcher> matcher() const override { return m_matcher; }
    bool hasImages() const override;
    vorla::Size hiresRenderSize() const override;
    vorla::Size loresRenderSize() const override;
    void clearImageSelection(const void* sender) override;
    // Returns null after setHasEditor(false); m_editor is mutable, so this const method can hand
    // out a writable pointer.
    VOEditorServices* previewEditor() const override { return m_hasEditor ? &m_editor : nullptr; }
    bool usesInteractiveAlignment() const override { return m_interactiveAlignment; }
    // Recursive, and setEditingMode holds it while the mode handler runs.
    std::recursive_mutex& documentLock() override { return m_lock; }

    // Test controls.
    void setMatcher(std::shared_ptr<VOMatcher> matcher) override { m_matcher = std::move(matcher); }
    void setHasUndoManager(bool has) { m_hasUndo = has; }
    void setHasEditor(bool has) { m_hasEditor = has; }
    void setUsesInteractiveAlignment(bool uses) { m_interactiveAlignment = uses; }
    // While set, markAsChanged leaves the change count alone.
    void setCommandedMode(bool commanded) { m_commanded = commanded; }
    // Fixed render sizes; unset, the sizes come from the matcher's first image.
    void setHiresRenderSize(std::optional<vorla::Size> size) { m_hires = size; }
    void setLoresRenderSize(std::optional<vorla::Size> size) { m_lores = size; }
    // Called (under the document lock) after the mode changed, e.g. to drive a renderer.
    void setEditingModeHandler(std::function<void(VOEditingMode oldMode, VOEditingMode newMode)> handler)
    {
        m_modeHandler = std::move(handler);
    }

    vorla::UndoManager& undo() { return m_undo; }
    VOTestEditor& editor() const { return m_editor; }
    int changeCount() const { return m_changeCount; }
    int didChangeCount() const { return m_didChangeCount; }
    int clearSelectionCount() const { return m_clearSelectionCount; }
    const std::vector<VOEditingMode>& editingModeLog() const { return m_modeLog; }
    // Coalesced recordings waiting to be posted.
    int pendingUndoRecordings() const { return m_queue.pendingCount(); }

private:
    vorla::NotificationCenter m_center;
    // Built on m_center, which is declared first and so is constructed before the queue.
    vorla::NotificationQueue m_queue{m_center};
    vorla::UndoManager m_undo;
    mutable VOTestEditor m_editor;
    std::shared_ptr<VOMatcher> m_matcher;
    std::recursive_mutex m_lock;
    // Tokens of the undo observers, removed in the destructor.
    std::vector<vorla::ObserverToken> m_undoObservers;
    // Notification names that already have an observer, so each name gets only one.
    QStringList m_observedNames;
    std::function<void(VOEditingMode, VOEditingMode)> m_modeHandler;
    // Unset unless a test fixes the hi-res or lo-res render size.
    std::optional<vorla::Size> m_hires, m_lores;
    // Every mode actually switched to, in order; repeated sets of the same mode are left out.
    std::vector<VOEditingMode> m_modeLog;
    // The document starts in image mode.
    VOEditingMode m_mode = VOEditingModeImage;
    // Counts markAsChanged calls made outside commanded mode.
    int m_changeCount = 0;
    int m_didChangeCount = 0;
    int m_clearSelectionCount = 0;
    // An undo manager and an editor are present unless a test removes them.
    bool m_hasUndo = true;
    bool m_hasEditor = true;
    bool m_interactiveAlignment = false;
    bool m_commanded = false;
};
