#pragma once
// A label that sends its action on a mouse-down: the target's invokable method named by the
// action, taking the sender as QObject*. Without both a target and an action it does nothing.
// The clickable text field and image view are this label showing text or an image.

#include <QLabel>
#include <QPointer>

class JXClickableLabel : public QLabel {
    Q_OBJECT
public:
    explicit JXClickableLabel(QWidget* parent = nullptr);
    void setTarget(QObject* target) { _target = target; }
    QObject* target() const { return _target; }
    void setAction(const QByteArray& action) { _action = action; }
    QByteArray action() const { return _action; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QObject> _target;
    QByteArray _action;
};
