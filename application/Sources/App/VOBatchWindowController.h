#pragma once
// The batch window: the jobs of one batch manager as a collection (VOBatchCollectionView inside
// the drop target VOBatchScrollView), buttons that add photographs and folders, clear the finished
// jobs and start or stop processing, and a progress bar that follows the manager's progress.
// Delete and Backspace remove the selected jobs wherever the window's focus is (text fields keep
// their editing keys).
//
// The action button reads "batch_action_start" while idle and "batch_action_stop" while the batch
// runs (actionButtonName); it is enabled while jobs are pending or the batch runs
// (goButtonEnabled). Starting always asks for the output folder first (a folder dialog proposing
// the last one); cancelling either dialog changes nothing. Closing the window keeps the jobs.
//
// The progress bar shows the share of the batch's jobs done: empty (its minimum) until a batch
// runs, whatever the manager reads meanwhile; the last batch's share once it has ended. Above the
// buttons, once a run has ended, its report (the manager's runReport: the brackets written, each
// photograph that could not be read with the decoder's reason, each output not written); hidden
// before the first run and while one runs.
//
// The dialogs are the toolkit's own (not the desktop's), modal to the window.
//
// Threads: the main thread; reading drops and processing run on the manager's threads and the
// window follows the manager's properties, which change on the main thread.

#include "platform/ui/WindowController.h"

#include <QFileDialog>
#include <QPointer>

#include <memory>
#include <set>

class QLabel;
class QProgressBar;
class QPushButton;
class VOBatchCollectionView;
class VOBatchManager;
class VOBatchScrollView;

class VOBatchWindowController : public vorla::WindowController {
    Q_OBJECT
    Q_PROPERTY(QString actionButtonName READ actionButtonName NOTIFY actionButtonNameChanged)
    Q_PROPERTY(bool goButtonEnabled READ goButtonEnabled NOTIFY goButtonEnabledChanged)
public:
    // Shows the jobs of manager (not owned); without one, the controller makes and owns its own.
    explicit VOBatchWindowController(VOBatchManager* manager, QWidget* parent = nullptr);
    ~VOBatchWindowController() override;

    VOBatchManager* batchManager() const { return m_manager; }
    std::set<qint64> selectedJobIndexes() const;
    void setSelectedJobIndexes(const std::set<qint64>& indexes);

    QString actionButtonName() const;
    bool goButtonEnabled() const;

    // Asks for photographs and folders and hands them to the manager.
    void addInputFiles();
    // While the batch runs: stops it after the current job. Otherwise asks for the output folder
    // and starts processing there.
    void go();
    void clearFinishedJobs();

    VOBatchScrollView* scrollView() const { return m_scrollView; }
    VOBatchCollectionView* collectionView() const { return m_collectionView; }
    QPushButton* actionButton() const { return m_actionButton; }
    QPushButton* addButton() const { return m_addButton; }
    QPushButton* clearButton() const { return m_clearButton; }
    QProgressBar* progressBar() const { return m_progressBar; }
    QLabel* reportView() const { return m_report; }
    // The dialog open now (folder or photographs), for tests to answer; null when none.
    QFileDialog* openDialog() const { return m_dialog; }
    // The progress bar's scale: its maximum stands for a progress of 1.
    static constexpr int progressScale = 1000;

signals:
    void actionButtonNameChanged();
    void goButtonEnabledChanged();
    void selectedJobIndexesChanged();

private:
    void buildWindow();
    void windowDidLoad();
    void updateControls();
    void updateProgress();
    void updateReport();

    std::unique_ptr<VOBatchManager> m_ownManager;
    VOBatchManager* m_manager = nullptr;
    VOBatchScrollView* m_scrollView = nullptr;
    VOBatchCollectionView* m_collectionView = nullptr;
    QPushButton* m_actionButton = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_report = nullptr;
    QPointer<QFileDialog> m_dialog;
};
