// The registered user defaults of the application.
#include "VOApplicationServices.h"
#include "VODefaultsKeys.h"

#include "NSString+QuorBase.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/UserDefaultsController.h"

#include <QDir>

#include <pwd.h>
#include <unistd.h>

#include <vector>

// The desktop file of the default application for a MIME type (VOExternalEditor.cpp keeps the
// desktop-integration library's headers away from Qt's).
std::string vo_defaultApplicationDesktopFile(const char* mimeType);

namespace {
// The name the output folder is made under.
const QString kBundleName = QStringLiteral("Vorla");
} // namespace

// Looks up the current user with the re-entrant password call into a 16 KiB buffer. A failed or
// empty lookup falls through to the USER variable.
QString VOApplicationServices::defaultCopyrightString() {
    QString name;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        // GECOS: "Full Name,room,phone,...": the full name is its first field.
        if (found->pw_gecos)
            name = QString::fromLocal8Bit(found->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
        // With a GECOS of ",,," the first field is empty, so the login name is used.
        if (name.isEmpty() && found->pw_name) name = QString::fromLocal8Bit(found->pw_name);
    }
    // If USER is empty as well, the result is "© " alone.
    if (name.isEmpty()) name = qEnvironmentVariable("USER");
    return QStringLiteral("© %1").arg(name);
}

QString VOApplicationServices::defaultExternalEditorPath() {
    // Asks the desktop-integration helper about the JPEG MIME type and converts its std::string
    // answer unchanged.
    return QString::fromStdString(vo_defaultApplicationDesktopFile("image/jpeg"));
}

QVariantMap VOApplicationServices::defaultValues() {
    using namespace VODefaultsKeys;
    return {
        {UsesInteractiveAlignment, false},
        {ShowsStartupWindow, true},
        {AutomaticallyAlignImages, false},
        {ShowsProSettings, false},
        {DisableFullscreenWarning, false},
        {DefaultBatchOutputFolder, jx_pathToDesktopFolder()},
        {AutomaticallyChecksForUpdates, true},
        {Presets, QVariantMap()},
        {OutputFolder, QDir(jx_pathToPicturesFolder()).filePath(kBundleName)},
        {OutputFilename, QStringLiteral("Vorla")},
        {OutputFileFormat, 0},
        {OutputIPhotoExport, false},
        {OutputApertureExport, false},
        {OutputOpenInPreview, true},
        {OutputOpenInExternalEditor, false},
        {SetsCopyright, false},
        {ExportsPublicly, true},
        {FullResolutionPreviewing, true},
        {CopyrightString, defaultCopyrightString()},
        {LastVersion, QStringLiteral("1.0")},
        {OutputSizing, 1},
        {ExternalEditorPath, defaultExternalEditorPath()},
    };
}

// Seventeen of the twenty-two registered keys. DisableFullscreenWarning,
// AutomaticallyChecksForUpdates, Presets, SetsCopyright and LastVersion are registered but not
// given to the controller.
QStringList VOApplicationServices::controllerKeys() {
    using namespace VODefaultsKeys;
    return {UsesInteractiveAlignment, ShowsStartupWindow,
            AutomaticallyAlignImages, ShowsProSettings,
            DefaultBatchOutputFolder, OutputFolder,
            OutputFilename,           OutputFileFormat,
            OutputIPhotoExport,       OutputApertureExport,
            OutputOpenInPreview,      OutputOpenInExternalEditor,
            ExportsPublicly,          FullResolutionPreviewing,
            CopyrightString,          OutputSizing,
            ExternalEditorPath};
}

QVariantMap VOApplicationServices::controllerInitialValues(const QVariantMap& defaults) {
    QVariantMap initial;
    for (const QString& key : controllerKeys())
        initial.insert(key, defaults.value(key));
    return initial;
}

void VOApplicationServices::setupDefaults(vorla::UserDefaults* defaults,
                                          vorla::UserDefaultsController* controller) {
    // Computed once and used for both targets, so the controller receives exactly the values just
    // registered.
    const QVariantMap values = defaultValues();
    (defaults ? *defaults : vorla::UserDefaults::standard()).registerDefaults(values);
    // The shared controller is used only when both arguments are null. With a controller alone,
    // the values go to the standard defaults and to that controller.
    if (!controller && !defaults) controller = &vorla::UserDefaultsController::shared();
    if (controller) controller->setInitialValues(controllerInitialValues(values));
}
