/*
 * Implements the two non-inline members: setFilters only logs the filters' string forms, and a
 * change reported for the key path "name" calls updateLogFilters.
 */
#include "JXLogFilterWindowController.h"

#include "JXDebug.h"

JXLogFilterWindowController::JXLogFilterWindowController(QObject* parent) : QObject(parent) {}

void JXLogFilterWindowController::setFilters(const QVariantList& filters) {
    QStringList texts;
    for (const QVariant& v : filters)
        texts << v.toString();
    JXLogVerbose("setting array for filters: array= ({})", texts.join(QStringLiteral(", ")));
}

void JXLogFilterWindowController::observeValueForKeyPath(const QString& keyPath) {
    if (keyPath == QLatin1String("name")) updateLogFilters();
}
