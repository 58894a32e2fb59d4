/*
 * Builds file errors; fromErrno pairs the errno value with its strerror text, prefixed with the
 * path when one is given.
 */
#include "JXFileError.h"

#include <cstring>

JXFileError JXFileError::fromErrno(int code, const QString& path) {
    const QString reason = QString::fromLocal8Bit(std::strerror(code));
    return JXFileError(POSIXDomain, code,
                       path.isEmpty() ? reason : QStringLiteral("%1: %2").arg(path, reason));
}
