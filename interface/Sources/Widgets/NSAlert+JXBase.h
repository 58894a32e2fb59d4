#pragma once
// An alert run as a sheet on a window with a completion closure.

#include <functional>

class QMessageBox;
class QWidget;

// Return codes of an alert: the first, second and third button added.
inline constexpr int JXAlertFirstButtonReturn = 1000;
inline constexpr int JXAlertSecondButtonReturn = 1001;
inline constexpr int JXAlertThirdButtonReturn = 1002;

// The return code of the alert's clicked button: 1000 + its position among the buttons in the
// order they were added (custom buttons first, as the box lists them); the dialog's result
// when no button was clicked.
int jx_alertReturnCode(const QMessageBox* self);
// Runs the alert window-modal on the window; when it ends the closure is called once with the
// alert and the return code, then dropped. A null closure is allowed.
void jx_beginSheetModalForWindow(QMessageBox* self, QWidget* window,
                                 std::function<void(QMessageBox*, int)> completionHandler);
