#pragma once
// The one list of file types the program imports as photographs: every extension the image I/O layer
// reads (JPEG, TIFF, PNG, OpenEXR, Radiance and the camera RAW files LibRaw decodes). Extensions are
// lower case without the dot and are compared without regard to case. The decoders themselves go by the
// content of a file; the extension only decides which files of a folder are taken.

#include <QString>
#include <QStringList>

namespace vorla::imageio {

// Lower case, without dots, each once.
QStringList readableExtensions();
// Whether the path's extension (after its last dot) is readable or one of additionalExtensions.
bool isReadableImagePath(const QString& path, const QStringList& additionalExtensions = {});
// The absolute paths of the readable image files directly inside a folder (hidden files left out), in
// natural order (vorla::naturalLess); empty when the folder holds none or cannot be listed.
QStringList imageFilesInFolder(const QString& folder, const QStringList& additionalExtensions = {});

} // namespace vorla::imageio
