#pragma once
// Dictionary extensions on QVariantMap: typed readers and writers of entries, and geometry kept
// as dictionaries of doubles: a size is {"w", "h"}, a point {"x", "y"}, a rectangle
// {"x", "y", "w", "h"}.

#include "platform/graphics/Geometry.h"

#include <QSet>
#include <QString>
#include <QVariantMap>

QVariantMap jx_dictionaryWithCGSize(const vorla::Size& size);
QVariantMap jx_dictionaryWithCGPoint(const vorla::Point& point);
QVariantMap jx_dictionaryWithCGRect(const vorla::Rect& rect);

// The receiver read as a geometry dictionary. A missing key raises an invalid-argument exception
// whose reason is the text of the failed presence test.
vorla::Size jx_CGSize(const QVariantMap& self);
vorla::Point jx_CGPoint(const QVariantMap& self);
vorla::Rect jx_CGRect(const QVariantMap& self);

// The entry's value; false, 0 or 0.0 for a missing entry. Numbers convert; text is read the way
// property-list text is: a bool is true when it starts with Y, y, T, t or a digit 1-9 (after
// blanks, a sign and leading zeros), a number is its leading numeric part.
bool jx_boolForKey(const QVariantMap& self, const QString& key);
qint64 jx_integerForKey(const QVariantMap& self, const QString& key);
double jx_doubleForKey(const QVariantMap& self, const QString& key);

// The entry read as a geometry dictionary (raising as jx_CGSize does when it lacks a key); zero
// geometry for a missing entry.
vorla::Size jx_sizeForKey(const QVariantMap& self, const QString& key);
vorla::Point jx_pointForKey(const QVariantMap& self, const QString& key);
vorla::Rect jx_rectForKey(const QVariantMap& self, const QString& key);

// The entry parsed from the text form "{{x, y}, {w, h}}" that jx_setRectAsString stores; numbers
// are taken in order and missing ones count as 0. A zero rectangle for a missing entry.
vorla::Rect jx_rectFromStringForKey(const QVariantMap& self, const QString& key);
// The entry's rectangle through jx_CGRectValue; a zero rectangle for a missing entry.
vorla::Rect jx_rectFromValueForKey(const QVariantMap& self, const QString& key);

QSet<QString> jx_allKeysSet(const QVariantMap& self);

void jx_setBool(QVariantMap& self, bool value, const QString& key);
void jx_setInteger(QVariantMap& self, qint64 value, const QString& key);
void jx_setDouble(QVariantMap& self, double value, const QString& key);
void jx_setSize(QVariantMap& self, const vorla::Size& size, const QString& key);
void jx_setPoint(QVariantMap& self, const vorla::Point& point, const QString& key);
void jx_setRect(QVariantMap& self, const vorla::Rect& rect, const QString& key);
// Stores "{{x, y}, {w, h}}" with each number in its shortest exact form.
void jx_setRectAsString(QVariantMap& self, const vorla::Rect& rect, const QString& key);
void jx_setRectAsValue(QVariantMap& self, const vorla::Rect& rect, const QString& key);

// The text form of a rectangle used by jx_setRectAsString, and its parser.
QString jx_stringFromRect(const vorla::Rect& rect);
vorla::Rect jx_rectFromString(const QString& text);
