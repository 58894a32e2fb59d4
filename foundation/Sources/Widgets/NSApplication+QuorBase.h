#pragma once
// Window-modal sheets with an end callback.

#include <functional>

class QDialog;
class QWidget;

// Shows `sheet` modal to `window` (window-modal; the window stays responsive to nothing else)
// and, when the sheet ends, calls `didEndBlock` once with its return code (the dialog's
// result) and drops it. Without a closure nothing is called.
void jx_beginSheet(QDialog* sheet, QWidget* modalForWindow, std::function<void(int)> didEndBlock);
