// VODocument: rendering the result into an output file and delivering it (a file, mail, the host
// application), with the properties the export settings show.
//
// Delivery on this system: a file may be opened in the external editor afterwards; mail goes
// through xdg-email with the file attached; the host application's export ends the program with
// status 0. Photo-library applications and web sharing services have no counterpart here: an
// export to a photo library delivers nothing and says so, and a web export is a programming error,
// as on a system without sharing services. A delivery is reported as done only when it is known.

#include "VODocument.h"

#include "VOAlertServices.h"
#include "VOApplicationServices.h"
#include "VODefaultsKeys.h"
#include "VODocumentStrings.h"
#include "VOExportSettingsServices.h"
#include "VOPanelServices.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/ReplaceableExit.h"
#include "platform/core/ProgramThreads.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/UserDefaultsController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

bool vo_launchDesktopFileWithFile(const char* desktopFile, const char* filePath);

namespace {

// The program installs a handler that ends it through its quit path: the documents close while
// the event loop and the threads they need still run, then the loop ends with the status. Without
// one (tools, suites) the event loop just ends.
vorla::ReplaceableExit& termination() {
    static vorla::ReplaceableExit exit([](int status) { QCoreApplication::exit(status); });
    return exit;
}

void terminateApplication(int status) {
    termination().request(status);
}

QVariant defaultsValue(const QString& key) {
    if (vorla::isMainThread()) return vorla::UserDefaultsController::shared().value(key);
    return vorla::UserDefaults::standard().objectForKey(key);
}

using VODocumentStrings::localized;

} // namespace

void VODocument::setTerminationHandler(std::function<void(int)> handler) {
    termination().setHandler(std::move(handler));
}

void VODocument::requestTermination(int status) {
    terminateApplication(status);
}

// ---- Properties ----------------------------------------------------------------------------------

QString VODocument::exportLogo() const {
    switch (m_exportService) {
    case VOExportServiceAperture: return QStringLiteral("app_aperture48");
    case VOExportServiceLightroom: return QStringLiteral("app_lightroom48");
    case VOExportServiceIPhoto: return QStringLiteral("app_iphoto48");
    case VOExportServiceMail: return QStringLiteral("app_mail48");
    case VOExportServiceFacebook: return QStringLiteral("app_facebook48");
    case VOExportServiceFlickr: return QStringLiteral("app_flick48");
    case VOExportServiceTwitter: return QStringLiteral("app_twitter48");
    default: break;
    }
    if (m_hostApplicationName == QLatin1String("Aperture")) return QStringLiteral("app_aperture48");
    if (m_hostApplicationName == QLatin1String("Lightroom")) return QStringLiteral("app_lightroom48");
    return {};
}

QString VODocument::exportDestinationName() const {
    switch (m_exportService) {
    case VOExportServiceFile: return QStringLiteral("File");
    case VOExportServiceAperture: return QStringLiteral("Aperture");
    case VOExportServiceLightroom: return QStringLiteral("Lightroom");
    case VOExportServiceIPhoto: return QStringLiteral("iPhoto");
    case VOExportServiceMail: return QStringLiteral("Mail");
    case VOExportServiceHostApplication: return m_hostApplicationName;
    case VOExportServiceFacebook: return QStringLiteral("Facebook");
    case VOExportServiceFlickr: return QStringLiteral("Flickr");
    case VOExportServiceTwitter: return QStringLiteral("Twitter");
    default: return QString();
    }
}

bool VODocument::exportMessageLengthOK() const {
    return m_exportService != VOExportServiceTwitter || m_exportPhotoCaption.size() < 105;
}

void VODocument::setExportPhotoCaption(const QString& caption) {
    if (caption == m_exportPhotoCaption && caption.isNull() == m_exportPhotoCaption.isNull()) return;
    m_exportPhotoCaption = caption;
    emit exportPhotoCaptionChanged();
}

QString VODocument::sharingServiceName() const {
    switch (m_exportService) {
    case VOExportServiceFacebook: return QStringLiteral("com.apple.share.Facebook.post");
    case VOExportServiceFlickr: return QStringLiteral("com.apple.share.Flickr.post");
    case VOExportServiceTwitter: return QStringLiteral("com.apple.share.Twitter.post");
    default: break;
    }
    vorla::Exception::raise(vorla::InternalInconsistencyException,
                            QStringLiteral("no sharing service for export service %1").arg(m_exportService));
}

// ---- Actions -------------------------------------------------------------------------------------

void VODocument::exportWithSettingsSheet(VOExportService service, const void* sender) {
    setExportService(service);
    showExportSheet(sender);
}

void VODocument::exportToAperture(const void* sender) { exportWithSettingsSheet(VOExportServiceAperture, sender); }
void VODocument::exportToLightroom(const void* sender) { exportWithSettingsSheet(VOExportServiceLightroom, sender); }
void VODocument::exportToiPhoto(const void* sender) { exportWithSettingsSheet(VOExportServiceIPhoto, sender); }
void VODocument::exportToMail(const void* sender) { exportWithSettingsSheet(VOExportServiceMail, sender); }
void VODocument::exportToHostApplication(const void* sender) { exportWithSettingsSheet(VOExportServiceHostApplication, sender); }
void VODocument::exportToFacebook(const void* sender) { exportWithSettingsSheet(VOExportServiceFacebook, sender); }
void VODocument::exportToFlickr(const void* sender) { exportWithSettingsSheet(VOExportServiceFlickr, sender); }
void VODocument::exportToTwitter(const void* sender) { exportWithSettingsSheet(VOExportServiceTwitter, sender); }

void VODocument::showExportSheet(const void* sender) {
    if (exportsToWeb()) {
        m_renderer->setOutputType(0);
        setExportPhotoCaption(QString());
    }
    QPointer<VODocument> self(this);
    m_exportSheetEnd = [self, sender](int code) {
        if (!self || self->m_tornDown || code != 1) return;
        VODocument* document = self.data();
        if (document->exportsToWeb())
            document->m_renderer->setOutputSizing(
                qint32(vorla::UserDefaults::standard().integerForKey(VODefaultsKeys::OutputSizing)));
        else
            document->m_renderer->setOutputSizing(3);
        if (VOApplicationServices::sharedAppController()->commanded()) {
            if (document->m_renderer->requestedOutputPath().isNull())
                vorla::Exception::raise(vorla::InvalidArgumentException,
                                        QStringLiteral("self.renderer.requestedOutputPath == nil"));
            // The host reads the file where it asked for it.
            document->m_renderer->setOutputPath(document->m_renderer->requestedOutputPath());
        } else {
            document->updateTemporaryRendererOutputPath();
            // Without a private folder the renderer would fall back on its default path in the
            // Pictures folder: nothing is rendered.
            if (document->m_renderer->outputPath().isEmpty()) {
                document->alertRenderFailed(QString());
                return;
            }
        }
        document->beginBlockingRendering(sender);
    };
    // The window side shows the sheet and ends it through continueExport / cancelExport; a document
    // without one goes on as if the settings were confirmed.
    if (m_exportSettings)
        m_exportSettings->showSheet();
    else
        continueExport(sender);
}

void VODocument::continueExport(const void*) {
    if (auto end = std::exchange(m_exportSheetEnd, nullptr)) end(1);
}

void VODocument::cancelExport(const void*) {
    if (auto end = std::exchange(m_exportSheetEnd, nullptr)) end(0);
}

void VODocument::exportToFile(const void* sender) {
    setExportService(VOExportServiceFile);
    VOSavePanelRequest request;
    request.allowedExtensions = {VORenderer::extensionForOutputType(m_renderer->outputType())};
    // The folder last exported to; the Pictures folder when it is gone (or never made), rather than
    // wherever the program happened to start.
    const QString folder = defaultsValue(VODefaultsKeys::OutputFolder).toString();
    request.directory = !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : VORenderer::pathToPicturesFolder();
    request.fileName = m_renderer->outputName();
    QPointer<VODocument> self(this);
    auto chosen = [self, sender](const QString& path) {
        if (!self || self->m_tornDown || path.isEmpty()) return;
        VODocument* document = self.data();
        JXLogVerbose("Saving to file: {}", path);
        document->m_renderer->setOutputPath(path);
        document->m_renderer->setOutputSizing(3);
        if (!document->beginBlockingRendering(sender)) return;
        // Written: its folder is where the next export panel starts. A failed export leaves the
        // folder remembered before (never one nobody may write into).
        vorla::UserDefaults::standard().setObject(QFileInfo(path).absolutePath(), VODefaultsKeys::OutputFolder);
        if (vorla::isMainThread())
            vorla::UserDefaultsController::shared().setValue(VODefaultsKeys::OutputFolder,
                                                             QFileInfo(path).absolutePath());
        if (document->m_renderer->isBatch()) return;
        const QString editor = defaultsValue(VODefaultsKeys::ExternalEditorPath).toString();
        if (defaultsValue(VODefaultsKeys::OutputOpenInExternalEditor).toBool() && !editor.isEmpty()) {
            JXLogVerbose("opening file: {} with {}", path, editor);
            // The file is written; an editor that does not start is the user's to hear of.
            if (!openFileWithExternalEditor(path, editor))
                document->reportDeliveryFailure(
                    path, localized("export_helper_not_started").arg(QFileInfo(editor).fileName()));
        }
    };
    // The window side's own panel carries the output format; the generic one otherwise.
    const std::shared_ptr<VOExportSettingsServices> settings = m_exportSettings;
    if (settings && settings->runImageSavePanel(request, chosen)) return;
    if (m_panels)
        m_panels->runSavePanel(request, chosen);
}

void VODocument::updateImageSavePanel() {
    if (!m_exportSettings || !m_renderer) return;
    QString extension;
    try {
        extension = VORenderer::extensionForOutputType(m_renderer->outputType());
    } catch (const vorla::Exception&) {
        return; // no file of an unknown type can be chosen; the render refuses it
    }
    m_exportSettings->updateImageSavePanel(extension);
}

// ---- Render ----------------------------------------------------------------------------------------

void VODocument::updateTemporaryRendererOutputPath() {
    // A folder of its own inside the private temporary folder, so the file keeps its plain name
    // (it is what a mail shows) while its path cannot be guessed or taken by another user.
    const QString base = vorla::files::privateTemporaryDirectory();
    QByteArray templ = QFile::encodeName(base + QStringLiteral("/export-XXXXXX"));
    const char* made = base.isEmpty() ? nullptr : ::mkdtemp(templ.data());
    if (!made) {
        JXLogError("cannot make a private folder for the export in {}", base);
        m_renderer->setOutputPath(QString());
        return;
    }
    QString name = m_renderer->outputName();
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        name = QStringLiteral("output");
    const QString path = QFile::decodeName(made) + QLatin1Char('/') + name + QLatin1Char('.') +
                         VORenderer::extensionForOutputType(m_renderer->outputType());
    m_renderer->setOutputPath(path);
    JXLogVerbose("output path set to: {}", path);
}

bool VODocument::renderThreaded(const void*) {
    const std::shared_ptr<VORenderer> renderer = m_renderer;
    const bool ok = renderer && renderer->hiresRender();
    m_renderSucceeded.store(ok);
    return ok;
}

void VODocument::cancelGenericProgress(const void*) {
    // Kept here as well: the renderer forgets a request that comes before its first step.
    m_renderCancelled.store(true);
    if (m_renderer) m_renderer->setShouldAbortRendering(true);
}

bool VODocument::beginBlockingRendering(const void*) {
    JXLogVerbose("show render sheet");
    m_renderer->setShouldAbortRendering(false);
    m_renderCancelled.store(false);
    setGenericProgressTitle(localized("progresstitle_render"));
    setGenericProgressCanCancel(true);
    // The window side's progress sheet, window-modal on the document window; the progress HUD
    // when there is none.
    const std::shared_ptr<VOExportSettingsServices> sheet = m_exportSettings;
    const bool sheetShown =
        sheet && sheet->beginProgressSheet(genericProgressTitle(), genericProgressCanCancel(),
                                           [this] { cancelGenericProgress(); });
    if (sheetShown)
        setProcessing(true);
    else
        startGenericProgressWithTitle(genericProgressTitle(), true, [this] { cancelGenericProgress(); });

    renderWhileRunningEventLoop();
    setGenericProgressCanCancel(false);
    if (sheetShown) {
        sheet->endProgressSheet();
        setProcessing(false);
    } else {
        stopGenericProgress();
    }

    const QString path = m_renderer->outputPath();
    if (m_renderer->shouldAbortRendering() || m_renderCancelled.load()) {
        // A cancelled render leaves no partial file behind.
        JXLogVerbose("rendering cancelled, nothing delivered");
        return false;
    }
    // What is not on disk where the renderer was told to write it cannot be delivered, whatever
    // the renderer answered.
    if (!m_renderSucceeded.load() || path.isEmpty() || !QFileInfo(path).isFile()) {
        alertRenderFailed(path);
        return false;
    }
    emit outputToCopyChanged();
    return deliverRenderedFile(path);
}

void VODocument::renderWhileRunningEventLoop() {
    // The thread ends the loop through a queued call.
    m_renderSucceeded.store(false);
    QEventLoop modal;
    QPointer<QEventLoop> loop(&modal);
    vorla::ProgramThread thread(
        [this, loop] {
            renderThreaded();
            QMetaObject::invokeMethod(
                loop.data() ? static_cast<QObject*>(loop.data()) : static_cast<QObject*>(this),
                [loop] {
                    JXLogVerbose("Finished rendering, aborting modal...");
                    if (loop) loop->quit();
                },
                Qt::QueuedConnection);
        },
        {QStringLiteral("render"), 0, {}});
    modal.exec();
    thread.join();
    JXLogVerbose("render sheet modal stopped !");
}

bool VODocument::deliverRenderedFile(const QString& path) {
    switch (m_exportService) {
    case VOExportServiceHostApplication: terminateApplication(0); break;
    case VOExportServiceMail: return sendMailWithAttachedFile(path);
    case VOExportServiceAperture:
    case VOExportServiceLightroom:
    case VOExportServiceIPhoto:
        // Photo-library applications do not exist on this system: the file stays where it was
        // written and the export says it reached no library.
        reportDeliveryFailure(path, localized("export_application_missing").arg(exportDestinationName()));
        return false;
    case VOExportServiceFacebook:
    case VOExportServiceFlickr:
    case VOExportServiceTwitter:
        vorla::Exception::raise(vorla::InternalInconsistencyException,
                                QStringLiteral("no sharing service for %1 on this system").arg(sharingServiceName()));
    default:
        // A file stays where it was written (the external editor may open it).
        break;
    }
    return true;
}

void VODocument::alertRenderFailed(const QString& path) {
    // The path, then why the render that was to write it did not: the writer's own words, with the
    // system's reason where the system refused (as a failed save gives it).
    QString details = path;
    const QString reason =
        !path.isEmpty() && !m_renderSucceeded.load() && m_renderer ? m_renderer->outputErrorString() : QString();
    if (!reason.isEmpty()) details += QLatin1Char('\n') + reason;
    alertFileFailure(QStringLiteral("export_render_failed_msg"), details);
}

void VODocument::reportDeliveryFailure(const QString& path, const QString& reason) {
    JXLogError("{} was not delivered: {}", path, reason);
    if (!m_alerts) return;
    VOAlert alert;
    alert.style = VOAlert::Critical;
    alert.messageText = localized("export_delivery_failed_msg");
    alert.informativeText = reason + QLatin1Char('\n') + path;
    m_alerts->showAlert(alert, [](int) {});
}

// ---- Delivery --------------------------------------------------------------------------------------

bool VODocument::sendMailWithAttachedFile(const QString& path) {
    // xdg-email opens a new message in the user's mail client. Its exit status is all that can be
    // known: 0 means the client took the message. Whether the mail is ever sent, or arrives, cannot
    // be known from here. With some clients xdg-email runs until the client quits, so the status is
    // awaited without blocking: the answer comes through mailDeliveryEnded.
    const QString program = QStringLiteral("xdg-email");
    QStringList arguments{QStringLiteral("--subject"), localized("export_mail_title"), QStringLiteral("--body"),
                          localized("export_mail_msg")};
    if (!path.isEmpty()) arguments << QStringLiteral("--attach") << path;
    // Owned by the application, not the document: a client still open when the document closes
    // keeps its message. No pipes, so a client that outlives the program never writes into a closed
    // one.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QPointer<VODocument> self(this);
    auto ended = std::make_shared<bool>(false);
    auto end = [self, process, path, program, ended](bool accepted, const QString& reason) {
        if (std::exchange(*ended, true)) return;
        process->deleteLater();
        // A client that took the message reads the attachment later: it stays. Otherwise nothing
        // will ever read the file, and it goes with its folder.
        if (accepted)
            JXLogVerbose("the mail client accepted the message with {}", path);
        else
            discardTemporaryExport(path);
        if (!self || self->m_tornDown) return;
        if (!accepted) {
            emit self->outputToCopyChanged(); // its file has gone
            JXLogError("{} was not delivered: {}", path, reason.arg(program));
            // The file is gone by now: the alert says that no mail program took the image and
            // names no path.
            if (self->m_alerts) {
                VOAlert alert;
                alert.style = VOAlert::Critical;
                alert.messageText = localized("export_mail_failed_msg");
                alert.informativeText = localized("export_mail_failed_info").arg(reason.arg(program));
                self->m_alerts->showAlert(alert, [](int) {});
            }
        }
        emit self->mailDeliveryEnded(accepted);
    };
    QObject::connect(process, &QProcess::finished, process, [end](int code, QProcess::ExitStatus status) {
        const bool accepted = status == QProcess::NormalExit && code == 0;
        if (!accepted)
            JXLogError("xdg-email ended with {} {}", status == QProcess::NormalExit ? "status" : "signal", code);
        end(accepted, localized("export_helper_refused"));
    });
    process->start(QIODevice::NotOpen);
    if (!process->waitForStarted()) {
        JXLogError("xdg-email could not be started: {}", process->errorString());
        end(false, localized("export_helper_not_started"));
        return false;
    }
    return true;
}

bool VODocument::discardTemporaryExport(const QString& path) {
    // Only a file of a folder that updateTemporaryRendererOutputPath made: "export-" and six more
    // characters, directly inside this process's private folder.
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    const QString folderName = QFileInfo(folder).fileName();
    const QString privateFolder = vorla::files::privateTemporaryDirectory();
    if (path.isEmpty() || privateFolder.isEmpty() || !folderName.startsWith(QLatin1String("export-")) ||
        folderName.size() != 13 || QFileInfo(folder).absolutePath() != QFileInfo(privateFolder).absoluteFilePath())
        return false;
    if (file.exists() && !QFile::remove(path)) {
        JXLogError("cannot remove the undelivered export {}", path);
        return false;
    }
    if (!QDir(folder).rmdir(folder)) {
        JXLogError("cannot remove the folder of the undelivered export {}", folder);
        return false;
    }
    JXLogVerbose("removed the undelivered export {}", path);
    return true;
}

bool VODocument::openFileWithExternalEditor(const QString& path, const QString& editor) {
    if (editor.endsWith(QLatin1String(".desktop")))
        return vo_launchDesktopFileWithFile(QFile::encodeName(editor).constData(), QFile::encodeName(path).constData());
    return QProcess::startDetached(editor, {path});
}

QString VODocument::outputToCopy() const {
    const QString path = m_renderer ? m_renderer->outputPath() : QString();
    return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

bool VODocument::saveOutputToDesktop(const void*) {
    const QString source = outputToCopy();
    if (source.isEmpty()) {
        JXLogVerbose("no output to copy to the Desktop");
        return false;
    }
    // The Desktop itself (made when it is missing), not the home folder that the renderer falls
    // back on: a Desktop that cannot take the copy is reported, not silently replaced.
    QString desktop = vorla::files::standardFolder(vorla::files::StandardFolder::Desktop);
    if (desktop.isEmpty())
        desktop = VORenderer::pathToDesktopFolder();
    else if (!QFileInfo::exists(desktop))
        QDir().mkpath(desktop);
    const QString target = QDir(desktop).filePath(QFileInfo(source).fileName());
    QFile file(source);
    QString error;
    bool copied = false;
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("cannot read %1: %2").arg(source, file.errorString());
    } else {
        // Through a temporary file beside the old copy, renamed over it only when complete.
        copied = vorla::files::writeFileAtomically(
            target,
            [&file, &source, &target](int fd, QString* why) {
                while (!file.atEnd()) {
                    const QByteArray chunk = file.read(qint64(1) << 20);
                    if (chunk.isEmpty() && file.error() != QFile::NoError) {
                        *why = QStringLiteral("cannot read %1: %2").arg(source, file.errorString());
                        return false;
                    }
                    if (!vorla::files::writeAllToDescriptor(fd, chunk)) {
                        *why = QStringLiteral("cannot write %1: %2")
                                   .arg(target, QString::fromLocal8Bit(std::strerror(errno)));
                        return false;
                    }
                }
                return true;
            },
            &error);
    }
    if (!copied)
        alertFileFailure(QStringLiteral("export_desktop_copy_failed_msg"),
                         target + QLatin1Char('\n') + error);
    return copied;
}

void VODocument::alertOutputFileExists(const void*) {
    VOAlert alert;
    alert.messageText = localized("alert_file_exists_msg");
    alert.buttons = {localized("alert_overwrite"), localized("alert_change_dest")};
    QPointer<VODocument> self(this);
    if (m_alerts)
        m_alerts->showAlert(alert, [self](int button) {
            if (self) self->alertOutputFileExistsDidEnd(false, button);
        });
}

void VODocument::alertOutputIsDir(const void*) {
    VOAlert alert;
    alert.messageText = localized("alert_file_is_dir_msg");
    alert.buttons = {localized("alert_change_dest")};
    QPointer<VODocument> self(this);
    if (m_alerts)
        m_alerts->showAlert(alert, [self](int button) {
            if (self) self->alertOutputFileExistsDidEnd(true, button);
        });
}

void VODocument::alertOutputFileExistsDidEnd(bool isDirectoryAlert, int button) {
    if (!isDirectoryAlert && button == 0)
        beginBlockingRendering();
    else
        showExportSheet();
}
