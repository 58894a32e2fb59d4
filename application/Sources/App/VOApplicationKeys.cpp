#include "VOApplicationKeys.h"

#include "VOApplicationDialogs.h"
#include "VOApplicationServices.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QWidget>

namespace {

struct ApplicationCommand {
    const QString* action;
    QKeySequence::StandardKey standard;
    QKeyCombination fixed;
};

const ApplicationCommand kCommands[] = {
    {&VOApplicationServices::kNewDocumentAction, QKeySequence::New, Qt::CTRL | Qt::Key_N},
    {&VOApplicationServices::kOpenDocumentAction, QKeySequence::Open, Qt::CTRL | Qt::Key_O},
    {&VOApplicationServices::kShowPreferencesAction, QKeySequence::Preferences, Qt::CTRL | Qt::Key_Comma},
    {&VOApplicationServices::kQuitAction, QKeySequence::Quit, Qt::CTRL | Qt::Key_Q},
};

} // namespace

VOApplicationKeys::VOApplicationKeys(QObject* parent) : QObject(parent) {
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

VOApplicationKeys::~VOApplicationKeys() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

QString VOApplicationKeys::actionForKey(QKeyCombination key) {
    // Keypad keys and the like count as the plain key.
    const QKeySequence pressed(QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key()));
    for (const ApplicationCommand& command : kCommands) {
        if (pressed == QKeySequence(command.fixed)) return *command.action;
        for (const QKeySequence& binding : QKeySequence::keyBindings(command.standard))
            if (pressed == binding) return *command.action;
    }
    return {};
}

bool VOApplicationKeys::isCloseKey(QKeyCombination key) {
    const QKeySequence pressed(QKeyCombination(key.keyboardModifiers() & ~Qt::KeypadModifier, key.key()));
    if (pressed == QKeySequence(Qt::CTRL | Qt::Key_W)) return true;
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(QKeySequence::Close);
    return bindings.contains(pressed);
}

QWidget* VOApplicationKeys::windowToClose() {
    QWidget* front = QApplication::activeWindow();
    if (!front) return nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return front;
    if (modal != front) return nullptr;
    // The start-up window closes as its title bar's button closes it; the preferences as always.
    if (qobject_cast<VOStartupWindow*>(modal) || qobject_cast<VOPreferencesWindow*>(modal)) return front;
    // An alert that only tells something (its one button, as the acknowledgments): closing it is
    // that button, as Esc is. An alert that asks keeps its keys.
    if (const auto* box = qobject_cast<QMessageBox*>(modal); box && box->buttons().size() == 1) return front;
    return nullptr;
}

bool VOApplicationKeys::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->isAutoRepeat() || !(key->modifiers() & Qt::ControlModifier)) return false;
    if (isCloseKey(key->keyCombination())) {
        // Closed as its title bar's button closes it.
        QWidget* front = windowToClose();
        if (!front) return false;
        front->close();
        return true;
    }
    const QString action = actionForKey(key->keyCombination());
    if (action.isEmpty()) return false;
    const auto delegate = VOApplicationServices::sharedAppController();
    if (!delegate) return false;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        auto* startup = qobject_cast<VOStartupWindow*>(modal);
        if (!startup) return false; // the dialog keeps its keys
        // New closes it first, as its Continue does. Open keeps it up under the open panel: the
        // panel is a sheet of it, and it goes only once a document opens (see
        // VOApplicationController::openDocument), so that a cancelled panel leaves it waiting.
        if (action == VOApplicationServices::kNewDocumentAction) startup->close();
    }
    delegate->performAction(action);
    return true;
}
