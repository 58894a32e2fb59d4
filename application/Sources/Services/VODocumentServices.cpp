#include "VODocumentAbstraction.h"
#include "VOEditorServices.h"

const QString VODocumentDidImportImages = QStringLiteral("VODocumentDidImportImages");
const QString VODocumentAddedImageCountKey = QStringLiteral("addedImageCount");
const QString VODisplayedImageDidChange = QStringLiteral("VODisplayedImageDidChange");
const QString VODocumentDidLoad = QStringLiteral("VODocumentDidLoad");
const QString VOPointMovingNotification = QStringLiteral("VOPointMovingNotification");
