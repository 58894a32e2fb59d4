/*
 * Debug-menu actions on a document: two only log their name, and one writes the renderer's preset
 * as an XML property list into the Desktop folder under the home folder. makeDebugMenu wires all
 * three to one document.
 */
#include "VODocument+Debug.h"

#include "VODocument.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/PropertyList.h"

#include <QDir>
#include <QMenu>
#include <QPointer>

namespace VODocumentDebug {

void saveLinearImagesToDesktop(VODocument&) {
    JXLogVerbose("saveLinearImagesToDesktop");
}

void saveReexposedImagesToDesktop(VODocument&) {
    JXLogVerbose("saveReexposedImagesToDesktop");
}

QString savePresetToDesktop(VODocument& document) {
    const std::shared_ptr<VORenderer> renderer = document.renderer();
    if (!renderer) return {};
    QString error;
    const QByteArray xml =
        vorla::plist::write(renderer->presetFromCurrentConfiguration(), vorla::plist::Format::XML, &error);
    const QString path = QDir(QDir::homePath()).filePath(QStringLiteral("Desktop/vorla_preset.plist"));
    // An empty serialization or a failed write is logged and answers an empty path, as a missing
    // renderer does above.
    if (xml.isEmpty() || !vorla::files::writeFileAtomically(path, xml, &error)) {
        JXLogWarning("the preset could not be written to {}: {}", path, error);
        return {};
    }
    return path;
}

QMenu* makeDebugMenu(VODocument* document, QWidget* parent) {
    auto* menu = new QMenu(QStringLiteral("Debug"), parent);
    // A guarded pointer, so once the document is deleted the actions do nothing; the menu as
    // context ends the connections with it.
    const QPointer<VODocument> target(document);
    menu->addAction(QStringLiteral("Save Linear Images to Desktop"), menu, [target] {
        if (target) saveLinearImagesToDesktop(*target);
    });
    menu->addAction(QStringLiteral("Save Re-exposed Images to Desktop"), menu, [target] {
        if (target) saveReexposedImagesToDesktop(*target);
    });
    menu->addAction(QStringLiteral("Save Preset to Desktop"), menu, [target] {
        if (target) savePresetToDesktop(*target);
    });
    return menu;
}

} // namespace VODocumentDebug
