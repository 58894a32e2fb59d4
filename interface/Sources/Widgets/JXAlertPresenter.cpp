#include "JXAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace {

std::shared_ptr<JXAlertPresenter>& installedPresenter() {
    static std::shared_ptr<JXAlertPresenter> presenter;
    return presenter;
}

QMessageBox::Icon iconForStyle(JXAlertRequest::Style style) {
    switch (style) {
    case JXAlertRequest::Informational: return QMessageBox::Information;
    case JXAlertRequest::Critical: return QMessageBox::Critical;
    case JXAlertRequest::Warning: break;
    }
    return QMessageBox::Warning;
}

// The narrowest column the box gives its texts, about fifty average characters: without it a
// short message (a title and version) makes the box as narrow as that line, and the informative
// text wraps after every word or two.
int minimumTextWidth(const QWidget* label) {
    return std::min(50 * label->fontMetrics().averageCharWidth(), 420);
}

} // namespace

JXAlertPresenter::~JXAlertPresenter() = default;

std::shared_ptr<JXAlertPresenter> JXAlertPresenter::shared() {
    if (installedPresenter()) return installedPresenter();
    static const std::shared_ptr<JXAlertPresenter> standard = std::make_shared<JXMessageBoxAlertPresenter>();
    return standard;
}

void JXAlertPresenter::install(std::shared_ptr<JXAlertPresenter> presenter) {
    installedPresenter() = std::move(presenter);
}

QMessageBox* JXMessageBoxAlertPresenter::makeMessageBox(const JXAlertRequest& request, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setIcon(iconForStyle(request.style));
    box->setText(request.messageText);
    box->setInformativeText(request.informativeText);
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
        label->setMinimumWidth(minimumTextWidth(label));
    const QStringList titles = request.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : request.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // Accept roles keep the order of the request in every layout; the box is answered by index.
        QPushButton* button = box->addButton(titles[i], QMessageBox::AcceptRole);
        button->setProperty("jxAlertButtonIndex", int(i));
        if (i == 0) box->setDefaultButton(button);
        if (i == titles.size() - 1) box->setEscapeButton(button);
    }
    return box;
}

void JXMessageBoxAlertPresenter::present(const JXAlertRequest& request, std::function<void(int button)> completion) {
    QWidget* window = request.window ? request.window->window() : nullptr;
    QMessageBox* box = makeMessageBox(request, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const int lastIndex = int(std::max<qsizetype>(1, request.buttons.size())) - 1;
    auto answered = std::make_shared<bool>(false);
    auto finish = [box, answered, lastIndex, completion = std::move(completion)] {
        if (*answered) return;
        *answered = true;
        const QAbstractButton* clicked = box->clickedButton();
        const int index = clicked ? clicked->property("jxAlertButtonIndex").toInt() : lastIndex;
        if (completion) completion(index);
    };
    QObject::connect(box, &QDialog::finished, box, [finish](int) { finish(); });
    // open() makes the box window-modal; without a window it is shown application-modal.
    if (window) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

void JXRecordingAlertPresenter::present(const JXAlertRequest& request, std::function<void(int button)> completion) {
    shown.push_back(request);
    int answer = 0;
    if (!answers.empty()) {
        answer = answers.front();
        answers.pop_front();
    }
    if (completion) completion(answer);
}

QStringList JXRecordingAlertPresenter::messages() const {
    QStringList texts;
    for (const JXAlertRequest& r : shown) texts.append(r.messageText);
    return texts;
}

JXScopedAlertPresenter::JXScopedAlertPresenter(std::shared_ptr<JXAlertPresenter> presenter)
    : m_previous(installedPresenter()) {
    JXAlertPresenter::install(std::move(presenter));
}

JXScopedAlertPresenter::~JXScopedAlertPresenter() { JXAlertPresenter::install(m_previous); }
