/*
 * Builds the batch window around one VOBatchManager and keeps the controls in step with it. The
 * manager's change signals drive updateControls, updateProgress and updateReport, and they re-emit
 * the controller's own notify signals. addInputFiles and go each open a single window-modal file
 * dialog, tracked in m_dialog, and act only in its accepted handler. The manager is either
 * borrowed or made and owned, and the destructor deletes the window before an owned manager is
 * destroyed.
 */
#include "VOBatchWindowController.h"

#include "VOAppPanels.h"
#include "VOApplicationController.h"

#include "VOBatchCollectionView.h"
#include "VOBatchManager.h"
#include "VOBatchScrollView.h"
#include "VODefaultsKeys.h"

#include "VODocumentBase.h"
#include "VODocumentStrings.h"

#include "platform/imageio/ImportableTypes.h"
#include "platform/ui/WindowMetrics.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using VODocumentStrings::localized;

// Chooses photographs and folders at once: accepting a folder takes it rather than opening it
// (a double click still opens it). A document package is neither: it is never chosen nor entered.
class PhotosAndFoldersDialog : public VOPackageFileDialog {
public:
    PhotosAndFoldersDialog(QWidget* parent, const QString& title) : VOPackageFileDialog(parent, false) {
        setWindowTitle(title);
    }
    void accept() override {
        const QStringList paths = selectedFiles();
        // A selection that touches a document package is handed unchanged to the base class's
        // accept.
        if (std::any_of(paths.begin(), paths.end(),
                        [](const QString& path) { return !VOAppPanels::enclosingPackage(path).isEmpty(); })) {
            VOPackageFileDialog::accept();
            return;
        }
        // Only when every selected path exists does QDialog::accept close at once. This skips the
        // file dialog's own accept, which would enter a selected folder instead of taking it. An
        // empty selection or a typed name that does not exist falls back to the file dialog's
        // handling.
        const bool allExist = !paths.isEmpty() && std::all_of(paths.begin(), paths.end(), [](const QString& path) {
            return QFileInfo::exists(path);
        });
        if (allExist)
            QDialog::accept();
        else
            VOPackageFileDialog::accept();
    }
};

} // namespace

VOBatchWindowController::VOBatchWindowController(VOBatchManager* manager, QWidget* parent)
    : vorla::WindowController(nullptr, parent) {
    // m_ownManager keeps a made manager alive as long as the controller; m_manager points at
    // whichever kind is in use.
    if (!manager) {
        m_ownManager = std::make_unique<VOBatchManager>();
        manager = m_ownManager.get();
    }
    m_manager = manager;
    // The window must exist before windowDidLoad, which fits and centres it.
    buildWindow();
    windowDidLoad();
}

VOBatchWindowController::~VOBatchWindowController() {
    // The window's views refer to the manager: they go first.
    delete window();
}

void VOBatchWindowController::buildWindow() {
    // A top-level window with no parent, so only the controller's destructor deletes it.
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("VOBatchWindowController"));
    window->setWindowTitle(localized("batch_window_title"));
    window->resize(1080, 560);
    auto* column = new QVBoxLayout(window);
    column->setContentsMargins(10, 10, 10, 10);

    m_scrollView = new VOBatchScrollView(window);
    m_scrollView->setBatchManager(m_manager);
    // Made without a parent; setWidget reparents it into the scroll area's viewport.
    m_collectionView = new VOBatchCollectionView;
    m_collectionView->setContent(m_manager);
    m_scrollView->setWidget(m_collectionView);
    // A stretch of 1 gives the collection all spare height; the report and the bar keep their
    // natural heights.
    column->addWidget(m_scrollView, 1);

    m_report = new QLabel(window);
    m_report->setObjectName(QStringLiteral("runReport"));
    m_report->setWordWrap(true);
    // Plain text keeps a file name or reason in the report from being read as markup.
    m_report->setTextFormat(Qt::PlainText);
    m_report->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_report->hide();
    column->addWidget(m_report);

    auto* bar = new QHBoxLayout;
    m_addButton = new QPushButton(localized("batch_add_input_files"), window);
    m_clearButton = new QPushButton(localized("batch_clear_finished_jobs"), window);
    m_progressBar = new QProgressBar(window);
    // A range of 0 to 1000 rather than 0 to 100 gives finer steps; see updateProgress.
    m_progressBar->setRange(0, progressScale);
    m_progressBar->setTextVisible(false);
    m_actionButton = new QPushButton(window);
    // The default button is the one that Return presses in the window.
    m_actionButton->setDefault(true);
    bar->addWidget(m_addButton);
    bar->addWidget(m_clearButton);
    bar->addWidget(m_progressBar, 1);
    bar->addWidget(m_actionButton);
    column->addLayout(bar);

    connect(m_addButton, &QPushButton::clicked, this, &VOBatchWindowController::addInputFiles);
    connect(m_clearButton, &QPushButton::clicked, this, &VOBatchWindowController::clearFinishedJobs);
    connect(m_actionButton, &QPushButton::clicked, this, &VOBatchWindowController::go);
    connect(m_collectionView, &VOBatchCollectionView::selectionIndexesChanged, this,
            &VOBatchWindowController::selectedJobIndexesChanged);
    // Delete and Backspace remove the selected jobs whatever control of the window has the focus
    // (the buttons keep it after a click, and the selection stays); a text field keeps its own.
    auto* remove = new QAction(window);
    remove->setShortcuts({QKeySequence(Qt::Key_Delete), QKeySequence(Qt::Key_Backspace)});
    remove->setShortcutContext(Qt::WindowShortcut);
    // The collection removes its own selected jobs; the controller keeps no list of them.
    connect(remove, &QAction::triggered, m_collectionView, &VOBatchCollectionView::removeSelectedJobs);
    window->addAction(remove);

    // The derived properties follow the manager's.
    for (auto signal : {&VOBatchManager::processingChanged, &VOBatchManager::hasPendingJobsChanged,
                        &VOBatchManager::hasFinishedJobsChanged})
        connect(m_manager, signal, this, &VOBatchWindowController::updateControls);
    // actionButtonName depends on processing alone; goButtonEnabled depends on processing and
    // pending jobs, so both signals notify it.
    connect(m_manager, &VOBatchManager::processingChanged, this, &VOBatchWindowController::actionButtonNameChanged);
    connect(m_manager, &VOBatchManager::processingChanged, this, &VOBatchWindowController::goButtonEnabledChanged);
    connect(m_manager, &VOBatchManager::hasPendingJobsChanged, this, &VOBatchWindowController::goButtonEnabledChanged);
    connect(m_manager, &VOBatchManager::progressChanged, this, &VOBatchWindowController::updateProgress);
    // The bar is also redrawn when processing starts or stops, not only when progress changes.
    connect(m_manager, &VOBatchManager::processingChanged, this, &VOBatchWindowController::updateProgress);
    connect(m_manager, &VOBatchManager::runReportChanged, this, &VOBatchWindowController::updateReport);
    setWindow(window);
    // Takes the initial state from the manager before any signal arrives, for instance a borrowed
    // manager that already has jobs or a report.
    updateControls();
    updateProgress();
    updateReport();
}

void VOBatchWindowController::windowDidLoad() {
    QWidget* window = this->window();
    if (!window) return;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // On the screen whole, centred.
        window->resize(window->size().boundedTo(screen->availableGeometry().size() - QSize(40, 40)));
        vorla::ui::centerOnScreen(window, screen);
    }
}

std::set<qint64> VOBatchWindowController::selectedJobIndexes() const {
    return m_collectionView->selectionIndexes();
}

void VOBatchWindowController::setSelectedJobIndexes(const std::set<qint64>& indexes) {
    m_collectionView->setSelectionIndexes(indexes);
}

QString VOBatchWindowController::actionButtonName() const {
    return m_manager->processing() ? localized("batch_action_stop") : localized("batch_action_start");
}

bool VOBatchWindowController::goButtonEnabled() const {
    // Stays enabled while running so the same button can stop the batch.
    return m_manager->hasPendingJobs() || m_manager->processing();
}

void VOBatchWindowController::updateControls() {
    m_actionButton->setText(actionButtonName());
    m_actionButton->setEnabled(goButtonEnabled());
    // Clearing is blocked while the batch runs, even when some jobs have already finished.
    m_clearButton->setEnabled(m_manager->hasFinishedJobs() && !m_manager->processing());
}

void VOBatchWindowController::updateProgress() {
    // The share of the batch's jobs done: empty until a batch runs, kept once it has ended.
    // Reading dropped photographs is no batch and leaves the bar as it is (a busy bar would be
    // drawn full, as if the jobs were done).
    m_progressBar->setValue(int(std::lround(m_manager->progress() * progressScale)));
}

void VOBatchWindowController::updateReport() {
    const QString report = m_manager->runReport();
    m_report->setText(report);
    // A hidden label takes no room in the column.
    m_report->setVisible(!report.isEmpty());
}

void VOBatchWindowController::addInputFiles() {
    // One dialog at a time: while the photographs or folder dialog is open, this call does
    // nothing.
    if (m_dialog) return;
    auto* dialog = new PhotosAndFoldersDialog(window(), localized("batch_add_input_files"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(QStringLiteral("%1 (%2)").arg(
        localized("batch_images_filter"), VOAppPanels::nameFilter(VOApplicationController::supportedImageExtenstions())));
    // In Pictures, or where photographs were last chosen (for a document or a batch).
    dialog->setDirectory(VOAppPanels::startingFolder({}, VODefaultsKeys::LastImportFolder));
    // Deleted on close; m_dialog, a QPointer, then reads null and lets the next dialog open.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QStringList paths = dialog->selectedFiles();
        // The chosen folder is remembered under LastImportFolder, the key the starting folder was
        // read from.
        VOAppPanels::rememberFolder(VODefaultsKeys::LastImportFolder, paths);
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        // An empty selection adds no jobs.
        if (!urls.isEmpty()) m_manager->addJobsFromURLs(urls);
    });
    m_dialog = dialog;
    // open returns at once and shows the dialog modal to its window; the result arrives only
    // through accepted.
    dialog->open();
}

void VOBatchWindowController::go() {
    // While running, the button only stops the batch; no dialog is involved.
    if (m_manager->processing()) {
        m_manager->stopProcessing();
        return;
    }
    if (m_dialog) return;
    // A package is no folder to write into.
    auto* dialog = new VOPackageFileDialog(window(), false);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->setFileMode(QFileDialog::Directory);
    // The output folder chosen last, else Pictures.
    const QUrl last = m_manager->outputFolderURL();
    dialog->setDirectory(VOAppPanels::startingFolder(last.toLocalFile(), {}));
    dialog->setLabelText(QFileDialog::Accept, localized("batch_action_prompt"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const QStringList folders = dialog->selectedFiles();
        // Checked again on accept, because the batch may have started while the dialog was open;
        // only the first selected folder is used.
        if (folders.isEmpty() || m_manager->processing()) return;
        m_manager->setOutputFolderURL(QUrl::fromLocalFile(folders.first()));
        // Starts with an empty completion handler; the window follows the run through the
        // manager's signals alone.
        m_manager->processWithCompletionHandler({});
    });
    m_dialog = dialog;
    dialog->open();
}

void VOBatchWindowController::clearFinishedJobs() {
    m_manager->clearFinishedJobs();
}
