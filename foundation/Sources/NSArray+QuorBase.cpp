/*
 * Holds the out-of-line parts of the array extensions: the range exception raised by the
 * index-removal templates, and the block mapping over property-list arrays.
 */
#include "NSArray+QuorBase.h"

#include "platform/core/Exception.h"

namespace jx_detail {

void raiseIndexBeyondBounds(qint64 index, qsizetype count) {
    const QString bounds =
        count > 0 ? QStringLiteral("[0 .. %1]").arg(count - 1) : QStringLiteral("for empty array");
    vorla::Exception::raise(vorla::RangeException,
                            QStringLiteral("index %1 beyond bounds %2").arg(index).arg(bounds));
}

} // namespace jx_detail

QVariantList jx_arrayByApplyingBlock(const QVariantList& self,
                                     const std::function<QVariant(const QVariant&)>& block) {
    QVariantList result;
    // An empty function gives an empty list rather than being called.
    if (!block) return result;
    result.reserve(self.size());
    for (const QVariant& element : self) {
        QVariant mapped = block(element);
        if (mapped.isValid()) result.append(std::move(mapped));
    }
    return result;
}
