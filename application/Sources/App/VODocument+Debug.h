#pragma once
// Developer actions on a document, offered only in the debug menu.

#include <QString>

class QMenu;
class QWidget;
class VODocument;

namespace VODocumentDebug {

// Only logs.
void saveLinearImagesToDesktop(VODocument& document);
// Only logs.
void saveReexposedImagesToDesktop(VODocument& document);
// Writes the renderer's current development as an XML property list to "Desktop/vorla_preset.plist"
// under the user's home folder (through a temporary file and a rename); answers the path written,
// empty (with a log line) on failure.
QString savePresetToDesktop(VODocument& document);

// A "Debug" menu with the three actions on the document.
QMenu* makeDebugMenu(VODocument* document, QWidget* parent = nullptr);

} // namespace VODocumentDebug
