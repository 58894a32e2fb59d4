#pragma once
// The one place the library shows an alert panel and waits for its answer. The default shows a
// non-native QMessageBox, window-modal on the given window or application-modal without one,
// and answers the return code of the clicked button (JXAlertFirstButtonReturn for the first).
// An application or a test replaces it (a test installs one that records the request and
// answers at once); an empty presenter restores the default. Main thread only.

#include "NSAlert+JXBase.h"

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

struct JXAlertRequest {
    QString title;
    QString message;
    QStringList buttons; // in the order they are added; "OK" when empty
    QMessageBox::Icon icon = QMessageBox::Warning;
    QWidget* window = nullptr; // window-modal on it; application-modal when null
};

using JXAlertPresenter = std::function<int(const JXAlertRequest&)>;

// Installs the presenter; answers the one it replaces (empty when that was the default).
JXAlertPresenter jx_setAlertPresenter(JXAlertPresenter presenter);
// Shows the alert through the installed presenter and answers its return code.
int jx_presentAlert(const JXAlertRequest& request);
