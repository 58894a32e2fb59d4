/*
 * Forwards clearing and named image display from engine images to the shared image viewer
 * singleton.
 */
#include "CIImage+JXBase.h"

#include "JXImageViewer.h"

void jx_clearImageViewer() {
    JXImageViewer::sharedImageViewer()->clear(nullptr);
}

void jx_showInImageViewerWithName(const vorla::CIImage& self, const QString& name) {
    JXImageViewer::sharedImageViewer()->showCIImage(self, name);
}
