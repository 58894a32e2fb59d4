#pragma once
// The dialog a widget test answers as a user would: the application's active modal widget, once
// it is up (the event loop runs meanwhile).
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QString>
#include <QWidget>

namespace vorla::test {

// The active modal widget when it is a Dialog (with that object name, when one is given); null
// when none has come up within the time (a generous guard against a hang only).
template <typename Dialog>
Dialog* activeModalDialog(const QString& objectName = QString(), int timeoutMs = 60000) {
    Dialog* found = nullptr;
    spinUntil(
        [&] {
            found = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (found && !objectName.isEmpty() && found->objectName() != objectName) found = nullptr;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

} // namespace vorla::test
