/*
 * Prints each value with 17 significant digits, so a double reads back exactly.
 */
#include "platform/image/CIVector.h"

#include <QStringList>

namespace vorla {

QString CIVector::stringRepresentation() const {
    QStringList parts;
    for (double v : m_values)
        parts << QString::number(v, 'g', 17);
    return QLatin1Char('[') + parts.join(QLatin1Char(' ')) + QLatin1Char(']');
}

} // namespace vorla
