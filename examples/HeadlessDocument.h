#pragma once
// A document without windows for programs that process a bracket from the command line: it owns the
// matcher and the renderer, keeps no undo history and shows no messages.

#include "VODocumentAbstraction.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/UndoManager.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class VOMatcher;
class VORenderer;

class HeadlessDocument : public VODocumentAbstraction {
public:
    HeadlessDocument();
    ~HeadlessDocument() override;

    // Reads the files as source exposures (at most seven, all of the first one's size and orientation)
    // and hands them to the matcher. Answers the number of images taken; *messages gets one line per
    // file left out.
    int importImages(const QStringList& paths, QStringList* messages = nullptr);

    vorla::NotificationCenter* notificationCenter() override { return &m_center; }
    vorla::UndoManager* undoManager() override { return nullptr; }
    void registerCoalescedUndoOperation(vorla::UndoBlock, const QString&, const void*) override {}
    void markAsChanged() override {}
    void didChange() override;
    VOEditingMode editingMode() const override { return m_mode; }
    void setEditingMode(VOEditingMode mode) override;
    std::shared_ptr<VOMatcher> matcher() const override { return m_matcher; }
    bool hasImages() const override;
    vorla::Size hiresRenderSize() const override;
    vorla::Size loresRenderSize() const override;
    void clearImageSelection(const void*) override {}
    VOEditorServices* previewEditor() const override { return nullptr; }
    bool usesInteractiveAlignment() const override { return false; }
    std::recursive_mutex& documentLock() override { return m_lock; }
    std::shared_ptr<VORenderer> renderer() const override { return m_renderer; }

private:
    vorla::NotificationCenter m_center;
    std::recursive_mutex m_lock;
    std::shared_ptr<VOMatcher> m_matcher;
    std::shared_ptr<VORenderer> m_renderer;
    VOEditingMode m_mode = VOEditingModeImage;
};
