#pragma once
// An image view that sends its action on a mouse-down (see JXClickableLabel).

#include "JXClickableLabel.h"

class JXClickableImageView : public JXClickableLabel {
    Q_OBJECT
public:
    explicit JXClickableImageView(QWidget* parent = nullptr);
};
