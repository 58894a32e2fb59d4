#pragma once
// A slider that tells a delegate when the user starts and stops moving it and when the user
// double-clicks it. The delegate is any QObject (held weakly); it takes part by declaring any of
// the invokable methods
//     void sliderDidStartMoving(JXSlider*)
//     void sliderDidStopMoving(JXSlider*)
//     void sliderDidReceiveDoubleClick(JXSlider*)
// A double click sent to a delegate that handles it does not move the knob.

#include <QPointer>
#include <QSlider>

class JXSlider : public QSlider {
    Q_OBJECT
public:
    explicit JXSlider(QWidget* parent = nullptr);
    explicit JXSlider(Qt::Orientation orientation, QWidget* parent = nullptr);

    QObject* delegate() const { return _delegate; }
    void setDelegate(QObject* delegate) { _delegate = delegate; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool delegateImplements(const char* method) const;
    void sendToDelegate(const char* method);

    QPointer<QObject> _delegate;
    bool _tracking = false;
};
