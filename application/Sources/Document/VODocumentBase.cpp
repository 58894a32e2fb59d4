/*
 * Keeps a five-slot stack of renderer presets for one document and exports the document's aligned
 * source images as numbered TIFF files. A selection index picks a slot, and selecting a filled
 * slot applies its preset to the renderer inside one continuous edit scope. setPreset and
 * unsetPreset write the slot through storeSlot and record a "snapshots" edit on the document.
 * storeSlot and setSnapshots compare the labels and canUnsetPreset before and after each change,
 * so a change signal fires only when the value really differs. The export runs the save panel,
 * then the overwrite question, then writeWarpedImages, and the deferred callbacks are guarded by
 * QPointer.
 */
#include "VODocumentBase.h"

#include "VODefaultsKeys.h"
#include "VODocument.h"
#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"
#include "platform/core/UserDefaults.h"
#include "platform/graphics/ColorSpace.h"
#include "platform/image/CIContext.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/PixelData.h"

#include <QFileInfo>
#include <QPointer>

namespace {

using VODocumentStrings::localized;

const QString kSetLabel = QStringLiteral("\u2022");

// A slot counts as set only when it holds a QVariantMap; any other type, including an invalid
// QVariant, reads as empty.
bool holdsPreset(const QVariant& entry) {
    return entry.typeId() == QMetaType::QVariantMap;
}

} // namespace

VODocumentBase::VODocumentBase(QObject* parent) : QObject(parent) {
    // The stack is filled with invalid QVariants, so it always has kSlotCount entries and indexing
    // by a checked index stays in range.
    for (int i = 0; i < kSlotCount; ++i)
        m_presetStack.append(QVariant());
}

VODocumentBase::~VODocumentBase() = default;

void VODocumentBase::setSelectedPresetIndex(qint32 index) {
    if (index < 0 || index >= kSlotCount) {
        JXLogWarning("preset slot {} refused: slots are 0 to {}", index, kSlotCount - 1);
        return;
    }
    // Reselecting the current slot neither emits a signal nor reapplies its preset.
    if (index == m_selectedPresetIndex) return;
    // canUnsetPreset depends on the selected index, so its old answer is taken before the index
    // moves: moving from a filled slot 1 to an empty slot 2 turns it from true to false and emits.
    const bool couldUnset = canUnsetPreset();
    m_selectedPresetIndex = index;
    emit selectedPresetIndexChanged();
    if (couldUnset != canUnsetPreset()) emit canUnsetPresetChanged();

    // The entry is copied rather than referenced, because storeSlot in the catch block may replace
    // it.
    const QVariant preset = m_presetStack[index];
    if (!holdsPreset(preset)) return;
    // With no document or renderer the new selection is still kept; only the apply step is
    // skipped.
    const std::shared_ptr<VORenderer> renderer = m_document ? m_document->renderer() : nullptr;
    if (!renderer) return;
    try {
        // Every setting the snapshot brings back is undone together.
        const VOContinuousEditScope edit(m_document);
        renderer->setFromPreset(preset);
    } catch (const vorla::Exception& e) {
        // A slot read from a document file that the renderer refuses: emptied, never applied again.
        JXLogWarning("preset slot {} could not be applied ({}); the slot is emptied", index, e.what());
        // storeSlot is used here so the labels and canUnsetPreset are announced; the document is
        // not marked changed.
        storeSlot(index, QVariant());
    }
}

bool VODocumentBase::isSetAtIndex(qint64 index) const {
    // The index is range-checked as qint64 before it is narrowed to int for indexing.
    if (index < 0 || index >= kSlotCount) return false;
    return holdsPreset(m_presetStack[int(index)]);
}

bool VODocumentBase::canUnsetPreset() const {
    return isSetAtIndex(m_selectedPresetIndex);
}

QStringList VODocumentBase::presetStackLabels() const {
    QStringList labels;
    for (const QVariant& entry : m_presetStack)
        labels << (holdsPreset(entry) ? kSetLabel : QString());
    return labels;
}

void VODocumentBase::storeSlot(int index, const QVariant& preset) {
    // Labels are compared as whole lists, so replacing one preset with another leaves them equal
    // and emits nothing.
    const QStringList labelsBefore = presetStackLabels();
    const bool couldUnset = canUnsetPreset();
    m_presetStack[index] = preset;
    if (presetStackLabels() != labelsBefore) emit presetStackLabelsChanged();
    if (couldUnset != canUnsetPreset()) emit canUnsetPresetChanged();
}

void VODocumentBase::markDocumentChanged() {
    // The snapshots are stored with the document: a plain edit.
    if (m_document) m_document->recordEdit(QStringLiteral("snapshots"), this);
}

void VODocumentBase::setPreset(const void*) {
    JXLogVerbose("setPreset:");
    const std::shared_ptr<VORenderer> renderer = m_document ? m_document->renderer() : nullptr;
    if (!renderer) return;
    // This writes to the selected slot even when it already holds a preset, replacing that preset.
    storeSlot(m_selectedPresetIndex, renderer->presetFromCurrentConfiguration());
    markDocumentChanged();
}

void VODocumentBase::unsetPreset(const void*) {
    JXLogVerbose("unsetPreset:");
    storeSlot(m_selectedPresetIndex, QVariant());
    markDocumentChanged();
}

void VODocumentBase::selectNextPresetSpot(const void*) {
    // The selection wraps around: from slot 4 the next slot is (4+1)%5 = 0.
    setSelectedPresetIndex((m_selectedPresetIndex + 1) % kSlotCount);
}

void VODocumentBase::selectPreviousPresetSpot(const void*) {
    // kSlotCount is added before subtracting so the operand stays non-negative: from slot 0 the
    // result is (5+0-1)%5 = 4.
    setSelectedPresetIndex((kSlotCount + m_selectedPresetIndex - 1) % kSlotCount);
}

void VODocumentBase::setSnapshots(const QVariantList& snapshots) {
    // The count is checked against the stack size, which the constructor fixes at kSlotCount, so
    // the loop below reads only existing entries.
    if (snapshots.size() != m_presetStack.size())
        vorla::Exception::raise(vorla::InvalidArgumentException,
                                QStringLiteral("snapshots.count != _presetStack.count"));
    QVariantList stack;
    for (int i = 0; i < kSlotCount; ++i) {
        const QVariant& entry = snapshots[i];
        // A map is kept, and invalid or null entries become empty slots; anything else, such as a
        // string, is also emptied but logged.
        if (holdsPreset(entry) || !entry.isValid() || entry.isNull()) {
            stack.append(holdsPreset(entry) ? entry : QVariant());
        } else {
            JXLogWarning("preset slot {} holds no preset dictionary (Bad preset object); the slot is emptied",
                         i);
            stack.append(QVariant());
        }
    }
    const QStringList labelsBefore = presetStackLabels();
    const bool couldUnset = canUnsetPreset();
    // The list is swapped in only after every entry has been checked, so a count mismatch raises
    // before the stack is touched.
    m_presetStack = stack;
    if (presetStackLabels() != labelsBefore) emit presetStackLabelsChanged();
    if (couldUnset != canUnsetPreset()) emit canUnsetPresetChanged();
}

QStringList VODocumentBase::additionalImageTypes() {
    return {QStringLiteral("pef"), QStringLiteral("PEF")};
}

QStringList VODocumentBase::warpedImagePaths(const QString& chosenPath, int count) {
    const QFileInfo info(chosenPath);
    const QString ext = info.suffix();
    // The path without its extension: the folder and the name up to its last full stop.
    const QString base = ext.isEmpty() ? chosenPath : chosenPath.left(chosenPath.size() - ext.size() - 1);
    QStringList paths;
    for (int i = 0; i < count; ++i)
        paths << QStringLiteral("%1_%2.%3").arg(base).arg(i + 1, 2, 10, QLatin1Char('0')).arg(ext);
    return paths;
}

void VODocumentBase::exportWarpedImages(const void*) {
    VOPanelServices* panels = m_document ? m_document->panels() : nullptr;
    if (!panels) return;
    VOSavePanelRequest request;
    request.allowedExtensions = {QStringLiteral("tiff"), QStringLiteral("tif")};
    request.folderKey = VODefaultsKeys::OutputFolder;
    // The panel answers later; the QPointer becomes null if this object is destroyed meanwhile. An
    // empty path, from a cancelled panel, writes nothing.
    const QPointer<VODocumentBase> self(this);
    panels->runSavePanel(request, [self](const QString& path) {
        if (self && !path.isEmpty()) self->exportWarpedImagesToPath(path);
    });
}

namespace {

// The aligned image, cropped to the document's full-size render size, as 16-bit linear RGB (the
// aligned exposures are inputs for other HDR tools: no quantisation to 8 bits on the way).
bool renderWarpedImage(VOImage& image, const vorla::Size& size, vorla::CIContext* context,
                       vorla::imageio::PixelData* out) {
    const int w = int(size.width), h = int(size.height);
    // An empty render size or a missing context is refused before any pixel buffer is allocated.
    if (w <= 0 || h <= 0 || !context) return false;
    const vorla::CIImage warped = image.hiresWarpedImage();
    if (warped.isNull()) return false;
    *out = vorla::imageio::PixelData::allocate(w, h, 4, vorla::imageio::SampleType::UInt16);
    return context->render(warped, out->data.data(), out->bytesPerRow, vorla::Rect(0, 0, w, h),
                           vorla::kCIFormatRGBA16, vorla::ColorSpace::genericLinearRGB());
}

} // namespace

QStringList VODocumentBase::exportWarpedImagesToPath(const QString& chosenPath) {
    if (!m_document) return {};
    const std::shared_ptr<VOMatcher> matcher = m_document->matcher();
    // A single image has nothing aligned to it, so fewer than two images exports nothing and
    // answers an empty list.
    if (!matcher || matcher->imageCount() < 2) return {};
    const QStringList paths = warpedImagePaths(chosenPath, int(matcher->imageCount()));

    QStringList existing;
    for (const QString& path : paths)
        if (QFileInfo::exists(path)) existing << QFileInfo(path).fileName();
    if (!existing.isEmpty()) {
        // One question for all the numbered files; without a window to ask in, nothing is replaced.
        VOAlertServices* alerts = m_document->alerts();
        if (!alerts) {
            JXLogWarning("aligned images not exported: {} exist already",
                         existing.join(QStringLiteral(", ")));
            return {};
        }
        VOAlert question;
        question.messageText = localized(QStringLiteral("export_warped_replace_title"));
        question.informativeText =
            localized(QStringLiteral("export_warped_replace_msg")).arg(existing.join(QStringLiteral(", ")));
        question.buttons = {localized(QStringLiteral("Replace")), localized(QStringLiteral("Cancel"))};
        const QPointer<VODocumentBase> self(this);
        // paths is captured by value because this function returns before the answer arrives.
        // Button 0 is Replace, the first entry in buttons.
        alerts->showAlert(question, [self, paths](int button) {
            if (button == 0 && self) self->writeWarpedImages(paths);
        });
        // This returns empty at once; failures from the deferred write are reported by that
        // write's own alert, not to this caller.
        return {};
    }
    return writeWarpedImages(paths);
}

QStringList VODocumentBase::writeWarpedImages(const QStringList& paths) {
    const std::shared_ptr<VOMatcher> matcher = m_document ? m_document->matcher() : nullptr;
    if (!matcher) return {};
    // One size is used for every image, so all the numbered files share the same dimensions.
    const vorla::Size size = m_document->hiresRenderSize();
    const std::shared_ptr<vorla::CIContext> context = vorla::CIContext::context();
    QStringList failed, failedLines;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The paths were built from imageCount, so index i pairs each path with image i.
        const std::shared_ptr<VOImage> image = matcher->imageAt(i);
        vorla::imageio::PixelData pixels;
        QString error;
        bool written = false;
        // A null image falls through to the last branch and is reported as not rendered.
        if (image && image->isUnreadable()) {
            // No pixels to align: no file rather than a black one.
            error = QStringLiteral("the photograph could not be read");
        } else if (image && renderWarpedImage(*image, size, context.get(), &pixels)) {
            // Written through a temporary file renamed over the target: a failure leaves any old
            // file whole.
            auto destination =
                vorla::imageio::ImageDestination::createWithPath(paths[i], QStringLiteral("public.tiff"));
            if (destination) {
                destination->addImage(pixels, {{QStringLiteral("HasAlpha"), false}});
                // written is finalize's result; if createWithPath fails, written stays false and
                // error stays empty.
                written = destination->finalize();
                error = destination->errorString();
            }
        } else {
            error = QStringLiteral("the aligned image could not be rendered");
        }
        if (!written) {
            JXLogWarning("could not write the aligned image {}: {}", paths[i], error);
            failed << paths[i];
            failedLines << QStringLiteral("%1 (%2)").arg(paths[i], error);
        }
    }
    // Where the aligned images went is where the export panels start next; a folder a write failed
    // in is not remembered.
    if (failed.isEmpty() && !paths.isEmpty())
        vorla::UserDefaults::standard().setObject(QFileInfo(paths.first()).absolutePath(), VODefaultsKeys::OutputFolder);
    if (!failed.isEmpty()) {
        // Without an alerts service the failures are only logged and returned.
        if (VOAlertServices* alerts = m_document->alerts()) {
            VOAlert alert;
            alert.messageText = localized(QStringLiteral("export_warped_failed_title"));
            alert.informativeText =
                localized(QStringLiteral("export_warped_failed_msg")).arg(failedLines.join(QStringLiteral("\n")));
            alert.buttons = {localized(QStringLiteral("OK"))};
            alerts->showAlert(alert, {});
        }
    }
    return failed;
}
