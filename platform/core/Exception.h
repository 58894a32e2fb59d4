#pragma once
// The one exception type of the tree. Programming errors and refused input raise it with a
// name and a reason, the way the desktop frameworks the libraries were designed on do:
//  - a standard kind (InvalidArgument, InternalInconsistency, Range, Malloc, Generic) whose
//    reason is the source text of the failed condition ("w == 0 || h == 0"), or
//  - a name of its own ("Bad preset object", "Keyed coding required") with an empty reason.
// Tests check both fields; the texts are part of the behaviour.

#include <QString>
#include <QVariantMap>

#include <exception>
#include <string>

namespace vorla {

extern const QString InvalidArgumentException;        // "NSInvalidArgumentException"
extern const QString InternalInconsistencyException;  // "NSInternalInconsistencyException"
extern const QString RangeException;                  // "NSRangeException"
extern const QString MallocException;                 // "NSMallocException"
extern const QString GenericException;                // "NSGenericException"

class Exception : public std::exception {
public:
    explicit Exception(QString name, QString reason = {}, QVariantMap userInfo = {});

    const QString& name() const noexcept { return m_name; }
    const QString& reason() const noexcept { return m_reason; }
    const QVariantMap& userInfo() const noexcept { return m_userInfo; }

    // "name: reason" (or the name alone when there is no reason).
    const char* what() const noexcept override { return m_what.c_str(); }

    [[noreturn]] static void raise(const QString& name, const QString& reason = {});
    // An invalid-argument exception whose reason is the given UTF-8 text.
    [[noreturn]] static void raiseInvalidArgument(const char* reason);

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    std::string m_what;
};

} // namespace vorla

// Raises an invalid-argument or internal-inconsistency exception whose reason is the text of
// the failed condition, when the condition does not hold.
#define VORLA_REQUIRE_ARGUMENT(cond)                                                                  \
    do {                                                                                             \
        if (!(cond)) ::vorla::Exception::raise(::vorla::InvalidArgumentException, QStringLiteral(#cond)); \
    } while (0)

#define VORLA_REQUIRE_CONSISTENT(cond)                                                                \
    do {                                                                                             \
        if (!(cond))                                                                                 \
            ::vorla::Exception::raise(::vorla::InternalInconsistencyException, QStringLiteral(#cond)); \
    } while (0)
