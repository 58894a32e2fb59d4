/*
 * Builds the acknowledgments window on first use and reuses it after that. Two QPointer globals
 * hold the window and its text view. Each show reloads the text: loadAcknowledgments tries html,
 * md, rtf and rtfd in that order, and the first resource found decides. An RTF resource, or a file
 * that cannot be opened, ends the search with the old text kept.
 */
#include "NSApplication+JXBase.h"

#include "JXDebug.h"
#include "platform/core/Bundle.h"

#include <QFile>
#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

namespace {
QPointer<QWidget> ackWindow;
QPointer<QTextBrowser> ackText;
// Reads stop at 16 MiB; a longer file is cut off there before UTF-8 decoding.
constexpr qint64 kMaximumTextBytes = 16 * 1024 * 1024;

// Fills the text view from "Acknowledgments.html", else ".md"; RTF and RTFD are logged and
// skipped (no reader for them here). Answers whether a resource was read.
bool loadAcknowledgments(QTextBrowser* text) {
    auto bundle = vorla::Bundle::mainBundle();
    if (!bundle) return false;
    const QString name = QStringLiteral("Acknowledgments");
    for (const char* type : {"html", "md", "rtf", "rtfd"}) {
        const QString path = bundle->pathForResource(name, QString::fromLatin1(type));
        if (path.isEmpty()) continue;
        const QString kind = QString::fromLatin1(type);
        // Reached only when neither an html nor an md resource exists, and it ends the search.
        if (kind == QLatin1String("rtf") || kind == QLatin1String("rtfd")) {
            JXLogWarning("{}.{} is not read: rich text of that format is not supported", name, kind);
            return false;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            JXLogWarning("cannot read {}", path);
            return false;
        }
        const QString content = QString::fromUtf8(file.read(kMaximumTextBytes));
        text->setReadOnly(false);
        text->clear();
        if (kind == QLatin1String("html"))
            text->setHtml(content);
        else
            text->setMarkdown(content);
        text->moveCursor(QTextCursor::Start);
        text->setReadOnly(true);
        return true;
    }
    return false;
}
} // namespace

void jx_showAcknowledgments(QObject*) {
    // The guarded pointer turns null if the window is destroyed, so it is then built anew.
    if (!ackWindow) {
        auto* window = new QWidget(nullptr, Qt::Window);
        // Closing only hides the window, so the same window and text view come back on the next
        // show.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setWindowTitle(QStringLiteral("Acknowledgments"));
        auto* layout = new QVBoxLayout(window);
        auto* text = new QTextBrowser(window);
        text->setOpenExternalLinks(true);
        layout->addWidget(text);
        window->resize(520, 600);
        ackWindow = window;
        ackText = text;
    }
    // A failed load leaves the text view as it was.
    loadAcknowledgments(ackText);
    ackWindow->show();
    ackWindow->raise();
    ackWindow->activateWindow();
}

QWidget* jx_acknowledgmentsWindow() {
    return ackWindow;
}
QTextBrowser* jx_acknowledgmentsTextView() {
    return ackText;
}
