#pragma once
// An invisible widget laid over the HUD's indicator that gives its progress to accessibility
// clients: the progress-bar role with value, minimum 0 and maximum 100.

#include <QWidget>

class FEAXProgressView : public QWidget {
    Q_OBJECT
public:
    explicit FEAXProgressView(QWidget* parent = nullptr);

    // Stores max(round(value), 1) when the value differs and posts a value-change event.
    void setProgressValue(double value);
    double progressValue() const { return progressValue_; }

private:
    double progressValue_ = 1; // 1, not 0, is the smallest stored value
};
