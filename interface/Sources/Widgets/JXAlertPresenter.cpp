#include "JXAlertPresenter.h"

#include "NSAlert+JXBase.h"

#include <QEventLoop>
#include <QPushButton>

namespace {

JXAlertPresenter& installedPresenter() {
    static JXAlertPresenter presenter;
    return presenter;
}

int presentWithMessageBox(const JXAlertRequest& request) {
    QMessageBox box(request.window);
    // A widget dialog: this Qt has no native message box.
    box.setIcon(request.icon);
    box.setWindowTitle(request.title);
    box.setText(request.title);
    box.setInformativeText(request.message);
    const QStringList buttons = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (const QString& title : buttons) box.addButton(title, QMessageBox::AcceptRole);
    box.setWindowModality(request.window ? Qt::WindowModal : Qt::ApplicationModal);
    box.exec();
    return jx_alertReturnCode(&box);
}

} // namespace

JXAlertPresenter jx_setAlertPresenter(JXAlertPresenter presenter) {
    JXAlertPresenter previous = std::move(installedPresenter());
    installedPresenter() = std::move(presenter);
    return previous;
}

int jx_presentAlert(const JXAlertRequest& request) {
    const JXAlertPresenter& presenter = installedPresenter();
    return presenter ? presenter(request) : presentWithMessageBox(request);
}
