#include "JXAboutIV.h"

#include <QDialog>

void JXAboutIV::mousePressEvent(QMouseEvent*) {
    // Ends the modal loop of the dialog this view lies in.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
            dialog->done(QDialog::Accepted);
            return;
        }
    }
}
