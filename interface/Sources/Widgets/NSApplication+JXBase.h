#pragma once
// The acknowledgments window: the main bundle's "Acknowledgments" (HTML or Markdown) in a
// read-only text view, made once and kept for the life of the process.

class QObject;
class QTextBrowser;
class QWidget;

// Shows (first call: builds) the acknowledgments window and brings it to the front.
void jx_showAcknowledgments(QObject* sender = nullptr);
// The window and its text view once made, else nullptr.
QWidget* jx_acknowledgmentsWindow();
QTextBrowser* jx_acknowledgmentsTextView();
