#pragma once
// A view that shows one histogram: a dark grey field with the histogram's curve drawn 10 points
// inside its edges, on a linear scale.

#include <QPointer>
#include <QWidget>

#include "JXHistogram.h"

class JXHistogramView : public QWidget {
    Q_OBJECT
public:
    explicit JXHistogramView(QWidget* parent = nullptr);

    JXHistogram* histogram() const { return _histogram; }
    // Not owned; the view redraws.
    void setHistogram(JXHistogram* histogram);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<JXHistogram> _histogram;
};
