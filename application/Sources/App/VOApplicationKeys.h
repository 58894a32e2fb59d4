#pragma once
// The keys of the application's own commands (New, Open, Preferences, Quit) in every window of
// the program, not only in the document windows whose menus carry them: the batch window, the
// start-up window, the preferences window and the others. Each key goes to the application
// delegate's action by name (VOApplicationServices::performAction), which validates and performs
// it as the menu item would.
//
// A key a window handles itself through a shortcut (a document window's menu item) never reaches
// this filter; it sees only key presses nothing else took. A modal dialog (a panel, an alert)
// keeps its keys, except the start-up window: New and Open close it first, as its Continue
// button does before it opens a document.
//
// The keys are the platform's standard ones for these commands, and always Ctrl+N, Ctrl+O,
// Ctrl+, and Ctrl+Q (platforms whose conventions have no key for Quit or Preferences included).
//
// Threads: the main thread.

#include <QKeySequence>
#include <QObject>
#include <QString>

class VOApplicationKeys : public QObject {
    Q_OBJECT
public:
    // Filters the running application's events while it exists.
    explicit VOApplicationKeys(QObject* parent = nullptr);
    ~VOApplicationKeys() override;

    // The delegate's action for a key press (VOApplicationServices::k...Action); empty for a key
    // of no application command.
    static QString actionForKey(QKeyCombination key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
