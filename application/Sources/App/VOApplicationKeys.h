#pragma once
// The keys of the application's own commands (New, Open, Preferences, Quit) in every window of
// the program, not only in the document windows whose menus carry them: the batch window, the
// start-up window, the preferences window and the others. Each key goes to the application
// delegate's action by name (VOApplicationServices::performAction), which validates and performs
// it as the menu item would.
//
// A key a window handles itself through a shortcut (a document window's menu item) never reaches
// this filter; it sees only key presses nothing else took. A modal dialog (a panel, an alert)
// keeps its keys, except the start-up window: New closes it first, as its Continue button does
// before it opens a document; Open shows the open panel over it, and it closes once the panel has
// opened a document (a cancelled panel leaves it waiting for its choice).
//
// The keys are the platform's standard ones for these commands, and always Ctrl+N, Ctrl+O,
// Ctrl+, and Ctrl+Q (platforms whose conventions have no key for Quit or Preferences included).
//
// Close (the platform's key for it, and always Ctrl+W) closes the window in front, whichever it is:
// a document window takes it through its File menu's item, the other windows (the batch window, the
// media browser, the preferences, the start-up window, which have no menu bar) through this filter,
// each as its title bar's button closes it. An alert that only tells something (one button: the
// acknowledgments, About) closes as Esc closes it; one that asks keeps its keys.
//
// Threads: the main thread.

#include <QKeySequence>
#include <QObject>
#include <QString>

class QWidget;

class VOApplicationKeys : public QObject {
    Q_OBJECT
public:
    // Filters the running application's events while it exists.
    explicit VOApplicationKeys(QObject* parent = nullptr);
    ~VOApplicationKeys() override;

    // The delegate's action for a key press (VOApplicationServices::k...Action); empty for a key
    // of no application command.
    static QString actionForKey(QKeyCombination key);
    // Whether the key press is Close.
    static bool isCloseKey(QKeyCombination key);
    // The window Close closes: the active window, unless a modal dialog holds the keyboard (an
    // alert that asks, a panel), which keeps its keys; the start-up window, the preferences (modal
    // only over the start-up window) and an alert with one button close. Null when none.
    static QWidget* windowToClose();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
