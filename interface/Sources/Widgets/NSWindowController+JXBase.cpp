/*
 * Toggles a widget's top-level window between hidden and shown, raised and activated.
 */
#include "NSWindowController+JXBase.h"

#include <QWidget>

void jx_toggleWindow(QWidget* self, QObject*) {
    if (!self) return;
    QWidget* window = self->window();
    if (window->isVisible()) {
        window->hide();
    } else {
        window->show();
        window->raise();
        window->activateWindow();
    }
}
