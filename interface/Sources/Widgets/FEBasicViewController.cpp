/*
 * Creates the view lazily on first request. The QPointer becomes null if the view is destroyed
 * elsewhere, and the next request then makes a new one.
 */
#include "FEBasicViewController.h"

FEBasicViewController::FEBasicViewController(QObject* parent) : QObject(parent) {}

FEBasicViewController::~FEBasicViewController() {
    // The controller owns a view nobody has taken in.
    if (_view && !_view->parentWidget()) delete _view.data();
}

QWidget* FEBasicViewController::view() {
    // loadView() is virtual. An override that never calls setView() leaves view() returning null
    // and retrying on every call.
    if (!_view) loadView();
    return _view;
}

void FEBasicViewController::loadView() {
    auto* view = new QWidget;
    view->setGeometry(0, 0, 200, 200);
    view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setView(view);
}
