#pragma once
// A view controller whose view is a plain view of 200 x 200 that follows its container's size.

#include <QObject>
#include <QPointer>
#include <QWidget>

class FEBasicViewController : public QObject {
    Q_OBJECT
public:
    explicit FEBasicViewController(QObject* parent = nullptr);
    ~FEBasicViewController() override;

    // Makes the view on first use.
    QWidget* view();
    bool isViewLoaded() const { return _view != nullptr; }
    // A new plain view of frame (0, 0, 200, 200), expanding in width and height.
    virtual void loadView();

protected:
    void setView(QWidget* view) { _view = view; }

private:
    QPointer<QWidget> _view;
};
