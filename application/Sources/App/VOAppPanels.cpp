#include "VOAppPanels.h"

#include "VODefaultsKeys.h"
#include "VODocument.h"

#include "VODocumentStrings.h"

#include "JXAlertPresenter.h"
#include "JXDebug.h"
#include "platform/core/DocumentController.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/DialogAnswer.h"
#include "platform/ui/WindowOwner.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <utility>

namespace {

bool isPackage(const QFileInfo& info, const QString& extension) {
    return !extension.isEmpty() && info.isDir() && info.suffix().compare(extension, Qt::CaseInsensitive) == 0;
}

// A document package: a folder with the document's extension.
bool isDocumentPackage(const QFileInfo& info) {
    return isPackage(info, VODocument::packageExtension());
}

// Packages show as the files they are to the user, not as folders to open. The icons may be asked
// for on the file system model's own thread: only the file's information is read.
class PackageIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override {
        return isDocumentPackage(info) ? QFileIconProvider::icon(QAbstractFileIconProvider::File)
                                       : QFileIconProvider::icon(info);
    }
};

// The icon provider of one dialog, a child made after the dialog's file system model: the model
// (and its thread) goes first.
class PackageIcons : public QObject {
public:
    using QObject::QObject;
    PackageIconProvider provider;
};

bool hasAllowedExtension(const QString& path, const QStringList& extensions) {
    for (const QString& extension : extensions)
        if (VOAppPanels::hasExtensionOfFormat(path, extension)) return true;
    return false;
}

// The dialog as a sheet of its parent, the window it acts on (application-modal without one); it
// goes when it closes.
void present(QFileDialog* dialog) {
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(dialog->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->open();
}

} // namespace

VOPackageFileDialog::VOPackageFileDialog(QWidget* parent, bool packagesChosen)
    : QFileDialog(parent), m_packagesChosen(packagesChosen) {
    // Our own dialog's widgets first: the views, the model and the name field are looked up below.
    setOption(QFileDialog::DontUseNativeDialog, true);
    // The question before replacing is this dialog's own, for the path as it will be written.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setIconProvider(&(new PackageIcons(this))->provider);
    for (const char* name : {"listView", "treeView"})
        if (auto* view = findChild<QAbstractItemView*>(QString::fromLatin1(name))) {
            view->installEventFilter(this);
            view->viewport()->installEventFilter(this);
        }
    if (auto* model = findChild<QFileSystemModel*>())
        connect(model, &QFileSystemModel::rootPathChanged, this, &VOPackageFileDialog::folderShown);
    // After the dialog's own handling of a selection or a typed name (it leaves a folder's name out
    // of the name field and offers to open it).
    if (auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView")); view && view->selectionModel())
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this, view] { packageSelected(view); });
    if (QLineEdit* name = nameField())
        connect(name, &QLineEdit::textChanged, this, &VOPackageFileDialog::keepSaveLabel);
}

void VOPackageFileDialog::packageSelected(QAbstractItemView* view) {
    // A package selected in a save panel is named in the name field, as a file is.
    if (acceptMode() != QFileDialog::AcceptSave) return;
    QLineEdit* name = nameField();
    const QModelIndexList rows = view->selectionModel()->selectedRows();
    if (!name || name->hasFocus() || rows.size() != 1) return;
    const QFileInfo info(rows.first().data(QFileSystemModel::FilePathRole).toString());
    if (isDocumentPackage(info) && name->text() != info.fileName()) name->setText(info.fileName());
    keepSaveLabel();
}

void VOPackageFileDialog::keepSaveLabel() {
    // The dialog offers to open a folder named in a save panel; a package is saved over instead.
    if (acceptMode() != QFileDialog::AcceptSave) return;
    const QStringList selected = selectedFiles();
    if (selected.isEmpty() || !isDocumentPackage(QFileInfo(selected.first()))) return;
    if (auto* buttons = findChild<QDialogButtonBox*>())
        if (QPushButton* accept = buttons->button(QDialogButtonBox::Save)) accept->setText(QFileDialog::tr("&Save"));
}

QLineEdit* VOPackageFileDialog::nameField() const {
    return findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

bool VOPackageFileDialog::eventFilter(QObject* watched, QEvent* event) {
    // A double click or Enter on a package chooses it; the dialog would enter it as a folder.
    if (event->type() == QEvent::MouseButtonDblClick) {
        auto* view = qobject_cast<QAbstractItemView*>(watched->parent());
        if (view && watched == view->viewport()) {
            const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
            const QString path = view->indexAt(at).data(QFileSystemModel::FilePathRole).toString();
            if (!path.isEmpty() && isDocumentPackage(QFileInfo(path))) {
                choosePackage(path);
                return true;
            }
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto* view = qobject_cast<QAbstractItemView*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (view && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            const QModelIndex current = view->currentIndex();
            const QString path = current.data(QFileSystemModel::FilePathRole).toString();
            if (!path.isEmpty() && isDocumentPackage(QFileInfo(path)) && view->selectionModel() &&
                view->selectionModel()->isSelected(current)) {
                choosePackage(path);
                return true;
            }
        }
    }
    return QFileDialog::eventFilter(watched, event);
}

void VOPackageFileDialog::choosePackage(const QString& package) {
    if (m_asking) return;
    if (acceptMode() == QFileDialog::AcceptSave) {
        if (QLineEdit* name = nameField()) name->setText(QFileInfo(package).fileName());
        acceptSave(package);
    } else if (m_packagesChosen) {
        // The packages selected with it are chosen too (Enter); a double click selected it alone.
        QStringList selected = selectedFiles();
        if (!selected.contains(package)) selected = {package};
        acceptOpen(selected);
    }
    // Otherwise a package is no file this panel opens: nothing happens, as for a file of another type.
}

void VOPackageFileDialog::accept() {
    if (m_asking) return;
    const QStringList selected = selectedFiles();
    const QLineEdit* name = nameField();
    // ".." goes up a folder: the dialog's own.
    if (selected.isEmpty() || (name && name->text() == QLatin1String(".."))) {
        QFileDialog::accept();
        return;
    }
    if (acceptMode() == QFileDialog::AcceptSave)
        acceptSave(selected.first());
    else
        acceptOpen(selected);
}

void VOPackageFileDialog::acceptOpen(const QStringList& selected) {
    // A path inside a package stands for the package.
    QStringList paths;
    QString firstPackage;
    for (const QString& path : selected) {
        const QString package = VOAppPanels::enclosingPackage(path);
        if (package.isEmpty()) {
            paths << path;
            continue;
        }
        if (firstPackage.isEmpty()) firstPackage = package;
        if (!paths.contains(package)) paths << package;
    }
    if (firstPackage.isEmpty()) {
        // Taken first: the dialog answers (finished) from within its accept; when it enters a
        // folder instead, nothing is answered and the next accept takes the selection again.
        m_chosen = selected;
        QFileDialog::accept();
        return;
    }
    if (!m_packagesChosen) {
        showPackage(firstPackage);
        return;
    }
    // Packages and existing files are chosen; a plain folder among them is left out.
    QStringList chosen;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (isDocumentPackage(info) || (info.exists() && !info.isDir())) chosen << path;
    }
    if (!chosen.isEmpty()) answer(chosen);
}

QString VOPackageFileDialog::savePath(const QString& chosen) const {
    const QString suffix = defaultSuffix();
    if (chosen.isEmpty() || suffix.isEmpty() || VOAppPanels::hasExtensionOfFormat(chosen, suffix)) return chosen;
    return chosen + QLatin1Char('.') + suffix;
}

void VOPackageFileDialog::acceptSave(const QString& selected) {
    const QString chosen = QDir::cleanPath(QFileInfo(selected).absoluteFilePath());
    const QString package = VOAppPanels::enclosingPackage(chosen);
    // Nothing is written inside a package.
    if (!package.isEmpty() && package != chosen) {
        showPackage(package);
        return;
    }
    // A plain folder is entered, as the dialog does.
    if (package.isEmpty() && QFileInfo(chosen).isDir()) {
        QFileDialog::accept();
        return;
    }
    const QString target = savePath(chosen);
    const QFileInfo info(target);
    if (info.isDir() && !isDocumentPackage(info)) {
        setDirectory(target);
        if (QLineEdit* name = nameField()) name->clear();
        return;
    }
    if (info.exists() || info.isSymLink()) {
        m_asking = true;
        JXAlertRequest question;
        question.style = JXAlertRequest::Warning;
        question.messageText = VODocumentStrings::localized(QStringLiteral("panel_replace_msg")).arg(info.fileName());
        question.informativeText = VODocumentStrings::localized(QStringLiteral("panel_replace_info"));
        question.buttons = {VODocumentStrings::localized(QStringLiteral("Replace")),
                            VODocumentStrings::localized(QStringLiteral("Cancel"))};
        question.window = this;
        const QPointer<VOPackageFileDialog> self(this);
        JXAlertPresenter::shared()->present(question, [self, target](int button) {
            if (!self) return;
            self->m_asking = false;
            // Cancel keeps the dialog open for another name.
            if (button == 0 && self->isVisible()) self->answer({target});
        });
        return;
    }
    if (!package.isEmpty()) {
        // A package named for another kind of file: the new file goes beside it. The dialog would
        // enter the package.
        answer({target});
        return;
    }
    // The dialog's own checks of a new name (its length) before it answers.
    m_chosen = {target};
    QFileDialog::accept();
}

void VOPackageFileDialog::answer(const QStringList& paths) {
    m_chosen = paths;
    QDialog::accept();
}

void VOPackageFileDialog::showPackage(const QString& package) {
    const QString folder = QFileInfo(package).absolutePath();
    if (QDir::cleanPath(directory().absolutePath()) != folder) setDirectory(folder);
    if (QLineEdit* name = nameField()) name->setText(QFileInfo(package).fileName());
}

void VOPackageFileDialog::folderShown(const QString& folder) {
    const QString package = VOAppPanels::enclosingPackage(folder);
    if (package.isEmpty()) return;
    // After the dialog has finished going there (it is in the middle of it).
    const QPointer<VOPackageFileDialog> self(this);
    QTimer::singleShot(0, this, [self, package] {
        if (self && VOAppPanels::enclosingPackage(self->directory().absolutePath()) == package)
            self->showPackage(package);
    });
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

QString VOAppPanels::enclosingPackage(const QString& path) {
    if (path.isEmpty()) return QString();
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString outermost;
    for (;;) {
        const QFileInfo info(current);
        if (isDocumentPackage(info)) outermost = current;
        const QString parent = info.absolutePath();
        if (parent == current || parent.isEmpty()) break;
        current = parent;
    }
    return outermost;
}

QString VOAppPanels::folderOutsidePackages(const QString& folder) {
    const QString package = enclosingPackage(folder);
    return package.isEmpty() ? folder : QFileInfo(package).absolutePath();
}

QString VOAppPanels::startingFolder(const QString& requested, const QString& folderKey) {
    if (!requested.isEmpty() && QFileInfo(requested).isDir()) return folderOutsidePackages(requested);
    if (!folderKey.isEmpty()) {
        const QString remembered = vorla::UserDefaults::standard().objectForKey(folderKey).toString();
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) {
            // A folder remembered inside a package (by an older version) is corrected for good.
            const QString outside = folderOutsidePackages(remembered);
            if (outside != remembered) vorla::UserDefaults::standard().setObject(outside, folderKey);
            return outside;
        }
    }
    const QString pictures = vorla::files::standardFolder(vorla::files::StandardFolder::Pictures);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
    return QDir::homePath();
}

void VOAppPanels::rememberFolder(const QString& folderKey, const QStringList& paths) {
    if (folderKey.isEmpty() || paths.isEmpty() || paths.first().isEmpty()) return;
    // A package is a folder too: the folder that holds it, as for a file; never one inside it.
    const QString folder = QFileInfo(QDir::cleanPath(QFileInfo(paths.first()).absoluteFilePath())).absolutePath();
    vorla::UserDefaults::standard().setObject(folderOutsidePackages(folder), folderKey);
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

VOAppPanels::VOAppPanels(std::function<QWidget*()> window) : m_window(std::move(window)) {}

QWidget* VOAppPanels::panelWindow() const {
    if (QWidget* window = m_window ? m_window() : nullptr; window && window->isVisible()) return window->window();
    return vorla::ui::windowActedOn();
}

void VOAppPanels::runOpenPanel(const VOOpenPanelRequest& request,
                               std::function<void(const QStringList& paths)> completion) {
    auto* dialog = new VOPackageFileDialog(panelWindow(), !request.packageExtension.isEmpty());
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.canChooseDirectories && request.packageExtension.isEmpty())
        dialog->setFileMode(QFileDialog::Directory);
    else
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
    if (!request.allowedExtensions.isEmpty()) dialog->setNameFilter(nameFilter(request.allowedExtensions));
    dialog->setDirectory(startingFolder(request.directory, request.folderKey));
    // The completion runs once: at the answer, or with nothing when the panel goes with its window.
    vorla::ui::answerOnce(
        dialog,
        [dialog, request, completion](int result) {
            const QStringList paths =
                result == QDialog::Accepted ? acceptedPaths(dialog->chosenPaths(), request) : QStringList();
            rememberFolder(request.folderKey, paths);
            if (completion) completion(paths);
        },
        [completion] {
            if (completion) completion({});
        });
    present(dialog);
}

VOPackageFileDialog* VOAppPanels::makeSavePanel(QWidget* parent, const VOSavePanelRequest& request) {
    auto* dialog = new VOPackageFileDialog(parent, false);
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
    VOPackageFileDialog* dialog = makeSavePanel(panelWindow(), request);
    // The completion runs once: at the answer, or as a cancel when the panel goes with its window
    // unanswered (a caller may be waiting on it to close a document). The folder is not remembered
    // here: the caller does that once it has written there, so that a folder a write failed in
    // (one nobody may write) is never where the next panel starts.
    vorla::ui::answerOnce(
        dialog,
        [dialog, request, completion](int result) {
            const QString path =
                result == QDialog::Accepted ? acceptedSavePath(dialog->chosenPaths().value(0), request) : QString();
            if (completion) completion(path);
        },
        [completion] {
            if (completion) completion(QString());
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
