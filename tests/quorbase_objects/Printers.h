#pragma once
// Readable failure messages for the Qt values these tests compare.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& value, std::ostream* os) {
    *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QStringList& value, std::ostream* os) {
    *os << '[' << value.join(QStringLiteral(", ")).toStdString() << ']';
}
inline void PrintTo(const QUrl& value, std::ostream* os) {
    *os << value.toString().toStdString();
}
QT_END_NAMESPACE
