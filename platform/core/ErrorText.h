#pragma once
// Small helpers the file, document and property-list classes share to say why something failed.

#include <QFile>
#include <QString>

#include <cstring>

namespace vorla::errortext {

// Stores text in *error when the caller asked for the reason.
inline void setError(QString* error, const QString& text) {
    if (error) *error = text;
}

// The system's wording of an errno value.
inline QString errnoText(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// A path in the file system's encoding, for the POSIX calls.
inline QByteArray native(const QString& path) { return QFile::encodeName(path); }

} // namespace vorla::errortext
