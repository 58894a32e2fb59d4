/*
 * Builds a preset cell from a thumbnail stacked above a centred name label, fills both from a
 * preset shell, and applies the shell's preset when the thumbnail is picked. The thumbnail is
 * given this item as its click target, so its pick calls pickPreset. pickPreset finds the window's
 * document through a process-wide lookup installed with setDocumentLookup, else through the window
 * controller. It then runs the renderer's setFromPreset inside one continuous edit scope.
 */
#include "VOPresetCollectionItem.h"

#include "VODocument.h"
#include "VOPresetThumbView.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/image/CIImage.h"
#include "platform/ui/WindowController.h"

#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A function-local static, so one lookup serves every item; it starts empty, and empty means the
// window controller is asked.
VOPresetCollectionItem::DocumentLookup& documentLookup() {
    static VOPresetCollectionItem::DocumentLookup lookup;
    return lookup;
}

} // namespace

VOPresetCollectionItem::VOPresetCollectionItem(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_thumb = new VOPresetThumbView(this);
    m_thumb->setMinimumSize(64, 64);
    m_thumb->setClickTarget(this);
    m_name = new QLabel(this);
    m_name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_thumb, 1);
    layout->addWidget(m_name);
}

VOPresetCollectionItem::~VOPresetCollectionItem() = default;

void VOPresetCollectionItem::setRepresentedObject(const QVariantMap& shell) {
    m_representedObject = shell;
    m_name->setText(shell.value(QStringLiteral("name")).toString());
    // The renderer's shells hold the lazy engine thumbnail; a picture made elsewhere may be a QImage.
    const QVariant image = shell.value(QStringLiteral("image"));
    // The stored type chooses the setImage overload; a variant holding neither type yields a null
    // QImage, which clears the thumbnail.
    if (image.metaType() == QMetaType::fromType<vorla::CIImage>())
        m_thumb->setImage(image.value<vorla::CIImage>());
    else
        m_thumb->setImage(image.value<QImage>());
}

void VOPresetCollectionItem::setDocumentLookup(DocumentLookup lookup) {
    documentLookup() = std::move(lookup);
}

void VOPresetCollectionItem::pickPreset(const void*) {
    QWidget* win = window();
    VODocument* document = documentLookup()
                               ? documentLookup()(win)
                               : qobject_cast<VODocument*>(vorla::WindowController::documentForWindow(win));
    // Without a document or without a renderer, picking does nothing.
    const std::shared_ptr<VORenderer> renderer = document ? document->renderer() : nullptr;
    if (!renderer) return;
    // Only vorla::Exception is caught and logged, and the edit scope is closed as the try block is
    // left either way.
    try {
        // Every setting the preset changes is undone together.
        const VOContinuousEditScope edit(document);
        renderer->setFromPreset(m_representedObject.value(QStringLiteral("preset")));
    } catch (const vorla::Exception& e) {
        JXLogWarning("the built-in preset could not be applied: {}", e.what());
    }
}
