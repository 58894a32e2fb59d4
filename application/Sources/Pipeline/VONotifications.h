#pragma once
// Names of the notifications the HDR pipeline posts on its document's centre.
#include <QString>

extern const QString VOImageExposureDidChange;            // a source image's exposure value changed
extern const QString VOImageInputFilterDidChange;         // a source image's decoding settings changed
extern const QString VOPointMovedNotification;            // the matcher: a reference point moved
extern const QString VOPointsChangedNotification;         // the matcher: points or images changed
extern const QString VOPointValidChangedNotification;     // a point stack's validity changed
extern const QString VORendererFocusedImageAvailableNotification; // focus tiles are ready
extern const QString kVOProbeChangedNotification;         // a develop probe changed
