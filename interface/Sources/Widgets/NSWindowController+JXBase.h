#pragma once
// Showing or hiding a panel with one action.

class QWidget;
class QObject;

// Hides the window when it is visible, otherwise shows it and brings it to the front.
void jx_toggleWindow(QWidget* self, QObject* sender = nullptr);
