/*
 * Defines the exception name constants and builds each Exception's what() text once, at
 * construction; both raise helpers only construct and throw.
 */
#include "platform/core/Exception.h"

namespace vorla {

const QString InvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
const QString InternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
const QString RangeException = QStringLiteral("NSRangeException");
const QString MallocException = QStringLiteral("NSMallocException");
const QString GenericException = QStringLiteral("NSGenericException");

Exception::Exception(QString name, QString reason, QVariantMap userInfo)
    : m_name(std::move(name)), m_reason(std::move(reason)), m_userInfo(std::move(userInfo)) {
    // For example, name X with reason "w == 0" gives "X: w == 0"; keeping the std::string in the
    // object keeps the pointer returned by what() valid.
    m_what = m_reason.isEmpty() ? m_name.toStdString() : (m_name + QStringLiteral(": ") + m_reason).toStdString();
}

void Exception::raise(const QString& name, const QString& reason) { throw Exception(name, reason); }

void Exception::raiseInvalidArgument(const char* reason) {
    throw Exception(InvalidArgumentException, QString::fromUtf8(reason));
}

} // namespace vorla
