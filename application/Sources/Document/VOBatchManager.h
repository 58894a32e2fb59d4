#pragma once
// VOBatchManager: the jobs of one batch. It collects dropped files and folders (links are never
// followed, hidden files are included, files that are not images are skipped), sorts the
// photographs, cuts them into brackets of one camera taken less than 90 s apart (seven at most) and
// processes the pending jobs one after another on a worker thread, reporting progress and the end
// on the main thread. The main thread never waits for the reading of a drop: the files are listed
// and read on a reader thread, one drop after another, and the jobs are added on the main thread,
// one bracket per turn of the event loop. It waits for the batch only when the manager goes: its
// destructor stops the batch after the running job and waits for the worker, handling events
// meanwhile (the job's reports run on the main thread).
//
// The list is replaced whole on every change; while processing runs it cannot be merged, split,
// trimmed or cleared (those calls do nothing), and progress counts the list taken at the start.

#include "VOBatchJob.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QSet>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace vorla {
class ProgramThread;
}

class VOBatchManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<QObject*> jobs READ jobObjects NOTIFY jobsChanged)
    Q_PROPERTY(bool importing READ importing NOTIFY importingChanged)
    Q_PROPERTY(bool processing READ processing NOTIFY processingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool hasFinishedJobs READ hasFinishedJobs NOTIFY hasFinishedJobsChanged)
    Q_PROPERTY(bool hasPendingJobs READ hasPendingJobs NOTIFY hasPendingJobsChanged)
    Q_PROPERTY(QUrl outputFolderURL READ outputFolderURL WRITE setOutputFolderURL NOTIFY outputFolderURLChanged)
    Q_PROPERTY(QString runReport READ runReport NOTIFY runReportChanged)

public:
    using JobList = std::vector<std::shared_ptr<VOBatchJob>>;
    // The user default holding the last output folder.
    static inline const QString OutputFolderDefaultsKey = QStringLiteral("batchOutputFolderPath");

    // A collected photograph: its path, the properties of its first image (empty when none) and
    // its stamp (null when no thumbnail could be made, with the decoder's reason in problem), read
    // when the file was opened once.
    struct Photo {
        QString path;
        QVariantMap properties;
        bool readable = false;
        QImage stamp;
        QString problem;
    };

    explicit VOBatchManager(QObject* parent = nullptr);
    ~VOBatchManager() override;

    const JobList& jobs() const { return m_jobs; }
    bool importing() const { return m_importing; }
    bool processing() const { return m_processing; }
    double progress() const { return m_progress; }
    bool hasFinishedJobs() const { return m_hasFinishedJobs; }
    bool hasPendingJobs() const { return m_hasPendingJobs; }
    bool stopRequest() const { return m_stopRequest->load(); }
    QUrl outputFolderURL() const { return m_outputFolderURL; }
    void setOutputFolderURL(const QUrl& url);
    // What the last run came to, set when it ends (empty before the first run and while one runs):
    // how many of the brackets it was to process were written, then, one a line, each photograph
    // that could not be read with the decoder's reason and each output not written with why.
    QString runReport() const { return m_runReport; }
    // The report of a run that was to process jobs (those pending when it started); one of them not
    // finished means the run was stopped.
    static QString reportForJobs(const JobList& jobs);

    // Jobs made from now on make their output names unique (the batch window's jobs do; off for
    // programs that replace their outputs on purpose).
    void setMakesUniqueNames(bool on) { m_makesUniqueNames = on; }

    // Adds the photographs under the local files and folders of urls as jobs after those of the
    // earlier drops, and returns at once: the files are read on the reader thread and the jobs come
    // through the event loop (importing stays true until the last drop's jobs are in). A photograph
    // already in a job when the drop's reading starts is left out without being read.
    void addJobsFromURLs(const QList<QUrl>& urls);
    // Lists the image files under path in the batch's walk, leaving out those in seen and adding
    // the others to it, so that a file reached twice is listed (and read) once. Nothing is opened
    // but folders and, where the name does not tell, the start of a file for its type.
    static void collectPhotoPaths(QStringList& paths, QSet<QString>& seen, const QString& path);
    // Reads a photograph once: the properties of its first image and its stamp.
    static Photo readPhoto(const QString& path);
    // The photographs in the batch order, cut into brackets (see belongsWith).
    static std::vector<std::vector<Photo>> bracketsFromPhotos(std::vector<Photo> photos);
    // A drop's brackets: the files under roots without those in known, each read once (a few at a
    // time, on helper threads), sorted and cut; empty once cancel is set. Runs on any thread.
    static std::vector<std::vector<Photo>> readBrackets(const QStringList& roots, const QSet<QString>& known,
                                                        const std::atomic<bool>& cancel);
    // The batch order: wider first, then by extension (case-folded), then the paths in natural
    // order without regard to case, ties broken by the exact path.
    static bool photoLess(const Photo& a, const Photo& b);
    // Whether b may follow a in one bracket of currentCount photographs.
    static bool belongsWith(const Photo& previous, const Photo& photo, int currentCount);

    void mergeJobWithPrevious(VOBatchJob* job);
    void splitJob(VOBatchJob* job, qint64 imageIndex);
    void removeJob(VOBatchJob* job);
    void clearFinishedJobs();
    void updateHasFinishedJobs();

    void processWithCompletionHandler(std::function<void()> completion);
    void stopProcessing();
    // Quitting the application: at once when idle (true); while processing, the current job ends
    // with the event loop running on, no other starts, then the application quits (false).
    // quit is how it quits; without one the quit handler below.
    bool requestQuit(std::function<void()> quit = {});
    // How the application quits when requestQuit is given no way (default QCoreApplication::quit);
    // tests record it.
    static void setQuitHandler(std::function<void()> handler);
    // Whether a worker of this manager is still running (its last reports may still be queued).
    bool hasRunningWorker() const;

signals:
    void jobsChanged();
    void importingChanged();
    void processingChanged();
    void progressChanged();
    void hasFinishedJobsChanged();
    void hasPendingJobsChanged();
    void outputFolderURLChanged();
    void runReportChanged();

private:
    QList<QObject*> jobObjects() const;
    void setJobs(JobList jobs);
    void setImporting(bool importing);
    // Starts reading the next waiting drop, or ends the import when none is left.
    void readNextDrop();
    // Adds the next bracket of the drop read as a job; once none is left, goes on to the next drop.
    void addReadyBracket();
    void setProgress(double progress);
    void setProcessing(bool processing);
    void setRunReport(const QString& report);
    qsizetype indexOf(const VOBatchJob* job) const;

    JobList m_jobs;
    bool m_importing = false;
    bool m_processing = false;
    double m_progress = 0.0;
    bool m_hasFinishedJobs = false;
    bool m_hasPendingJobs = false;
    bool m_makesUniqueNames = true;
    bool m_quitWhenProcessingEnds = false;
    std::function<void()> m_quit;
    // The batch's thread (of the last run), joined when the next run starts and when the manager goes.
    std::unique_ptr<vorla::ProgramThread> m_worker;
    // Set by the worker as its last step.
    std::shared_ptr<std::atomic<bool>> m_workerOver = std::make_shared<std::atomic<bool>>(true);
    // Shared with the worker, which may outlive the manager.
    std::shared_ptr<std::atomic<bool>> m_stopRequest;
    // Set while the destructor waits: the worker's reports find no manager any more.
    std::shared_ptr<std::atomic<bool>> m_gone;
    QUrl m_outputFolderURL;
    QString m_runReport;
    // The drops waiting and the thread reading one (which touches no member: its destruction stops
    // and joins the thread, whatever the order of the members).
    struct Reader;
    std::unique_ptr<Reader> m_reader;
};
