#include "VODocumentAbstraction.h"
#include "VOEditorServices.h"

const QString VODocumentDidImportImages = QStringLiteral("VODocumentDidImportImages");
const QString VODisplayedImageDidChange = QStringLiteral("VODisplayedImageDidChange");
const QString VOPointMovingNotification = QStringLiteral("VOPointMovingNotification");
