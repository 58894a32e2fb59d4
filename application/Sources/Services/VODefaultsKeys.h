/*
 * Defines the string keys under which the application's user defaults are registered and read.
 * Each is an inline const QString, so every translation unit shares one object. The strings are
 * the names stored in the user's defaults, some with a VO prefix and some without, so changing one
 * leaves values saved under the old name unread.
 */
#pragma once
// The keys of the application's registered user defaults.
#include <QString>

namespace VODefaultsKeys {
// The document's usesInteractiveAlignment answers from this default.
inline const QString UsesInteractiveAlignment = QStringLiteral("usesInteractiveAlignment");
inline const QString ShowsStartupWindow = QStringLiteral("VOShowsStartupWindow");
inline const QString AutomaticallyAlignImages = QStringLiteral("VOAutomaticallyAlignImages");
inline const QString ShowsProSettings = QStringLiteral("VOShowsProSettings");
inline const QString DisableFullscreenWarning = QStringLiteral("VODisableFullcreenWarning");
inline const QString DefaultBatchOutputFolder = QStringLiteral("VODefaultBatchOutputFolder");
// The software updater's automatic check.
inline const QString AutomaticallyChecksForUpdates = QStringLiteral("VOAutomaticallyChecksForUpdates");
inline const QString Presets = QStringLiteral("VOPresets");
inline const QString OutputFolder = QStringLiteral("outputFolder");
inline const QString OutputFilename = QStringLiteral("outputFilename");
inline const QString OutputFileFormat = QStringLiteral("outputFileFormat");
inline const QString OutputIPhotoExport = QStringLiteral("outputiPhotoExport");
inline const QString OutputApertureExport = QStringLiteral("outputApertureExport");
inline const QString OutputOpenInPreview = QStringLiteral("outputOpenInPreview");
inline const QString OutputOpenInExternalEditor = QStringLiteral("outputOpenInExternalEditor");
inline const QString SetsCopyright = QStringLiteral("setsCopyright");
inline const QString ExportsPublicly = QStringLiteral("exportsPublicly");
inline const QString FullResolutionPreviewing = QStringLiteral("fullResolutionPreviewing");
inline const QString CopyrightString = QStringLiteral("copyrightString");
inline const QString LastVersion = QStringLiteral("VODefaultsLastVersion");
inline const QString OutputSizing = QStringLiteral("outputSizing");
inline const QString ExternalEditorPath = QStringLiteral("externalEditorPath");
// The folders the open and save panels last chose from: photographs imported, documents opened or
// saved (exports remember theirs in OutputFolder).
inline const QString LastImportFolder = QStringLiteral("VOLastImportFolder");
// This key and LastImportFolder are not in defaultValues, so reading either before anything is
// stored finds no registered value.
inline const QString LastDocumentFolder = QStringLiteral("VOLastDocumentFolder");
} // namespace VODefaultsKeys
