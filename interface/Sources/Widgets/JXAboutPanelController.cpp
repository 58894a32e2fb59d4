/*
 * Builds an about dialog on first use, runs it modally and then fades it out by lowering the
 * window opacity on a timer. showWindow builds the dialog, makes it opaque and calls exec. When
 * the modal loop ends, as after a click on the icon view, it starts a kFadeMilliseconds timer and
 * takes one fade step at once. Each step lowers alpha by 0.2; at zero the timer is destroyed, the
 * dialog hidden and alpha reset, so the next showing starts opaque. The event filter turns a close
 * request into a fade.
 */
#include "JXAboutPanelController.h"

#include "JXAboutIV.h"
#include "JXDebug.h"
#include "NSBundle+QuorBase.h"
#include "platform/core/Bundle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

const char* const JXAboutPanelController::kTwitterURL = "https://twitter.com/fenwarde";
const char* const JXAboutPanelController::kFacebookURL = "https://www.facebook.com/fenwarde";

namespace {
// Reads a credits-like resource of the main bundle as HTML: "<name>.html"; an RTF or RTFD
// resource is logged and skipped, as no reader for those exists here. Empty when none.
QString readRichResource(const QString& name, bool* found) {
    *found = false;
    // Without a main bundle, nothing is found.
    auto bundle = vorla::Bundle::mainBundle();
    if (!bundle) return {};
    const QString html = bundle->pathForResource(name, QStringLiteral("html"));
    if (!html.isEmpty()) {
        QFile file(html);
        if (file.open(QIODevice::ReadOnly)) {
            *found = true;
            // At most 16 MiB is read and decoded as UTF-8. found is set even when the file is
            // empty.
            return QString::fromUtf8(file.read(16 * 1024 * 1024));
        }
        // A file that exists but cannot be opened is logged and leaves found false.
        JXLogWarning("cannot read {}", html);
        return {};
    }
    // RTF forms are checked only when no HTML exists, and they are only logged.
    for (const char* type : {"rtf", "rtfd"}) {
        const QString path = bundle->pathForResource(name, QString::fromLatin1(type));
        if (!path.isEmpty()) {
            JXLogWarning("{}.{} is not read: rich text of that format is not supported", name, type);
            return {};
        }
    }
    return {};
}
} // namespace

JXAboutPanelController::JXAboutPanelController(QObject* parent) : QObject(parent) {}

JXAboutPanelController::~JXAboutPanelController() {
    // The dialog has no parent, so the controller deletes it. The QPointer reads null if the
    // dialog is already gone.
    delete window_.data();
}

QString JXAboutPanelController::versionString() const {
    return QStringLiteral("%1 %2").arg(jx_name(), jx_marketingVersion());
}

QString JXAboutPanelController::buildVersionString() const {
    return QStringLiteral("(build %1)").arg(jx_buildVersion());
}

void JXAboutPanelController::buildWindow() {
    if (window_) return;
    auto* dialog = new QDialog(nullptr, Qt::FramelessWindowHint | Qt::Dialog);
    // Closing then keeps the dialog alive for the next showWindow.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // The filter lets eventFilter catch the dialog's close events.
    dialog->installEventFilter(this);
    auto* layout = new QVBoxLayout(dialog);
    iconView_ = new JXAboutIV(dialog);
    iconView_->setAlignment(Qt::AlignCenter);
    iconView_->setPixmap(QApplication::windowIcon().pixmap(128, 128));
    versionTF_ = new QLabel(versionString() + QLatin1Char(' ') + buildVersionString(), dialog);
    versionTF_->setAlignment(Qt::AlignCenter);
    aboutTextView_ = new QTextBrowser(dialog);
    aboutTextView_->setOpenLinks(false); // links go through the desktop service, never run as code
    // Only http and https links are opened; any other scheme is ignored.
    connect(aboutTextView_, &QTextBrowser::anchorClicked, this, [](const QUrl& url) {
        if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
            QDesktopServices::openUrl(url);
    });
    layout->addWidget(iconView_);
    layout->addWidget(versionTF_);
    layout->addWidget(aboutTextView_);
    dialog->resize(420, 480);
    window_ = dialog;

    bool found = false;
    const QString credits = readRichResource(QStringLiteral("Credits"), &found);
    if (found) {
        // The view scrolls back to the top so the credits open at their first line.
        aboutTextView_->setPlainText(QString());
        aboutTextView_->setHtml(credits);
        aboutTextView_->verticalScrollBar()->setValue(0);
    }
}

void JXAboutPanelController::showWindow(QObject*) {
    buildWindow();
    // Opacity is reset because a fade from an earlier showing may have left it lowered.
    setAlpha(1.0);
    window_->raise();
    window_->exec(); // returns when the modal loop is stopped, as by a click on the icon view
    startFade();
    // The first step runs at once: alpha goes from 1.0 to 0.8, then falls by 0.2 on each tick.
    fade();
}

bool JXAboutPanelController::windowShouldClose() {
    startFade();
    // Returning false makes eventFilter ignore the close, so the dialog stays until the fade hides
    // it.
    return false;
}

void JXAboutPanelController::fade() {
    if (!window_) return;
    if (alpha_ > 0) {
        // Clamped at 0 so that the next tick takes the hiding branch.
        setAlpha(std::max(alpha_ - 0.2, 0.0)); // never below 0
    } else {
        if (timer_) {
            timer_->stop();
            // deleteLater is used because fade runs from this timer's own timeout signal.
            timer_->deleteLater();
            timer_ = nullptr;
        }
        window_->hide();
        setAlpha(1.0);
    }
}

void JXAboutPanelController::showTwitterPage() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kTwitterURL)));
}

void JXAboutPanelController::showFacebookPage() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(kFacebookURL)));
}

bool JXAboutPanelController::isFadeTimerActive() const {
    return timer_ && timer_->isActive();
}

bool JXAboutPanelController::eventFilter(QObject* watched, QEvent* event) {
    // Only close events of the dialog are intercepted; all other events pass through.
    if (watched == window_ && event->type() == QEvent::Close) {
        if (!windowShouldClose()) {
            event->ignore();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void JXAboutPanelController::startFade() {
    // A fade already running is replaced, so two timers never step the same fade.
    if (timer_) {
        timer_->stop();
        timer_->deleteLater();
    }
    // The controller parents the timer, so it is freed with the controller.
    timer_ = new QTimer(this);
    timer_->setInterval(kFadeMilliseconds);
    connect(timer_, &QTimer::timeout, this, &JXAboutPanelController::fade);
    timer_->start();
}

void JXAboutPanelController::setAlpha(double alpha) {
    alpha_ = alpha;
    // alpha_ is kept even without a window, so alphaValue reflects the last value set.
    if (window_) window_->setWindowOpacity(alpha);
}
