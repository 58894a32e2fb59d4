#include "VOAppPanels.h"

#include "VODefaultsKeys.h"
#include "VODocument.h"

#include "JXDebug.h"
#include "platform/core/DocumentController.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/core/UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <utility>

namespace {

bool isPackage(const QFileInfo& info, const QString& extension) {
    return !extension.isEmpty() && info.isDir() && info.suffix().compare(extension, Qt::CaseInsensitive) == 0;
}

bool hasAllowedExtension(const QString& path, const QStringList& extensions) {
    for (const QString& extension : extensions)
        if (VOAppPanels::hasExtensionOfFormat(path, extension)) return true;
    return false;
}

// The dialog as a sheet of the active window (application-modal without one); it goes when it closes.
void present(QFileDialog* dialog) {
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
}

} // namespace

VOPackageFileDialog::VOPackageFileDialog(QWidget* parent, const QString& packageExtension)
    : QFileDialog(parent), m_packageExtension(packageExtension) {}

void VOPackageFileDialog::accept() {
    const QStringList selected = selectedFiles();
    bool allPackages = !selected.isEmpty() && !m_packageExtension.isEmpty();
    for (const QString& path : selected)
        allPackages = allPackages && isPackage(QFileInfo(path), m_packageExtension);
    // Taken first: the dialog answers (finished) from within its accept; when it enters a folder
    // instead, nothing is answered and the next accept takes the selection again. Packages are
    // chosen as they are, never entered.
    m_chosen = selected;
    if (allPackages)
        QDialog::accept();
    else
        QFileDialog::accept();
}

QString VOAppPanels::nameFilter(const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        const QString lower = extension.toLower(), upper = extension.toUpper();
        patterns << QStringLiteral("*.") + lower;
        if (upper != lower) patterns << QStringLiteral("*.") + upper;
    }
    return patterns.join(QLatin1Char(' '));
}

QStringList VOAppPanels::acceptedPaths(const QStringList& chosen, const VOOpenPanelRequest& request) {
    QStringList paths;
    for (const QString& path : chosen) {
        const QFileInfo info(path);
        bool ok = false;
        if (!request.packageExtension.isEmpty() &&
            info.suffix().compare(request.packageExtension, Qt::CaseInsensitive) == 0)
            ok = info.isDir(); // a plain file named like a package is no document
        else if (info.isDir())
            ok = request.canChooseDirectories && request.packageExtension.isEmpty();
        else
            ok = info.isFile() && (request.allowedExtensions.isEmpty() ||
                                   hasAllowedExtension(path, request.allowedExtensions));
        if (ok)
            paths << info.absoluteFilePath();
        else
            JXLogWarning("Open panel: left out {}", path);
        if (!request.allowsMultipleSelection && !paths.isEmpty()) break;
    }
    return paths;
}

QString VOAppPanels::startingFolder(const QString& requested, const QString& folderKey) {
    if (!requested.isEmpty() && QFileInfo(requested).isDir()) return requested;
    if (!folderKey.isEmpty()) {
        const QString remembered = vorla::UserDefaults::standard().objectForKey(folderKey).toString();
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
    }
    const QString pictures = vorla::files::standardFolder(vorla::files::StandardFolder::Pictures);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}

void VOAppPanels::rememberFolder(const QString& folderKey, const QStringList& paths) {
    if (folderKey.isEmpty() || paths.isEmpty() || paths.first().isEmpty()) return;
    // A package is a folder too: the folder that holds it, as for a file.
    const QString folder = QFileInfo(QDir::cleanPath(QFileInfo(paths.first()).absoluteFilePath())).absolutePath();
    vorla::UserDefaults::standard().setObject(folder, folderKey);
}

bool VOAppPanels::hasExtensionOfFormat(const QString& path, const QString& extension) {
    const QString suffix = QFileInfo(path).suffix();
    if (suffix.isEmpty() || extension.isEmpty()) return false;
    if (suffix.compare(extension, Qt::CaseInsensitive) == 0) return true;
    const QString format = vorla::uti::identifierForExtension(extension);
    return !format.isEmpty() && vorla::uti::identifierForExtension(suffix) == format;
}

QString VOAppPanels::acceptedSavePath(const QString& chosen, const VOSavePanelRequest& request) {
    if (chosen.isEmpty()) return QString();
    if (request.allowedExtensions.isEmpty() || hasAllowedExtension(chosen, request.allowedExtensions))
        return chosen;
    return chosen + QLatin1Char('.') + request.allowedExtensions.first();
}

void VOAppPanels::runOpenPanel(const VOOpenPanelRequest& request,
                               std::function<void(const QStringList& paths)> completion) {
    auto* dialog = new VOPackageFileDialog(QApplication::activeWindow(), request.packageExtension);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && request.packageExtension.isEmpty())
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
    if (!request.allowedExtensions.isEmpty()) dialog->setNameFilter(nameFilter(request.allowedExtensions));
    dialog->setDirectory(startingFolder(request.directory, request.folderKey));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, request, completion](int result) {
        const QStringList paths =
            result == QDialog::Accepted ? acceptedPaths(dialog->chosenPaths(), request) : QStringList();
        rememberFolder(request.folderKey, paths);
        if (completion) completion(paths);
    });
    present(dialog);
}

QFileDialog* VOAppPanels::makeSavePanel(QWidget* parent, const VOSavePanelRequest& request) {
    auto* dialog = new QFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.title.isEmpty()) dialog->setWindowTitle(request.title);
    if (!request.allowedExtensions.isEmpty()) {
        dialog->setNameFilter(nameFilter(request.allowedExtensions));
        dialog->setDefaultSuffix(request.allowedExtensions.first());
    }
    dialog->setDirectory(startingFolder(request.directory, request.folderKey));
    if (!request.fileName.isEmpty()) dialog->selectFile(request.fileName);
    return dialog;
}

void VOAppPanels::runSavePanel(const VOSavePanelRequest& request,
                               std::function<void(const QString& path)> completion) {
    QFileDialog* dialog = makeSavePanel(QApplication::activeWindow(), request);
    // The completion runs once: at the answer, or as a cancel when the panel goes with its window
    // unanswered (a caller may be waiting on it to close a document).
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, request, completion, answered](int result) {
        if (std::exchange(*answered, true)) return;
        const QStringList files = dialog->selectedFiles();
        const QString path = result == QDialog::Accepted && !files.isEmpty()
                                 ? acceptedSavePath(files.first(), request)
                                 : QString();
        rememberFolder(request.folderKey, {path});
        if (completion) completion(path);
    });
    QObject::connect(dialog, &QObject::destroyed, [completion, answered] {
        if (!std::exchange(*answered, true) && completion) completion(QString());
    });
    present(dialog);
}

void VOAppPanels::openDocuments(VOPanelServices& panels) {
    VOOpenPanelRequest request;
    request.allowedExtensions = {VODocument::packageExtension()};
    request.packageExtension = VODocument::packageExtension();
    request.allowsMultipleSelection = true;
    request.folderKey = VODefaultsKeys::LastDocumentFolder;
    panels.runOpenPanel(request, [](const QStringList& paths) {
        vorla::DocumentController* controller = vorla::DocumentController::shared();
        if (!controller) return;
        for (const QString& path : paths)
            controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true, {});
    });
}
