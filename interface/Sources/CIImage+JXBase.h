#pragma once
// Engine-image hooks into the shared debugging image viewer.

#include "platform/image/CIImage.h"

#include <QString>

// Clears the shared image viewer.
void jx_clearImageViewer();
// Passes the image to the shared viewer under the name.
void jx_showInImageViewerWithName(const vorla::CIImage& self, const QString& name);
