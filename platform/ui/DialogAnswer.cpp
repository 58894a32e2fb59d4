#include "platform/ui/DialogAnswer.h"

#include <QDialog>

#include <memory>
#include <utility>

namespace vorla::ui {

void answerOnce(QDialog* dialog, std::function<void(int result)> finished, std::function<void()> gone) {
    if (!dialog) {
        if (gone) gone();
        return;
    }
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [answered, finished = std::move(finished)](int result) {
        if (std::exchange(*answered, true)) return;
        if (finished) finished(result);
    });
    // No context object: the dialog is going, and the answer still has to be given.
    QObject::connect(dialog, &QObject::destroyed, [answered, gone = std::move(gone)] {
        if (std::exchange(*answered, true)) return;
        if (gone) gone();
    });
}

} // namespace vorla::ui
