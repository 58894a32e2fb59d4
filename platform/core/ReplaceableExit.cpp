/*
 * Queues QCoreApplication::exit on the application object, so the loop ends on its next turn;
 * without an application, std::exit ends the process.
 */
#include "platform/core/ReplaceableExit.h"

#include <QCoreApplication>

#include <cstdlib>

namespace vorla {

void ReplaceableExit::exitApplication(int status) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) std::exit(status);
    QMetaObject::invokeMethod(
        application, [status] { QCoreApplication::exit(status); }, Qt::QueuedConnection);
}

} // namespace vorla
