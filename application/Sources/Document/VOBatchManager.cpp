#include "VOBatchManager.h"

#include "platform/core/RunLoopThread.h"

#include "VODocument.h"
#include "VODocumentBase.h"

#include "JXDebug.h"
#include "NSDate+QuorBase.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/UserDefaults.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/ImportableTypes.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QPointer>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <utility>

#include <sys/stat.h>

namespace {

constexpr double kBracketSeconds = 90.0;

std::mutex g_quitMutex;
std::function<void()> g_quitHandler;

void quitApplication() {
    std::function<void()> handler;
    {
        std::lock_guard lock(g_quitMutex);
        handler = g_quitHandler;
    }
    if (handler)
        handler();
    else
        QCoreApplication::quit();
}

bool isImageFile(const QString& path) {
    if (vorla::imageio::isReadableImagePath(path, VODocumentBase::additionalImageTypes())) return true;
    static const QMimeDatabase database;
    return database.mimeTypeForFile(path).name().startsWith(QLatin1String("image/"));
}

double pixelWidth(const VOBatchManager::Photo& photo) {
    return photo.properties.value(QStringLiteral("PixelWidth")).toDouble();
}

QString model(const VOBatchManager::Photo& photo) {
    return photo.properties.value(QStringLiteral("{TIFF}")).toMap().value(QStringLiteral("Model")).toString();
}

QDateTime captureTime(const VOBatchManager::Photo& photo) {
    const QVariant value =
        photo.properties.value(QStringLiteral("{Exif}")).toMap().value(QStringLiteral("DateTimeOriginal"));
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime();
    const QString text = value.toString();
    return text.isEmpty() ? QDateTime() : jx_dateFromExifDateString(text);
}

} // namespace

VOBatchManager::VOBatchManager(QObject* parent)
    : QObject(parent), m_stopRequest(std::make_shared<std::atomic<bool>>(false)),
      m_gone(std::make_shared<std::atomic<bool>>(false)) {
    const QString folder = vorla::UserDefaults::standard().stringForKey(OutputFolderDefaultsKey);
    if (!folder.isEmpty()) m_outputFolderURL = QUrl::fromLocalFile(folder);
}

VOBatchManager::~VOBatchManager() {
    // A running batch finishes its current job and starts no other; the manager goes only once the
    // worker has ended, so nothing of the batch outlives the objects it needs. The job's document
    // save waits for the main thread, and so do its reports: events are handled while waiting.
    // What the worker reports from now on finds no manager.
    m_gone->store(true);
    m_stopRequest->store(true);
    while (hasRunningWorker()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (m_worker) m_worker->wait(5);
    }
    // What the worker handed to the main thread last (the job's outcome) arrives now.
    QCoreApplication::processEvents();
    // Finished: its deferred deletion may not have come yet.
    delete m_worker.data();
}

bool VOBatchManager::hasRunningWorker() const {
    return m_worker && !m_worker->isFinished();
}

void VOBatchManager::setOutputFolderURL(const QUrl& url) {
    if (url == m_outputFolderURL) return;
    m_outputFolderURL = url;
    if (url.isLocalFile() && !url.toLocalFile().isEmpty())
        vorla::UserDefaults::standard().setObject(url.toLocalFile(), OutputFolderDefaultsKey);
    emit outputFolderURLChanged();
}

QList<QObject*> VOBatchManager::jobObjects() const {
    QList<QObject*> list;
    for (const auto& job : m_jobs)
        list.append(job.get());
    return list;
}

void VOBatchManager::setJobs(JobList jobs) {
    m_jobs = std::move(jobs);
    emit jobsChanged();
}

// ---- Collecting and grouping ------------------------------------------------------------------------

void VOBatchManager::getRecursivePhotoPaths(std::vector<Photo>& photos, const QString& path,
                                           const QSet<QString>& skip) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot,
                                                       QDir::Name);
        for (const QString& name : names)
            getRecursivePhotoPaths(photos, path + QLatin1Char('/') + name, skip);
        return;
    }
    if (!S_ISREG(st.st_mode)) return; // links, devices
    if (!isImageFile(path)) {
        JXLogVerbose("ignoring file, not image type ({})", path);
        return;
    }
    if (skip.contains(path)) return;
    Photo photo;
    photo.path = path;
    // The file is read once: its properties for the sort and the grouping, and its stamp.
    const auto source = vorla::imageio::ImageSource::createWithPath(path);
    if (source && source->count() > 0) {
        photo.properties = source->properties(0);
        photo.readable = true;
    }
    photo.stamp = VOBatchJob::stampForSource(source.get(), path);
    photos.push_back(std::move(photo));
}

bool VOBatchManager::photoLess(const Photo& a, const Photo& b) {
    const double wa = pixelWidth(a), wb = pixelWidth(b);
    if (wa != wb) return wa > wb;
    const QString ea = QFileInfo(a.path).suffix().toCaseFolded(), eb = QFileInfo(b.path).suffix().toCaseFolded();
    if (ea != eb) return ea < eb;
    return vorla::naturalLess(a.path, b.path);
}

bool VOBatchManager::belongsWith(const Photo& previous, const Photo& photo, int currentCount) {
    const QString a = model(previous), b = model(photo);
    if (a.isEmpty() || b.isEmpty() || a != b) return false;
    const QDateTime before = captureTime(previous), now = captureTime(photo);
    if (now.isValid()) {
        if (!before.isValid()) return false;
        if (std::abs(double(before.msecsTo(now)) / 1000.0) >= kBracketSeconds) return false;
    }
    return currentCount < VOBatchJob::maximumSources;
}

void VOBatchManager::addJobsFromURLs(const QList<QUrl>& urls) {
    m_importing = true;
    emit importingChanged();
    // The photographs already in a job are left out before they are read.
    QSet<QString> known;
    for (const auto& job : m_jobs)
        for (const QString& path : job->sourcePaths()) known.insert(path);
    std::vector<Photo> photos;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) getRecursivePhotoPaths(photos, QDir::cleanPath(url.toLocalFile()), known);
    std::sort(photos.begin(), photos.end(), photoLess);
    // The same path dropped twice in one drop counts once.
    photos.erase(std::unique(photos.begin(), photos.end(),
                             [](const Photo& a, const Photo& b) { return a.path == b.path; }),
                 photos.end());

    JobList fresh;
    QStringList current;
    QList<QImage> stamps;
    const Photo* previous = nullptr;
    auto close = [&] {
        if (current.isEmpty()) return;
        auto job = std::make_shared<VOBatchJob>();
        job->setMakesUniqueNames(m_makesUniqueNames);
        job->setSourcePaths(current, stamps);
        fresh.push_back(job);
        current.clear();
        stamps.clear();
    };
    for (const Photo& photo : photos) {
        // Seven at most, even in a run of unreadable files (they join without the other tests).
        if (current.size() >= VOBatchJob::maximumSources ||
            (previous && previous->readable && !belongsWith(*previous, photo, int(current.size()))))
            close();
        current << photo.path;
        stamps << photo.stamp;
        previous = &photo;
    }
    close();

    JobList all = m_jobs;
    all.insert(all.end(), fresh.begin(), fresh.end());
    setJobs(std::move(all));
    m_importing = false;
    emit importingChanged();
    updateHasFinishedJobs();
}

// ---- Editing the list ----------------------------------------------------------------------------

qsizetype VOBatchManager::indexOf(const VOBatchJob* job) const {
    for (size_t i = 0; i < m_jobs.size(); ++i)
        if (m_jobs[i].get() == job) return qsizetype(i);
    return -1;
}

void VOBatchManager::mergeJobWithPrevious(VOBatchJob* job) {
    if (m_processing) return;
    const qsizetype k = indexOf(job);
    if (k <= 0) return;
    auto merged = m_jobs[size_t(k - 1)]->jobByMergingWithJob(*job);
    if (!merged) return;
    JobList jobs = m_jobs;
    jobs[size_t(k - 1)] = merged;
    jobs.erase(jobs.begin() + k);
    setJobs(std::move(jobs));
    updateHasFinishedJobs();
}

void VOBatchManager::splitJob(VOBatchJob* job, qint64 imageIndex) {
    if (m_processing) return;
    const qsizetype k = indexOf(job);
    if (k < 0) return;
    const auto parts = job->jobsBySplittingAtIndex(imageIndex);
    if (parts.size() != 2) return;
    JobList jobs = m_jobs;
    jobs[size_t(k)] = parts[0];
    jobs.insert(jobs.begin() + k + 1, parts[1]);
    setJobs(std::move(jobs));
    updateHasFinishedJobs();
}

void VOBatchManager::removeJob(VOBatchJob* job) {
    if (m_processing) return;
    const qsizetype k = indexOf(job);
    if (k < 0) return;
    JobList jobs = m_jobs;
    jobs.erase(jobs.begin() + k);
    setJobs(std::move(jobs));
    updateHasFinishedJobs();
}

void VOBatchManager::clearFinishedJobs() {
    if (m_processing) return;
    JobList jobs;
    for (const auto& job : m_jobs)
        if (!job->finished()) jobs.push_back(job);
    setJobs(std::move(jobs));
    updateHasFinishedJobs();
}

void VOBatchManager::updateHasFinishedJobs() {
    const bool finished = std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return j->finished(); });
    const bool pending = std::any_of(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return !j->finished(); });
    if (finished != m_hasFinishedJobs) {
        m_hasFinishedJobs = finished;
        emit hasFinishedJobsChanged();
    }
    if (pending != m_hasPendingJobs) {
        m_hasPendingJobs = pending;
        emit hasPendingJobsChanged();
    }
}

// ---- Processing ------------------------------------------------------------------------------------

void VOBatchManager::setProgress(double progress) {
    if (progress == m_progress) return;
    m_progress = progress;
    emit progressChanged();
}

void VOBatchManager::setProcessing(bool processing) {
    if (processing == m_processing) return;
    m_processing = processing;
    emit processingChanged();
}

void VOBatchManager::setQuitHandler(std::function<void()> handler) {
    std::lock_guard lock(g_quitMutex);
    g_quitHandler = std::move(handler);
}

bool VOBatchManager::requestQuit(std::function<void()> quit) {
    if (!quit) quit = quitApplication;
    if (!m_processing) {
        quit();
        return true;
    }
    m_quitWhenProcessingEnds = true;
    m_quit = std::move(quit);
    stopProcessing();
    return false;
}

void VOBatchManager::stopProcessing() {
    m_stopRequest->store(true);
}

void VOBatchManager::processWithCompletionHandler(std::function<void()> completion) {
    if (m_processing) return;
    m_stopRequest->store(false);
    setProcessing(true);
    setProgress(0.0);
    const JobList jobs = m_jobs; // the list of this moment, whatever happens to m_jobs meanwhile
    const QString folder = m_outputFolderURL.isLocalFile() ? m_outputFolderURL.toLocalFile() : QString();
    // The manager as the worker's reports see it on the main thread: null once it has gone or is
    // going (its destructor waits for the worker).
    const QPointer<VOBatchManager> guard(this);
    const std::shared_ptr<std::atomic<bool>> gone = m_gone;
    const auto manager = [guard, gone]() -> VOBatchManager* { return gone->load() ? nullptr : guard.data(); };
    const std::shared_ptr<std::atomic<bool>> stop = m_stopRequest;
    QThread* worker = QThread::create([manager, stop, jobs, folder, completion] {
        // The share of the list done: i of n while job i runs, i + 1 of n once it has ended, so
        // the bar is full only when the last job is.
        const auto report = [manager, count = double(jobs.size())](size_t done) {
            const double progress = double(done) / count;
            vorla::performOnMainThread(
                [manager, progress] {
                    if (VOBatchManager* self = manager()) self->setProgress(progress);
                },
                false);
        };
        for (size_t i = 0; i < jobs.size(); ++i) {
            report(i);
            if (stop->load()) break;
            if (!jobs[i]->finished())
                jobs[i]->processToOutputDirectory(folder, [manager] {
                    if (VOBatchManager* self = manager()) self->updateHasFinishedJobs();
                });
            report(i + 1);
        }
        vorla::performOnMainThread(
            [manager, completion] {
                VOBatchManager* self = manager();
                if (!self) return;
                self->setProcessing(false);
                if (completion) completion();
                if (std::exchange(self->m_quitWhenProcessingEnds, false)) std::exchange(self->m_quit, {})();
            },
            false);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    m_worker = worker;
    worker->start();
}
