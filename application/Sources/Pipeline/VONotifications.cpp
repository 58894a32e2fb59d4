/*
 * Defines the notification names declared in the header. Each string equals its identifier,
 * including the k prefix of kVOProbeChangedNotification, so a name seen in a log or by an observer
 * matches the symbol.
 */
#include "VONotifications.h"

const QString VOImageExposureDidChange = QStringLiteral("VOImageExposureDidChange");
const QString VOImageInputFilterDidChange = QStringLiteral("VOImageInputFilterDidChange");
const QString VOPointMovedNotification = QStringLiteral("VOPointMovedNotification");
const QString VOPointsChangedNotification = QStringLiteral("VOPointsChangedNotification");
const QString VOPointValidChangedNotification = QStringLiteral("VOPointValidChangedNotification");
const QString VORendererFocusedImageAvailableNotification = QStringLiteral("VORendererFocusedImageAvailableNotification");
const QString kVOProbeChangedNotification = QStringLiteral("kVOProbeChangedNotification");
