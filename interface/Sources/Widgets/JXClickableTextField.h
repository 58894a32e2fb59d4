#pragma once
// A text label that sends its action on a mouse-down (see JXClickableLabel).

#include "JXClickableLabel.h"

class JXClickableTextField : public JXClickableLabel {
    Q_OBJECT
public:
    explicit JXClickableTextField(QWidget* parent = nullptr);
};
