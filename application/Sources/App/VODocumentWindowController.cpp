/*
 * Builds the window title from the document's display name: the name alone while the document has
 * no images, otherwise the name followed by the localized stage in parentheses, chosen from the
 * editing mode.
 */
#include "VODocumentWindowController.h"

#include "VODocument.h"

#include "NSString+QuorBase.h"
#include "platform/core/Bundle.h"

VODocumentWindowController::VODocumentWindowController(QWidget* window, QObject* parent)
    : vorla::WindowController(window, parent) {}

VODocumentWindowController::~VODocumentWindowController() = default;

QString VODocumentWindowController::titleForDocumentDisplayName(const QString& displayName, bool hasImages,
                                                                VOEditingMode mode) {
    if (!hasImages) return displayName;
    // Any mode other than develop reads as Prepare, so a display name "Trip" in develop mode
    // becomes "Trip (Develop)", with the stage word localized.
    const QString stage =
        mode == VOEditingModeDevelop ? QStringLiteral("Develop") : QStringLiteral("Prepare");
    return QStringLiteral("%1 (%2)").arg(displayName,
                                         jx_localizedStringFrom(stage, vorla::Bundle::mainBundle()));
}

QString VODocumentWindowController::windowTitleForDocumentDisplayName(const QString& displayName) const {
    // When no document of this class is attached, the display name is shown bare.
    const auto* document = qobject_cast<const VODocument*>(this->document());
    if (!document) return displayName;
    return titleForDocumentDisplayName(displayName, document->hasImages(), document->editingMode());
}
