/*
 * Turns a plug-in command file into one opened document. It reads the command and checks its
 * version against the app's accepted range. It then either opens an untitled document loaded with
 * the command's inputs and output settings, or shows an alert and exits with status 1. The range,
 * the URL opener and the exit come from Hooks, which tests can replace; the range and the opener
 * are read under its mutex. Without an override, the range comes from the main bundle's info
 * dictionary.
 */
#include "VOCommandProcessing.h"

#include "VOCommand.h"
#include "VODocument.h"
#include "VODocumentController.h"
#include "VODocumentStrings.h"
#include "VORenderer.h"

#include "JXAlertPresenter.h"
#include "JXDebug.h"
#include "NSString+QuorBase.h"
#include "platform/core/Bundle.h"
#include "platform/core/ReplaceableExit.h"

#include <QCoreApplication>
#include <QDesktopServices>

#include <mutex>
#include <optional>
#include <utility>

namespace {

// Info dictionary keys holding the lowest and highest plug-in version bounds.
const QString kMinimumVersionKey = QStringLiteral("FEMinVorlaPluginVersion");
const QString kMaximumVersionKey = QStringLiteral("FEMaxVorlaPluginVersion");

// The replaceable pieces; set by tests, read on the main thread.
struct Hooks {
    std::mutex mutex;
    vorla::ReplaceableExit exit{vorla::ReplaceableExit::exitApplication};
    std::function<void(const QUrl&)> openURL;
    // When set, this replaces both bounds read from the bundle.
    std::optional<std::pair<QString, QString>> bounds;
};

Hooks& hooks() {
    // A function-local static, built on first use, so it exists before any test sets a hook.
    static Hooks h;
    return h;
}

using VODocumentStrings::localized;

QString infoString(const QString& key) {
    const auto bundle = vorla::Bundle::mainBundle();
    return bundle ? bundle->objectForInfoDictionaryKey(key).toString() : QString();
}

void openURL(const QUrl& url) {
    // The opener is copied under the lock and called outside it, so an opener that sets a hook
    // itself does not block on the non-recursive mutex.
    std::function<void(const QUrl&)> opener;
    {
        std::lock_guard lock(hooks().mutex);
        opener = hooks().openURL;
    }
    if (opener)
        opener(url);
    else
        QDesktopServices::openUrl(url);
}

// The alert of a refused plug-in, then status 1 once it is answered. A command file that could not
// be used (reason not empty) is named with the reason after the alert's own text, so that the user
// or the host's maker can find what went wrong.
void refuse(VOCommandProcessing::VersionCheck verdict, const QString& path, const QString& reason) {
    JXAlertRequest request;
    request.style = JXAlertRequest::Warning;
    // The app-too-old alert has a single OK button, and any answer exits with status 1.
    if (verdict == VOCommandProcessing::VersionCheck::AppTooOld) {
        request.messageText = localized("plugincheck_app_too_old_title");
        request.informativeText = localized("plugincheck_app_too_old_msg");
        request.buttons = {localized("OK")};
        JXAlertPresenter::shared()->present(request, [](int) { VOCommandProcessing::exitWithStatus(1); });
        return;
    }
    request.messageText = localized("plugincheck_plugin_too_old_title");
    request.informativeText = localized("plugincheck_plugin_too_old_msg");
    if (!reason.isEmpty())
        request.informativeText +=
            QStringLiteral("\n\n") + localized("plugincheck_command_file_reason").arg(path, reason);
    request.buttons = {localized("button_go_to_website"), localized("Cancel")};
    JXAlertPresenter::shared()->present(request, [](int button) {
        // Button 0 is the first one listed, the website button; Cancel exits without opening
        // anything.
        if (button == 0) openURL(QUrl(localized("website_url")));
        VOCommandProcessing::exitWithStatus(1);
    });
}

} // namespace

VOCommandProcessing::VersionCheck
VOCommandProcessing::checkVersion(const QString& version, const QString& minimum, const QString& maximum) {
    // A null version, as from a command that could not be read, is PluginTooOld before the maximum
    // is looked at. A version comparing equal to the minimum is Accepted, while one equal to the
    // maximum is AppTooOld.
    if (version.isNull() || jx_compareToVersionString(version, minimum) < 0)
        return VersionCheck::PluginTooOld;
    if (jx_compareToVersionString(version, maximum) >= 0) return VersionCheck::AppTooOld;
    return VersionCheck::Accepted;
}

QString VOCommandProcessing::minimumPluginVersion() {
    {
        std::lock_guard lock(hooks().mutex);
        // The override wins even when one side is null: bounds set with only a maximum give a null
        // minimum here.
        if (hooks().bounds) return hooks().bounds->first;
    }
    return infoString(kMinimumVersionKey);
}

QString VOCommandProcessing::maximumPluginVersion() {
    {
        std::lock_guard lock(hooks().mutex);
        if (hooks().bounds) return hooks().bounds->second;
    }
    return infoString(kMaximumVersionKey);
}

void VOCommandProcessing::setPluginVersionBounds(const QString& minimum, const QString& maximum) {
    std::lock_guard lock(hooks().mutex);
    // Two null strings clear the override and bring back the bundle's values; any other pair
    // replaces both bounds.
    if (minimum.isNull() && maximum.isNull())
        hooks().bounds.reset();
    else
        hooks().bounds = std::make_pair(minimum, maximum);
}

void VOCommandProcessing::setURLOpener(std::function<void(const QUrl&)> opener) {
    std::lock_guard lock(hooks().mutex);
    hooks().openURL = std::move(opener);
}

bool VOCommandProcessing::processCommandAtPath(const QString& path) {
    JXLogVerbose("Processing plug-in command at path: {}", path);
    QString reason;
    // command is null when the file cannot be used; reason may then say why, for the alert.
    const std::unique_ptr<VOCommand> command = VOCommand::commandWithPlistRepresentationAtPath(path, &reason);
    const QString minimum = minimumPluginVersion();
    const QString maximum = maximumPluginVersion();
    JXLogVerbose("Min required plugin version: {}", minimum);
    JXLogVerbose("Max required plugin version: {}", maximum);
    if (command)
        JXLogVerbose("in:{} out:{} format: {}", command->inputImagePaths().join(QStringLiteral(", ")),
                     command->outputImagePath(), command->outputFormat());

    // A command that could not be resolved has no version either.
    const VersionCheck verdict = checkVersion(command ? command->version() : QString(), minimum, maximum);
    if (verdict != VersionCheck::Accepted) {
        // Only this branch needs null checks, because AppTooOld implies a command: a null one
        // always yields PluginTooOld.
        if (verdict == VersionCheck::PluginTooOld)
            JXLogWarning("pluginVersion: {}, command file URL {}, command {}",
                         command && !command->version().isNull() ? command->version()
                                                                 : QStringLiteral("(null)"),
                         QUrl::fromLocalFile(path).toString(),
                         command ? command->description() : QStringLiteral("(null)"));
        else
            JXLogWarning("pluginVersion: {} is not below the highest accepted version {}", command->version(),
                         maximum);
        refuse(verdict, path, reason);
        // Returns at once; the exit follows from the alert's answer, not from here.
        return false;
    }

    // Use of the output and input images begins only after the version is accepted.
    command->startUsingOutputImage();
    command->startUsingInputImages();
    if (!openDocumentForCommand(*command)) {
        // Exits with status 1 directly, without an alert.
        exitWithStatus(1);
        return false;
    }
    return true;
}

VODocument* VOCommandProcessing::openDocumentForCommand(const VOCommand& command) {
    VODocumentController* controller = VODocumentController::sharedDocumentController();
    if (!controller) {
        JXLogError("No document controller to open the document of the command");
        return nullptr;
    }
    // Commanded mode makes this one document only.
    QString error;
    controller->setDisableDocumentCreation(false);
    vorla::Document* made = controller->openUntitledDocumentAndDisplay(true, &error);
    // Creation is turned back off whether or not the document was made, so no later document can
    // be created.
    controller->setDisableDocumentCreation(true);
    // A document of another class counts as a failure, just like none.
    auto* document = qobject_cast<VODocument*>(made);
    if (!document) {
        JXLogError("Could not create the document of the command: {}",
                   error.isEmpty() ? QStringLiteral("no document") : error);
        return nullptr;
    }
    document->setHostApplicationName(command.host());
    document->addImagesWithPaths(command.inputImagePaths());
    const QString output = command.outputImagePath();
    // Without an output path, the renderer keeps its own settings; otherwise the type is set first
    // and updateOutputName runs after both paths.
    if (!output.isEmpty()) {
        const std::shared_ptr<VORenderer> renderer = document->renderer();
        JXLogVerbose("document output type: {}", command.outputFormat());
        renderer->setOutputType(command.outputFormat());
        renderer->setRequestedOutputPath(output);
        renderer->setOutputPath(output);
        renderer->updateOutputName();
    }
    return document;
}

void VOCommandProcessing::setExitFunction(std::function<void(int status)> function) {
    hooks().exit.setHandler(std::move(function));
}

void VOCommandProcessing::exitWithStatus(int status) {
    // Goes through the replaceable exit, so a handler set by setExitFunction receives the status.
    hooks().exit.request(status);
}
