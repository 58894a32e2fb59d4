#include "VOBatchManager.h"

#include "platform/core/ProgramThreads.h"
#include "platform/core/RunLoopThread.h"

#include "VODocument.h"
#include "VODocumentBase.h"
#include "VODocumentStrings.h"

#include "JXDebug.h"
#include "NSDate+QuorBase.h"
#include "platform/core/FileUtilities.h"
#include "platform/core/ReplaceableExit.h"
#include "platform/core/SystemLog.h"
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
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/stat.h>

namespace {

constexpr double kBracketSeconds = 90.0;
// The threads that read the files of a drop at once (the reader and its helpers): half the cores,
// four at most, so that a batch being processed keeps its share.
int readerCount() {
    return std::clamp(QThread::idealThreadCount() / 2, 1, 4);
}

vorla::ReplaceableExit& quitting() {
    static vorla::ReplaceableExit exit([](int) { QCoreApplication::quit(); });
    return exit;
}

void quitApplication() {
    quitting().request(0);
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

// The reading of the drops. The thread belongs to the manager's thread (the main thread): it is
// started and joined there, one drop at a time, and hands the drop's brackets over through the
// event loop when the last file is read. They are added one per turn of the event loop (a timer of
// no interval), so that input and painting go on between them.
struct VOBatchManager::Reader {
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread thread;
    QList<QStringList> waiting; // the local paths of the drops not yet started
    bool reading = false;
    struct Bracket {
        QStringList paths;
        QList<QImage> stamps;
        QStringList reasons; // why each could not be read (empty: it was read)
    };
    std::deque<Bracket> ready; // the brackets of the drop read, not yet added
    QTimer feeder;

    ~Reader() {
        // A file being read is finished; nothing more is read nor handed over.
        cancel->store(true);
        if (thread.joinable()) thread.join();
    }
};

VOBatchManager::VOBatchManager(QObject* parent)
    : QObject(parent),
      m_stopRequest(std::make_shared<std::atomic<bool>>(false)),
      m_gone(std::make_shared<std::atomic<bool>>(false)),
      m_reader(std::make_unique<Reader>()) {
    m_reader->feeder.setInterval(0);
    connect(&m_reader->feeder, &QTimer::timeout, this, &VOBatchManager::addReadyBracket);
    const QString folder = vorla::UserDefaults::standard().stringForKey(OutputFolderDefaultsKey);
    if (!folder.isEmpty()) m_outputFolderURL = QUrl::fromLocalFile(folder);
}

VOBatchManager::~VOBatchManager() {
    // A running batch finishes its current job and starts no other; the manager goes only once the
    // worker has ended, so nothing of the batch outlives the objects it needs. The job's document
    // save waits for the main thread, and so do its reports: events are handled while waiting.
    // What the worker reports from now on finds no manager, and no drop is read or added any more
    // (events are handled below).
    m_gone->store(true);
    m_reader->cancel->store(true);
    m_reader->feeder.stop();
    m_stopRequest->store(true);
    while (hasRunningWorker()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (hasRunningWorker()) QThread::msleep(5);
    }
    // What the worker handed to the main thread last (the job's outcome) arrives now.
    QCoreApplication::processEvents();
    m_worker.reset(); // joins
}

bool VOBatchManager::hasRunningWorker() const {
    return m_worker && !m_workerOver->load();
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

void VOBatchManager::collectPhotoPaths(QStringList& paths, QSet<QString>& seen, const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        const QStringList names = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                           QDir::NoDotAndDotDot,
                                                       QDir::Name);
        for (const QString& name : names)
            collectPhotoPaths(paths, seen, path + QLatin1Char('/') + name);
        return;
    }
    if (!S_ISREG(st.st_mode)) return; // links, devices
    // A file already in a job, or listed already by this drop, is not looked at again.
    if (seen.contains(path)) return;
    if (!isImageFile(path)) {
        JXLogVerbose("ignoring file, not image type ({})", path);
        return;
    }
    seen.insert(path);
    paths << path;
}

VOBatchManager::Photo VOBatchManager::readPhoto(const QString& path) {
    Photo photo;
    photo.path = path;
    // The file is read once: its properties for the sort and the grouping, and its stamp; a file
    // whose stamp cannot be made keeps the decoder's reason.
    QString why;
    const auto source = vorla::imageio::ImageSource::createWithPath(path, {}, &why);
    if (source && source->count() > 0) {
        photo.properties = source->properties(0);
        photo.readable = true;
    }
    photo.stamp = VOBatchJob::stampForSource(source.get(), path, &why);
    if (photo.stamp.isNull())
        photo.problem = why.isEmpty() ? vorla::imageio::noReadablePictureReason() : why;
    return photo;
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

std::vector<std::vector<VOBatchManager::Photo>>
VOBatchManager::bracketsFromPhotos(std::vector<Photo> photos) {
    std::sort(photos.begin(), photos.end(), photoLess);
    std::vector<std::vector<Photo>> brackets;
    for (Photo& photo : photos) {
        // Seven at most, even in a run of unreadable files (they join without the other tests).
        const std::vector<Photo>* current = brackets.empty() ? nullptr : &brackets.back();
        if (!current || int(current->size()) >= VOBatchJob::maximumSources ||
            (current->back().readable && !belongsWith(current->back(), photo, int(current->size()))))
            brackets.emplace_back();
        brackets.back().push_back(std::move(photo));
    }
    return brackets;
}

std::vector<std::vector<VOBatchManager::Photo>>
VOBatchManager::readBrackets(const QStringList& roots, const QSet<QString>& known,
                             const std::atomic<bool>& cancel) {
    // The whole drop is listed before anything is read, so that a file dropped twice (or inside a
    // folder dropped with it) is read once.
    QStringList paths;
    QSet<QString> seen = known;
    for (const QString& root : roots) {
        if (cancel.load()) return {};
        collectPhotoPaths(paths, seen, root);
    }
    // A few files at a time: reading is mostly decoding the stamps.
    std::vector<Photo> photos(size_t(paths.size()));
    std::atomic<size_t> next{0};
    const auto readSome = [&] {
        for (size_t i = next++; i < photos.size() && !cancel.load(); i = next++) {
            const QString& path = paths[qsizetype(i)];
            try {
                photos[i] = readPhoto(path);
            } catch (const std::exception& e) {
                // The photograph stays in the drop, unreadable (with the unreadable card).
                vorla::systemLog(
                    QStringLiteral("Could not read %1: %2").arg(path, QString::fromUtf8(e.what())));
                photos[i].path = path;
                photos[i].problem = QString::fromUtf8(e.what());
            }
        }
    };
    const size_t helpers = photos.empty() ? 0 : std::min(photos.size(), size_t(readerCount())) - 1;
    std::vector<std::thread> threads;
    for (size_t k = 0; k < helpers; ++k) threads.emplace_back(readSome);
    readSome();
    for (std::thread& thread : threads) thread.join();
    if (cancel.load()) return {};
    // The order of the brackets depends on every photograph (the widest come first): they are known
    // once the last file is read.
    return bracketsFromPhotos(std::move(photos));
}

void VOBatchManager::setImporting(bool importing) {
    if (importing == m_importing) return;
    m_importing = importing;
    emit importingChanged();
}

void VOBatchManager::addJobsFromURLs(const QList<QUrl>& urls) {
    QStringList roots;
    for (const QUrl& url : urls)
        if (url.isLocalFile()) roots << QDir::cleanPath(url.toLocalFile());
    if (roots.isEmpty()) return;
    m_reader->waiting.append(roots);
    setImporting(true);
    if (!m_reader->reading) readNextDrop();
}

void VOBatchManager::readNextDrop() {
    Reader& reader = *m_reader;
    // The last drop's thread has handed everything over: it is returning.
    if (reader.thread.joinable()) reader.thread.join();
    if (reader.waiting.isEmpty()) {
        reader.reading = false;
        setImporting(false);
        return;
    }
    reader.reading = true;
    const QStringList roots = reader.waiting.takeFirst();
    // The photographs already in a job (those of the earlier drops included) are left out before
    // they are read.
    QSet<QString> known;
    for (const auto& job : m_jobs)
        for (const QString& path : job->sourcePaths()) known.insert(path);
    // The manager outlives the thread (its reader joins it): the brackets are handed over through
    // its own event queue, which drops them if it is gone by then.
    VOBatchManager* manager = this;
    reader.thread = std::thread([manager, cancel = reader.cancel, roots, known] {
        std::deque<Reader::Bracket> brackets;
        try {
            for (const std::vector<Photo>& bracket : readBrackets(roots, known, *cancel)) {
                Reader::Bracket& taken = brackets.emplace_back();
                for (const Photo& photo : bracket) {
                    taken.paths << photo.path;
                    taken.stamps << photo.stamp;
                    taken.reasons << photo.problem;
                }
            }
        } catch (const std::exception& e) {
            // The drop ends without jobs, and says why; the next one is read.
            vorla::systemLog(
                QStringLiteral("Could not read the dropped photographs: %1").arg(QString::fromUtf8(e.what())));
            brackets.clear();
        }
        if (cancel->load()) return;
        QMetaObject::invokeMethod(
            manager,
            [manager, cancel, brackets = std::move(brackets)]() mutable {
                if (cancel->load()) return; // the manager is going
                manager->m_reader->ready = std::move(brackets);
                manager->m_reader->feeder.start();
            },
            Qt::QueuedConnection);
    });
}

void VOBatchManager::addReadyBracket() {
    Reader& reader = *m_reader;
    if (reader.ready.empty()) {
        // The drop is in: the next one may start (it leaves out what this one added).
        reader.feeder.stop();
        readNextDrop();
        return;
    }
    const Reader::Bracket bracket = std::move(reader.ready.front());
    reader.ready.pop_front();
    auto job = std::make_shared<VOBatchJob>();
    job->setMakesUniqueNames(m_makesUniqueNames);
    job->setSourcePaths(bracket.paths, bracket.stamps, bracket.reasons);
    JobList all = m_jobs;
    all.push_back(std::move(job));
    setJobs(std::move(all));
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

void VOBatchManager::setRunReport(const QString& report) {
    if (report == m_runReport) return;
    m_runReport = report;
    emit runReportChanged();
}

QString VOBatchManager::reportForJobs(const JobList& jobs) {
    qsizetype written = 0;
    bool stopped = false;
    QStringList lines;
    for (const auto& job : jobs) {
        if (!job->finished()) {
            stopped = true; // the run was stopped before it
            continue;
        }
        if (!(job->flags() & VOBatchJob::RenderFailed)) ++written;
        const QStringList problems = job->problemLines();
        lines += problems;
        // A failure the lines above do not explain is named with the bracket's first photograph.
        const qint32 unexplained =
            problems.isEmpty() ? job->flags() : job->flags() & ~qint32(VOBatchJob::RenderFailed);
        if (unexplained && !job->sourcePaths().isEmpty())
            lines << QStringLiteral("%1: %2").arg(QFileInfo(job->sourcePaths().first()).fileName(),
                                                  VOBatchJob::statusToolTipForFlags(unexplained).trimmed());
    }
    const QString summary =
        VODocumentStrings::localized(stopped ? QStringLiteral("batch_run_stopped") : QStringLiteral("batch_run_ended"))
            .arg(written)
            .arg(jobs.size());
    return lines.isEmpty() ? summary : summary + QLatin1Char('\n') + lines.join(QLatin1Char('\n'));
}

void VOBatchManager::setQuitHandler(std::function<void()> handler) {
    quitting().setHandler(handler ? vorla::ReplaceableExit::Handler([handler](int) { handler(); })
                                  : vorla::ReplaceableExit::Handler());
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
    setRunReport({});
    setProcessing(true);
    setProgress(0.0);
    const JobList jobs = m_jobs; // the list of this moment, whatever happens to m_jobs meanwhile
    // The run's report counts the jobs it is to process.
    JobList pending;
    for (const auto& job : jobs)
        if (!job->finished()) pending.push_back(job);
    const QString folder = m_outputFolderURL.isLocalFile() ? m_outputFolderURL.toLocalFile() : QString();
    // The manager as the worker's reports see it on the main thread: null once it has gone or is
    // going (its destructor waits for the worker).
    const QPointer<VOBatchManager> guard(this);
    const std::shared_ptr<std::atomic<bool>> gone = m_gone;
    const auto manager = [guard, gone]() -> VOBatchManager* { return gone->load() ? nullptr : guard.data(); };
    const std::shared_ptr<std::atomic<bool>> stop = m_stopRequest;
    m_worker.reset(); // the last run's thread, over: joined
    m_workerOver = std::make_shared<std::atomic<bool>>(false);
    const std::shared_ptr<std::atomic<bool>> over = m_workerOver;
    auto run = [manager, stop, jobs, pending, folder, completion, over]() mutable {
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
        // The jobs and the completion go with the last report, so that they are released on the
        // main thread, where the jobs live.
        vorla::performOnMainThread(
            [manager, completion = std::move(completion), pending = std::move(pending), jobs = std::move(jobs)] {
                VOBatchManager* self = manager();
                if (!self) return;
                self->setRunReport(reportForJobs(pending));
                self->setProcessing(false);
                if (completion) completion();
                if (std::exchange(self->m_quitWhenProcessingEnds, false)) std::exchange(self->m_quit, {})();
            },
            false);
        over->store(true);
    };
    try {
        m_worker = std::make_unique<vorla::ProgramThread>(std::move(run), vorla::ProgramThreadOptions{QStringLiteral("batch"), 0, {}});
    } catch (const std::system_error& e) {
        vorla::systemLog(QStringLiteral("cannot start the batch: %1").arg(QString::fromUtf8(e.what())));
        m_workerOver->store(true);
        setProcessing(false);
    }
}
