/*
 * Opens a dialog as a sheet over a window's top-level window, or application-modal when no window
 * is given, and runs the end callback once through a single-shot connection to finished.
 */
#include "NSApplication+QuorBase.h"

#include <QDialog>

#include <memory>

void jx_beginSheet(QDialog* sheet, QWidget* window, std::function<void(int)> didEndBlock) {
    if (!sheet) return;
    // Reparenting only when needed keeps the dialog's current flags, with Sheet added to them.
    if (window && sheet->parentWidget() != window->window())
        sheet->setParent(window->window(), sheet->windowFlags() | Qt::Sheet);
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    // The closure is kept while the sheet runs and dropped after its one call.
    auto block = std::make_shared<std::function<void(int)>>(std::move(didEndBlock));
    QObject::connect(
        sheet, &QDialog::finished, sheet,
        [block](int code) {
            if (*block) {
                // The closure is moved out and cleared before the call, so a re-entrant finished
                // signal finds nothing left to run.
                auto f = std::move(*block);
                *block = nullptr;
                f(code);
            }
        },
        Qt::SingleShotConnection);
    // open() returns at once; the result arrives only through finished.
    sheet->open();
}
