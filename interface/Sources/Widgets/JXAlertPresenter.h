#pragma once
// The one place alerts are shown. Callers describe an alert (style, message, informative text,
// button titles) and get the index of the button pressed through a completion; the installed
// presenter decides how it is shown. The standard presenter runs a non-native QMessageBox,
// window-modal on the given window when there is one, application-modal otherwise, and returns at
// once (the completion runs when the box is dismissed). Tests install a recording presenter that
// answers from a script instead of blocking on a modal box.
//
// Main thread only.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class QMessageBox;

struct JXAlertRequest {
    enum Style { Warning = 0, Informational = 1, Critical = 2 };
    Style style = Warning;
    QString messageText;
    QString informativeText;
    // In the order they appear; the first is the default. Empty: one "OK" button.
    QStringList buttons;
    // The window the alert is modal to; null: application-modal.
    QPointer<QWidget> window;
};

class JXAlertPresenter {
public:
    virtual ~JXAlertPresenter();
    // Shows the alert; completion (may be null) is called once with the index of the button pressed
    // (0: the first). An alert dismissed without a button answers the last button (the cancel).
    virtual void present(const JXAlertRequest& request, std::function<void(int button)> completion) = 0;

    // The installed presenter, else the standard one. Never null.
    static std::shared_ptr<JXAlertPresenter> shared();
    // Null restores the standard presenter.
    static void install(std::shared_ptr<JXAlertPresenter> presenter);
};

// Non-native message boxes.
class JXMessageBoxAlertPresenter : public JXAlertPresenter {
public:
    void present(const JXAlertRequest& request, std::function<void(int button)> completion) override;
    // The box the request makes (not shown); its buttons in the request's order.
    static QMessageBox* makeMessageBox(const JXAlertRequest& request, QWidget* parent);
};

// Records the alerts and answers each from the script of button indexes (without one: 0), at once.
class JXRecordingAlertPresenter : public JXAlertPresenter {
public:
    void present(const JXAlertRequest& request, std::function<void(int button)> completion) override;
    std::vector<JXAlertRequest> shown;
    std::deque<int> answers;
    QStringList messages() const;
};

// Installs a presenter for the lifetime of the guard and restores the previous one after.
class JXScopedAlertPresenter {
public:
    explicit JXScopedAlertPresenter(std::shared_ptr<JXAlertPresenter> presenter);
    ~JXScopedAlertPresenter();
    JXScopedAlertPresenter(const JXScopedAlertPresenter&) = delete;
    JXScopedAlertPresenter& operator=(const JXScopedAlertPresenter&) = delete;

private:
    std::shared_ptr<JXAlertPresenter> m_previous;
};
