#include "JXAlertPresenter.h"

#include "platform/ui/DialogAnswer.h"
#include "platform/ui/WindowMetrics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <deque>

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

// The widest column the box gives its texts before they wrap: about ninety average characters, a
// comfortable line to read.
int comfortableTextWidth(const QWidget* label) {
    return std::max(minimumTextWidth(label), 90 * label->fontMetrics().averageCharWidth());
}

// A message box that sizes itself to its texts. The standard box chooses between one line and
// wrapping by a width limit of its own and then fixes its size, which cuts a text whose label was
// given a width it did not measure. This box lays its texts out itself once it shows: every text
// label wraps, in a column as wide as its longest line, at least the minimum column and at most
// the comfortable one (or the longest word that cannot be broken), never wider than the screen;
// the box takes the height the wrapped texts need and stays on the screen.
class JXAlertBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        fitTexts();
    }
    // The standard box sizes itself again at every layout request: the texts are fitted after it.
    bool event(QEvent* event) override {
        const bool handled = QMessageBox::event(event);
        if (event->type() == QEvent::LayoutRequest && isVisible()) fitTexts();
        return handled;
    }
    void changeEvent(QEvent* event) override {
        QMessageBox::changeEvent(event);
        if (isVisible() && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
            fitTexts();
    }

private:
    int horizontalSpacing() const {
        if (const auto* grid = qobject_cast<const QGridLayout*>(layout())) return grid->horizontalSpacing();
        return layout() ? layout()->spacing() : 0;
    }

    QList<QLabel*> textLabels() const {
        QList<QLabel*> labels;
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
            if (auto* label = findChild<QLabel*>(QString::fromLatin1(name)); label && !label->text().isEmpty())
                labels << label;
        return labels;
    }

    void fitTexts() {
        const QList<QLabel*> labels = textLabels();
        if (labels.isEmpty() || !layout()) return;
        const QRect available = screen() ? screen()->availableGeometry() : QRect();
        // Everything beside the text column: the layout's margins, the icon and its spacing.
        const QMargins margins = layout()->contentsMargins();
        int chrome = margins.left() + margins.right();
        if (auto* icon = findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label")); icon && !icon->isHidden())
            chrome += icon->sizeHint().width() + std::max(0, horizontalSpacing());
        int longestLine = 0, longestWord = 0;
        for (QLabel* label : labels) {
            const QFontMetrics metrics = label->fontMetrics();
            const int padding =
                label->contentsMargins().left() + label->contentsMargins().right() + 2 * label->margin();
            for (const QString& line : label->text().split(QLatin1Char('\n'))) {
                longestLine = std::max(longestLine, metrics.horizontalAdvance(line) + padding + 1);
                for (const QString& word : line.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    longestWord = std::max(longestWord, metrics.horizontalAdvance(word) + padding + 1);
            }
        }
        const QLabel* first = labels.first();
        int column = std::clamp(longestLine, minimumTextWidth(first), comfortableTextWidth(first));
        column = std::max(column, longestWord);
        if (available.isValid()) column = std::min(column, available.width() - chrome - 40);
        for (QLabel* label : labels) {
            label->setWordWrap(true);
            QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            policy.setHeightForWidth(true);
            label->setSizePolicy(policy);
            label->setMinimumWidth(0);
        }
        layout()->activate();
        const int boxWidth = std::max(column + chrome, layout()->totalMinimumSize().width());
        int boxHeight = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(boxWidth)
                                                      : layout()->totalMinimumSize().height();
        if (available.isValid()) boxHeight = std::min(boxHeight, available.height());
        // A sheet grows around its top middle (it stays under its window's bar), a free alert around
        // its centre; either is then kept whole on the screen.
        const QRect before = geometry();
        setFixedSize(boxWidth, boxHeight);
        const int top = parentWidget() ? before.y() : before.y() + (before.height() - boxHeight) / 2;
        QRect placed(before.x() + (before.width() - boxWidth) / 2, top, boxWidth, boxHeight);
        if (available.isValid()) {
            const QRect inside = available.marginsRemoved(vorla::ui::frameMargins(this));
            placed.moveLeft(std::clamp(placed.left(), inside.left(), std::max(inside.left(), inside.right() - boxWidth + 1)));
            placed.moveTop(std::clamp(placed.top(), inside.top(), std::max(inside.top(), inside.bottom() - boxHeight + 1)));
        }
        if (placed.topLeft() != before.topLeft()) setGeometry(placed);
        // The changes of the labels asked for a new layout, which would size the box once more.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }
};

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
    auto* box = new JXAlertBox(parent);
    box->setIcon(iconForStyle(request.style));
    box->setText(request.messageText);
    box->setInformativeText(request.informativeText);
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

namespace {

// One alert shows at a time: an alert asked for while another is up waits for it to be answered
// (two boxes raised together, say at launch, would otherwise lie on top of each other).
struct PendingAlert {
    JXAlertRequest request;
    std::function<void(int button)> completion;
};

std::deque<PendingAlert>& pendingAlerts() {
    static std::deque<PendingAlert> pending;
    return pending;
}

bool& alertShowing() {
    static bool showing = false;
    return showing;
}

void showAlertBox(const JXAlertRequest& request, std::function<void(int button)> completion);

// The next waiting alert, once the event loop has closed the one answered.
void showNextAlert() {
    alertShowing() = false;
    QMetaObject::invokeMethod(
        qApp,
        [] {
            if (alertShowing() || pendingAlerts().empty()) return;
            PendingAlert next = std::move(pendingAlerts().front());
            pendingAlerts().pop_front();
            showAlertBox(next.request, std::move(next.completion));
        },
        Qt::QueuedConnection);
}

void showAlertBox(const JXAlertRequest& request, std::function<void(int button)> completion) {
    alertShowing() = true;
    QWidget* window = request.window ? request.window->window() : nullptr;
    QMessageBox* box = JXMessageBoxAlertPresenter::makeMessageBox(request, window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const int lastIndex = int(std::max<qsizetype>(1, request.buttons.size())) - 1;
    auto answer = [completion = std::move(completion)](int index) {
        showNextAlert();
        if (completion) completion(index);
    };
    // A box that goes with its window unanswered answers the cancel, and the next alert shows.
    vorla::ui::answerOnce(
        box,
        [box, answer, lastIndex](int) {
            const QAbstractButton* clicked = box->clickedButton();
            answer(clicked ? clicked->property("jxAlertButtonIndex").toInt() : lastIndex);
        },
        [answer, lastIndex] { answer(lastIndex); });
    // open() makes the box window-modal; without a window it is shown application-modal.
    if (window) {
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

} // namespace

void JXMessageBoxAlertPresenter::present(const JXAlertRequest& request, std::function<void(int button)> completion) {
    if (alertShowing() || !pendingAlerts().empty()) {
        pendingAlerts().push_back({request, std::move(completion)});
        return;
    }
    showAlertBox(request, std::move(completion));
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
