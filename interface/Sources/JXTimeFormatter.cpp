#include "JXTimeFormatter.h"

#include "JXTime.h"

#include "platform/core/KeyedArchiver.h"

QString JXTimeFormatter::stringForObjectValue(const QVariant& value) const {
    const auto time = std::dynamic_pointer_cast<JXTime>(vorla::archivableFromValue(value));
    if (!time) return QString(QLatin1String(""));
    return QString::asprintf("%5.3f", double(time->seconds()));
}

bool JXTimeFormatter::getObjectValue(QVariant* value, const QString& string,
                                     QString* errorDescription) const {
    Q_UNUSED(errorDescription);
    if (string.isEmpty()) {
        if (value) *value = QVariant();
        return false;
    }
    const ScannedText scanned = scanNumberAndWord(string);
    if (value) *value = vorla::archivableValue(JXTime::timeWithSeconds(float(scanned.number)));
    return true;
}
