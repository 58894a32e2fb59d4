/*
 * Maps the clicked button of a message box to return codes counted from 1000. It also runs the box
 * as a sheet through jx_beginSheet and computes the code when the sheet ends.
 */
#include "NSAlert+JXBase.h"

#include "NSApplication+QuorBase.h"

#include <QAbstractButton>
#include <QMessageBox>

int jx_alertReturnCode(const QMessageBox* self) {
    if (!self) return 0;
    const QAbstractButton* clicked = self->clickedButton();
    const auto buttons = self->buttons();
    const qsizetype index = clicked ? buttons.indexOf(const_cast<QAbstractButton*>(clicked)) : -1;
    // The third listed button, index 2, gives 1002; with no clicked button, the dialog's result is
    // returned.
    return index >= 0 ? JXAlertFirstButtonReturn + int(index) : self->result();
}

void jx_beginSheetModalForWindow(QMessageBox* self, QWidget* window,
                                 std::function<void(QMessageBox*, int)> completionHandler) {
    if (!self) return;
    // The sheet's own integer is ignored and the code is computed again from the clicked button.
    jx_beginSheet(self, window, [self, handler = std::move(completionHandler)](int) {
        if (handler) handler(self, jx_alertReturnCode(self));
    });
}
