/*
 * Builds the image-showing form of the clickable label, which adds no behaviour of its own.
 */
#include "JXClickableImageView.h"

JXClickableImageView::JXClickableImageView(QWidget* parent) : JXClickableLabel(parent) {}
