// The replaceable alert presenter: real non-native message boxes, window-modal on a window or
// application-modal, answered by index in the order the buttons were given; the recording
// presenter and its installation.
#include "JXAlertPresenter.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (QAbstractButton* b : box->buttons())
        if (b->text() == title) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Checks a box shown over a window: it becomes a child of that window, and its default button is
// the first one listed. present() returns before any answer, and the answer is the clicked
// button's position in request.buttons.
TEST(AlertPresenter, MessageBoxIsWindowModalAndAnswersTheButtonIndex) {
    QWidget window;
    window.resize(400, 300);
    window.show();
    JXAlertRequest request;
    request.style = JXAlertRequest::Critical;
    request.messageText = QStringLiteral("The file could not be read.");
    request.informativeText = QStringLiteral("It is damaged.");
    request.buttons = {QStringLiteral("Retry"), QStringLiteral("Skip"), QStringLiteral("Cancel")};
    request.window = &window;
    std::optional<int> answer;
    // The presenter is a temporary that is destroyed at the end of this statement, so the box must
    // go on working and answering without it.
    JXMessageBoxAlertPresenter().present(request, [&](int b) { answer = b; });
    QApplication::processEvents();
    const auto boxes = window.findChildren<QMessageBox*>();
    ASSERT_EQ(boxes.size(), 1);
    QMessageBox* box = boxes.front();
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->text(), request.messageText);
    EXPECT_EQ(box->informativeText(), request.informativeText);
    EXPECT_EQ(box->defaultButton(), buttonTitled(box, "Retry"));
    EXPECT_FALSE(answer.has_value()); // returns at once; the answer comes later
    QTest::mouseClick(buttonTitled(box, "Skip"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(answer.has_value());
    // "Skip" is second in request.buttons, so its index is 1.
    EXPECT_EQ(*answer, 1);
    // Flushes pending deleteLater calls; until they run, the closed box would still be found as a
    // child of the window.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty()); // the box is gone
}

// Without request.window the box has no parent window, so it is found through activeModalWidget
// rather than findChildren.
TEST(AlertPresenter, WithoutAWindowTheBoxIsApplicationModalAndEscapeAnswersTheLast) {
    JXAlertRequest request;
    request.messageText = QStringLiteral("Quit?");
    request.buttons = {QStringLiteral("Quit"), QStringLiteral("Cancel")};
    int calls = 0, answer = -1;
    JXMessageBoxAlertPresenter().present(request, [&](int b) { ++calls, answer = b; });
    QApplication::processEvents();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    // reject() is what Escape does; with buttons {"Quit", "Cancel"} the expected answer is the
    // last index, 1, given exactly once.
    box->reject(); // dismissed without a button
    QApplication::processEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(answer, 1);

    // No buttons: one "OK"; a null completion is allowed.
    JXAlertRequest plain;
    plain.messageText = QStringLiteral("Done.");
    // A null completion must not crash when the box is answered; the click below only checks that.
    JXMessageBoxAlertPresenter().present(plain, nullptr);
    QApplication::processEvents();
    box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("OK"));
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    QApplication::processEvents();
}

// Alerts asked for together (a damaged document and a file that is not there, at launch) come one
// after the other, each answered on its own; a box gone with its window answers its cancel and
// lets the next one show.
TEST(AlertPresenter, AlertsAskedForTogetherShowOneAtATime) {
    // Dialogs count among QApplication's top-level widgets even when they have a parent, so both
    // free boxes and boxes over a window are listed here; hidden boxes are left out.
    const auto visibleBoxes = [] {
        QStringList texts;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) texts << box->text();
        return texts;
    };
    // After the click, deferred deletes are flushed and events processed again, so the closed box
    // is gone and the next waiting box has had its turn to show.
    const auto answerShown = [&](const QString& title) {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::mouseClick(buttonTitled(box, title), Qt::LeftButton);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    };
    // The window is on the heap so the test can delete it while its box is still waiting to be
    // answered.
    auto* window = new QWidget;
    window->resize(400, 300);
    window->show();

    std::vector<std::pair<QString, int>> answers;
    const auto ask = [&](const QString& text, QWidget* over, QStringList buttons) {
        JXAlertRequest request;
        request.messageText = text;
        request.buttons = std::move(buttons);
        request.window = over;
        // The completion copies text because ask() returns long before the answer arrives; answers
        // is captured by reference and lives for the whole test.
        JXMessageBoxAlertPresenter().present(request, [&answers, text](int b) { answers.emplace_back(text, b); });
    };
    // No buttons means a single "OK", so the first alert is answered 0.
    ask(QStringLiteral("First"), nullptr, {});
    ask(QStringLiteral("Second"), window, {QStringLiteral("Keep"), QStringLiteral("Cancel")});
    ask(QStringLiteral("Third"), nullptr, {QStringLiteral("Yes"), QStringLiteral("No")});
    QApplication::processEvents();
    // Three alerts were asked for, yet only the first is visible; the other two wait in the order
    // they were asked.
    EXPECT_EQ(visibleBoxes(), QStringList{QStringLiteral("First")});

    answerShown(QStringLiteral("OK"));
    EXPECT_EQ(visibleBoxes(), QStringList{QStringLiteral("Second")});
    // The second box's window closes under it: its cancel, then the third.
    delete window;
    QApplication::processEvents();
    // Deleting the second box's window answers that alert with the index of its last button,
    // "Cancel" (1), and the third box then shows.
    EXPECT_EQ(visibleBoxes(), QStringList{QStringLiteral("Third")});
    answerShown(QStringLiteral("No"));
    EXPECT_TRUE(visibleBoxes().isEmpty());
    // First got "OK" (0), Second got its cancel from the deleted window (1), and Third got "No"
    // (1), in the order asked.
    const std::vector<std::pair<QString, int>> expected{
        {QStringLiteral("First"), 0}, {QStringLiteral("Second"), 1}, {QStringLiteral("Third"), 1}};
    EXPECT_EQ(answers, expected);
}

// A short message over a long informative sentence must not squeeze that sentence into several
// lines.
TEST(AlertPresenter, AShortMessageLeavesItsInformativeSentenceRoomForOneLine) {
    QWidget window;
    window.resize(900, 600);
    window.show();
    JXAlertRequest request;
    request.style = JXAlertRequest::Informational;
    request.messageText = QStringLiteral("Vorla 1"); // a name and version, as the About box has
    request.informativeText = QStringLiteral("High-dynamic-range photography on Linux.");
    request.window = &window;
    JXMessageBoxAlertPresenter().present(request, nullptr);
    QApplication::processEvents();
    auto* box = window.findChild<QMessageBox*>();
    ASSERT_TRUE(box);
    // Waits until the box is exposed so that the labels have their final layout sizes before they
    // are measured.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    // "qt_msgbox_label" and "qt_msgbox_informativelabel" are the object names QMessageBox gives
    // its two text labels.
    auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(message && informative);
    // The sentence stands on one line: its label is as wide as the sentence and one line high.
    const QFontMetrics metrics = informative->fontMetrics();
    // The label's contents are at least as wide as the sentence's unbroken advance, so no wrapping
    // is needed.
    EXPECT_GE(informative->contentsRect().width(), metrics.horizontalAdvance(request.informativeText));
    // The sentence is laid out with word wrap inside the label's width, with an effectively
    // unbounded height; less than two line spacings high means it takes a single line.
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, informative->contentsRect().width(), 10000),
                                               Qt::TextWordWrap, request.informativeText);
    EXPECT_LT(wrapped.height(), 2 * metrics.lineSpacing());
    // Both texts lie whole inside the box.
    for (QLabel* label : {message, informative})
        EXPECT_TRUE(box->rect().contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size())))
            << label->text().toStdString();
    // Saves a picture of the box into a test-output folder beside the application directory;
    // mkpath creates the folder if it is missing, and the result of save is not checked.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output");
    QDir().mkpath(folder);
    box->grab().save(folder + QStringLiteral("/alert_short_message.png"));
    // The completion is null here, so closing the box only has to leave nothing behind.
    box->reject();
    QApplication::processEvents();
}

// What a label of a box cannot show of its text (its lines as the label lays them out, against the
// label's contents rectangle); empty when the text shows whole.
QString cutText(const QLabel* label) {
    // A missing label or an empty text counts as nothing cut.
    if (!label || label->text().isEmpty()) return {};
    const QRect room = label->contentsRect();
    // Word wrap is used only if the label itself wraps, so the measurement matches the label's own
    // layout; without it, each "\n" line is measured unbroken.
    const int flags = Qt::AlignLeft | Qt::AlignTop | (label->wordWrap() ? Qt::TextWordWrap : 0);
    // The 100000 height leaves only the width to constrain wrapping; for example, needing 420 x 34
    // in a room of 400 x 40 is reported as cut because of its width.
    const QRect needed =
        label->fontMetrics().boundingRect(QRect(0, 0, room.width(), 100000), flags, label->text());
    if (needed.width() <= room.width() && needed.height() <= room.height()) return {};
    // Only the first 40 characters of the text go into the report, to keep failure messages short.
    return QStringLiteral("\"%1\" needs %2 x %3, has %4 x %5")
        .arg(label->text().left(40))
        .arg(needed.width())
        .arg(needed.height())
        .arg(room.width())
        .arg(room.height());
}

// The shown box's texts whole, inside the box, and the box whole on its screen.
void expectWholeTexts(QMessageBox* box) {
    // availableGeometry excludes the screen areas taken by the desktop, and frameGeometry includes
    // the window frame, so the whole box must fit on the usable screen.
    const QRect screen = box->screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(box->frameGeometry()))
        << "box at " << box->frameGeometry().x() << "," << box->frameGeometry().y() << " "
        << box->frameGeometry().width() << "x" << box->frameGeometry().height();
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        auto* label = box->findChild<QLabel*>(QString::fromLatin1(name));
        // A box without informative text may have no such label, or an empty one; that case is
        // skipped.
        if (!label || label->text().isEmpty()) continue;
        EXPECT_TRUE(label->isVisible()) << name;
        const QString cut = cutText(label);
        EXPECT_TRUE(cut.isEmpty()) << name << ": " << cut.toStdString();
        EXPECT_TRUE(box->rect().contains(QRect(label->mapTo(box, QPoint(0, 0)), label->size()))) << name;
    }
}

// Three point sizes × shown or unshown window × five texts gives 30 boxes, each checked and then
// answered "Cancel".
TEST(AlertPresenter, EveryTextShowsWholeAtTheFontSizesOfADesktop) {
    struct Texts {
        const char* what;
        QString message;
        QString informative;
    };
    // The name contains no spaces, so word wrap cannot break it and the label has to be wide
    // enough for the whole run.
    const QString longName = QStringLiteral("Holiday_2024_Lighthouse_Bracket_Evening_Session_Final_Version.vorla");
    const std::vector<Texts> table = {
        {"a question of one long sentence",
         QStringLiteral("Do you want to send the result back to the host application before closing?"), {}},
        {"a title over a long reason",
         QStringLiteral("The document \u201c%1\u201d could not be opened.").arg(QStringLiteral("Evening")),
         QStringLiteral("The document is damaged: its archive could not be read, a value of the wrong kind stands "
                        "where the exposures of the photographs are kept.")},
        {"a long name that cannot be broken",
         QStringLiteral("The document \u201c%1\u201d could not be opened.").arg(longName), {}},
        {"a list of files, one a line",
         QStringLiteral("Some photos of this document could not be read"),
         QStringLiteral("They keep their places in the bracket but show no picture:\n"
                        "/home/someone/Pictures/Trips/2024/IMG_4410.CR2: the file is incomplete\n"
                        "/home/someone/Pictures/Trips/2024/IMG_4411.CR2: the file is incomplete")},
        {"a short title", QStringLiteral("Vorla 1"), QStringLiteral("High-dynamic-range photography on Linux.")},
    };
    const QFont standard = QApplication::font();
    for (const double points : {9.0, 11.0, 13.0}) {
        QFont font = standard;
        font.setPointSizeF(points);
        // QApplication::setFont changes the default font for the boxes created afterwards; the
        // standard font is put back at the end.
        QApplication::setFont(font);
        for (const bool onWindow : {false, true}) {
            QWidget window;
            window.resize(760, 560);
            // When onWindow is false the window stays hidden and request.window is left unset, so
            // the box is application-modal.
            if (onWindow) window.show();
            for (const Texts& texts : table) {
                SCOPED_TRACE(std::string(texts.what) + " at " + std::to_string(points) + " points" +
                             (onWindow ? " on a window" : ""));
                JXAlertRequest request;
                request.messageText = texts.message;
                request.informativeText = texts.informative;
                request.buttons = {QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")};
                if (onWindow) request.window = &window;
                std::optional<int> answer;
                JXMessageBoxAlertPresenter().present(request, [&](int b) { answer = b; });
                // No events are processed first, so the box is expected to be the active modal
                // widget as soon as present() returns.
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                ASSERT_NE(box, nullptr);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
                QApplication::processEvents();
                expectWholeTexts(box);
                QTest::mouseClick(buttonTitled(box, QStringLiteral("Cancel")), Qt::LeftButton);
                QApplication::processEvents();
                ASSERT_TRUE(answer.has_value());
                // "Cancel" is third in the request's buttons, so its index is 2.
                EXPECT_EQ(*answer, 2);
                // Deletes the answered box now, so the next iteration's activeModalWidget cannot
                // return the old box.
                QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
        }
    }
    QApplication::setFont(standard);
}

// Answers are expected synchronously here: they are checked right after present() returns.
TEST(AlertPresenter, RecordingPresenterIsInstalledForAScopeAndAnswersFromItsScript) {
    const auto standard = JXAlertPresenter::shared();
    ASSERT_NE(standard, nullptr);
    auto recording = std::make_shared<JXRecordingAlertPresenter>();
    // The script holds one answer: the first alert is answered 2, and the second, with the script
    // used up, gets 0, as the expectation below shows.
    recording->answers = {2};
    {
        // While scope lives, shared() returns the recording presenter; when scope is destroyed,
        // the earlier presenter is shared again.
        JXScopedAlertPresenter scope(recording);
        EXPECT_EQ(JXAlertPresenter::shared(), recording);
        std::vector<int> answers;
        JXAlertRequest r;
        r.messageText = QStringLiteral("first");
        JXAlertPresenter::shared()->present(r, [&](int b) { answers.push_back(b); });
        r.messageText = QStringLiteral("second");
        JXAlertPresenter::shared()->present(r, [&](int b) { answers.push_back(b); });
        EXPECT_EQ(answers, (std::vector<int>{2, 0}));
        // Each presented request's messageText is recorded, in the order of the calls.
        EXPECT_EQ(recording->messages(), (QStringList{"first", "second"}));
    }
    EXPECT_EQ(JXAlertPresenter::shared(), standard);
}

} // namespace
