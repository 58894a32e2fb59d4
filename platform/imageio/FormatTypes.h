#pragma once
// The type identifiers of the formats the image I/O layer both reads and writes.

#include <QString>

namespace vorla::imageio {

inline const QString kJpeg = QStringLiteral("public.jpeg");
inline const QString kPng = QStringLiteral("public.png");
inline const QString kTiff = QStringLiteral("public.tiff");
inline const QString kExr = QStringLiteral("com.ilm.openexr-image");
inline const QString kRadiance = QStringLiteral("public.radiance");

} // namespace vorla::imageio
