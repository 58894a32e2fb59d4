// The renderer's preset thumbnails: every built-in preset developed over the thumbnail-size
// copies of the merge and of the base layer.
#include "VORenderer.h"

#include "VODevelopFilter.h"

#include "JXDebug.h"
#include "NSString+QuorBase.h"

#include "VOApplicationServices.h"
#include "VOPresetsManager.h"

#include "platform/core/Bundle.h"
#include "platform/core/Exception.h"

using vorla::CIImage;

void VORenderer::setBuiltinPresetsOverride(const QVariantList& presets) {
    // Taken under the pipeline lock so updatePresetShells reads a whole list; an empty list makes
    // it fall back to the presets manager.
    std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
    m_builtinPresetsOverride = presets;
}

void VORenderer::updatePresetShells() {
    const CIImage miniBase = miniBaseLayer();
    const CIImage miniMerged = miniMergedCache();
    // Both thumbnail-size images must already exist before shells are made.
    if (miniBase.isNull())
        throw vorla::Exception(vorla::InternalInconsistencyException, QStringLiteral("miniBaseImage == nil"));
    if (miniMerged.isNull())
        throw vorla::Exception(vorla::InternalInconsistencyException,
                               QStringLiteral("miniMergedImage == nil"));

    QVariantList presets;
    {
        // Copied under the lock, then released, so the rendering below runs unlocked.
        std::lock_guard<std::recursive_mutex> lock(m_pipelineLock);
        presets = m_builtinPresetsOverride;
    }
    // A non-empty override replaces the manager's presets entirely.
    if (presets.isEmpty())
        if (VOPresetsManager* manager = VOApplicationServices::sharedAppController()->presetsManager())
            presets = manager->presets();

    // The lum and chroma images are derived once and shared by every preset's filter.
    const CIImage lum = lumImageFromImage(miniMerged);
    const CIImage chroma = chromaImageFromImage(miniMerged);
    const std::shared_ptr<vorla::Bundle> bundle = vorla::Bundle::mainBundle();
    QVariantList shells;
    for (const QVariant& entry : presets) {
        // Non-map entries are dropped, so there can be fewer shells than presets.
        if (entry.typeId() != QMetaType::QVariantMap) {
            JXLogWarning("built-in preset is not a dictionary; skipped");
            continue;
        }
        const QVariantMap preset = entry.toMap();
        const QString key = preset.value(QStringLiteral("id")).toString();
        // An empty id gives an empty name without a lookup.
        const QString name = key.isEmpty() ? key
                                           : jx_localizedStringFrom(key, bundle, QStringLiteral("translate"),
                                                                    QStringLiteral("en"));
        VODevelopFilter filter;
        filter.setBaseImage(miniBase);
        filter.setLumImage(lum);
        filter.setChromaImage(chroma);
        setupDevelopFilter(filter, preset);
        CIImage thumbnail;
        // A failing preset keeps a null thumbnail but still gets its shell, and the loop goes on
        // to the rest.
        try {
            thumbnail = filter.outputImage();
        } catch (const vorla::Exception& e) {
            JXLogWarning("thumbnail of preset \"{}\" not made: {}", key, e.reason());
        }
        QVariantMap shell;
        shell.insert(QStringLiteral("image"), QVariant::fromValue(thumbnail));
        shell.insert(QStringLiteral("name"), name);
        shell.insert(QStringLiteral("preset"), preset);
        shells.append(shell);
    }
    // The whole list is handed over at once, after every preset is done.
    setPresetShells(shells);
}
