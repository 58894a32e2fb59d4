/*
 * Builds the text-showing form of the clickable label, which adds no behaviour of its own.
 */
#include "JXClickableTextField.h"

JXClickableTextField::JXClickableTextField(QWidget* parent) : JXClickableLabel(parent) {}
