#include "VOBatchJob.h"

#include "VOApplicationServices.h"
#include "VODocument.h"
#include "VODocumentStrings.h"
#include "VOImage.h"
#include "VOMatcher.h"
#include "VOPresetsManager.h"
#include "VORenderer.h"

#include "JXDebug.h"
#include "platform/core/Exception.h"
#include "platform/core/OutputFileSet.h"
#include "platform/core/RunLoopThread.h"
#include "platform/core/SystemLog.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixelData.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cstring>

namespace {

QImage placeholderStamp() {
    QImage image(VOBatchJob::stampSize, VOBatchJob::stampSize * 3 / 4, QImage::Format_RGB888);
    image.fill(QColor(128, 128, 128));
    return image;
}

// The reason the job's import gave for a source it could not read, from its line
// "<path>: cannot be read (<reason>)"; empty when it has none for that path.
QString importReason(const QStringList& messages, const QString& path) {
    const QString lead = path + QStringLiteral(": cannot be read (");
    for (const QString& message : messages)
        if (message.startsWith(lead) && message.endsWith(QLatin1Char(')')))
            return message.mid(lead.size(), message.size() - lead.size() - 1);
    return {};
}

// The first free "<name>[_n].<ext>" of the run: neither the image nor the package of that name
// exists yet, so the two outputs of one job keep one name.
QString freeBaseName(const QString& folder, const QString& name, QStringList extensions, bool unique) {
    if (!unique) return name;
    extensions << QStringLiteral("vorladoc");
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString base = n == 1 ? name : QStringLiteral("%1_%2").arg(name).arg(n);
        if (std::none_of(extensions.begin(), extensions.end(), [&](const QString& extension) {
                return QFileInfo::exists(dir.filePath(base + QLatin1Char('.') + extension));
            }))
            return base;
    }
}

// The job's options, read once on the worker when its processing starts.
struct JobOptions {
    bool savesOutput;
    bool createsDocument;
    bool autoAligns;
    bool removesGhosts;
    bool makesUniqueNames;
    qint64 presetIndex;
    qint32 outputFormat;
    QList<qint32> extraFormats;
    QString outputName;
    qint32 outputSizing;
    bool writesOutputsTogether;
    bool overlapsOutputs;
    bool writesDocumentWhenAlignmentFails;
};

// Reports that a step of the job is done ("load", "align", ...).
using StepHandler = std::function<void(const QString& step)>;

// The step an output's file reports when written: "jpeg" for the main type, else its extension.
QString outputStepName(qint32 type) {
    return type == 0 ? QStringLiteral("jpeg") : VORenderer::extensionForOutputType(type);
}

// Applies the chosen preset, aligns when asked (then reports "align") and turns the automatic ghost
// repair on when asked. False when the alignment was asked for and failed.
bool prepareRendering(VODocument& document, const JobOptions& options, const StepHandler& step) {
    const std::shared_ptr<VORenderer> renderer = document.renderer();
    const QVariantList presets = VOApplicationServices::sharedAppController()->presetsManager()->presets();
    if (options.presetIndex >= 0 && options.presetIndex < presets.size())
        renderer->setFromPreset(presets[int(options.presetIndex)]);
    bool aligned = true;
    if (options.autoAligns) {
        document.match(nullptr);
        if (!renderer->hasImageAlignment()) {
            JXLogVerbose("Could not align images");
            aligned = false;
        }
    }
    step(QStringLiteral("align"));
    if (options.removesGhosts) renderer->setUsesGhostAutofix(true);
    return aligned;
}

// The base name every output of the job shares (the renderer takes the job's output name first, when
// it has one); with unique names, the first one free for all of them.
QString outputBaseName(VORenderer& renderer, const QString& folder, const JobOptions& options) {
    if (!options.outputName.isEmpty()) renderer.setOutputName(options.outputName);
    QStringList extensions{VORenderer::extensionForOutputType(options.outputFormat)};
    for (const qint32 format : options.extraFormats)
        extensions << VORenderer::extensionForOutputType(format);
    return freeBaseName(folder, renderer.outputName(), extensions, options.makesUniqueNames);
}

// Writes the document package at the path, then reports "document"; false (logged) when it was not
// written.
bool saveJobDocument(VODocument& document, const QString& path, const StepHandler& step) {
    JXLogVerbose("Writing document to {}", path);
    // Here, on the worker: the headless document was made on this thread and, like every
    // document, is used only on its own thread. A refusal raised by the write fails the
    // package only; the image is still rendered.
    bool written = false;
    QString error;
    try {
        written = document.saveTo(QUrl::fromLocalFile(path), &error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!written) JXLogError("could not write the batch document {}: {}", path, error);
    step(QStringLiteral("document"));
    return written;
}

struct PlannedOutput {
    qint32 type;
    QString path;
};

// The outputs in the order they are written: the main one, then the extras from the same merge,
// before the document goes.
std::vector<PlannedOutput> plannedOutputs(const QString& folder, const QString& base,
                                          const JobOptions& options) {
    const QDir dir(folder);
    std::vector<PlannedOutput> outputs;
    if (options.savesOutput)
        outputs.push_back(
            {options.outputFormat, dir.filePath(base + QLatin1Char('.') +
                                                VORenderer::extensionForOutputType(options.outputFormat))});
    for (const qint32 format : options.extraFormats)
        outputs.push_back(
            {format, dir.filePath(base + QLatin1Char('.') + VORenderer::extensionForOutputType(format))});
    return outputs;
}

// What the output step left: the paths written and, once one failed, the first reason.
struct WrittenOutputs {
    QString imagePath;
    QStringList extraPaths;
    QString error;
    bool failed = false;

    // The output at the index is the image when it is the main one, else an extra.
    void record(size_t index, const QString& path, const JobOptions& options) {
        if (index == 0 && options.savesOutput)
            imagePath = path;
        else
            extraPaths << path;
    }
};

// The files the renderer writes, one per output: the outputs themselves, or, when they are written
// together, temporary files of the set beside them. Stops at the first that cannot be made.
std::vector<VORenderer::OutputFile> renderTargets(const std::vector<PlannedOutput>& outputs,
                                                  const JobOptions& options, vorla::files::OutputFileSet& set,
                                                  WrittenOutputs& result) {
    std::vector<VORenderer::OutputFile> files;
    for (size_t i = 0; i < outputs.size() && !result.failed; ++i) {
        QString target = outputs[i].path;
        if (options.writesOutputsTogether) {
            target = set.temporaryPathFor(outputs[i].path, &result.error);
            if (target.isEmpty()) result.failed = true;
        }
        files.push_back({outputs[i].type, target});
    }
    return files;
}

// Renders the files in one output step and records each one written; the first failure is the one
// reported. Outputs written together are recorded once the set is committed.
void renderFiles(VORenderer& renderer, const std::vector<PlannedOutput>& outputs,
                 std::vector<VORenderer::OutputFile>& files, const JobOptions& options,
                 const StepHandler& step, WrittenOutputs& result) {
    if (options.savesOutput) {
        // The merge alone: the output step prepares the develop's base layer while it writes
        // the files made from the merge.
        renderer.prepareMergedImageSerially();
        step(QStringLiteral("merge"));
    }
    renderer.hiresRenderFiles(files,
                              [&](const VORenderer::OutputFile& file) { step(outputStepName(file.type)); });
    for (size_t i = 0; i < outputs.size(); ++i) {
        const PlannedOutput& output = outputs[i];
        if (!files[i].written) {
            if (!result.failed) {
                QString reason = files[i].error;
                reason.replace(files[i].path, output.path);
                result.error = reason.isEmpty()
                                   ? QStringLiteral("could not write %1").arg(output.path)
                                   : QStringLiteral("could not write %1: %2").arg(output.path, reason);
            }
            result.failed = true;
            continue;
        }
        if (!options.writesOutputsTogether) result.record(i, output.path, options);
    }
}

// Writes the outputs from the renderer, each where it goes or, when they are written together, all
// renamed into place once every one is complete (none when one failed).
WrittenOutputs writeOutputs(VORenderer& renderer, const std::vector<PlannedOutput>& outputs,
                            const JobOptions& options, const StepHandler& step) {
    WrittenOutputs result;
    const bool together = options.writesOutputsTogether;
    if (together)
        for (const PlannedOutput& output : outputs)
            if (QFileInfo(output.path).isDir()) {
                result.error = QStringLiteral("%1 is a folder").arg(output.path);
                result.failed = true;
                break;
            }
    // Past the document's save nothing shows the editor's layers: the base preparation leaves
    // them out (its preview copies, histogram and preset thumbnails).
    renderer.setPreparesEditorLayers(false);
    renderer.setOutputSizing(options.outputSizing);
    renderer.setOverlapsOutputFiles(options.overlapsOutputs);
    // The files go to the renderer's output step together: it overlaps those made from the merge
    // alone with the developed one.
    vorla::files::OutputFileSet set;
    std::vector<VORenderer::OutputFile> files = renderTargets(outputs, options, set, result);
    if (!result.failed && !files.empty()) renderFiles(renderer, outputs, files, options, step, result);
    if (together && !result.failed && !set.commit(&result.error)) result.failed = true;
    if (together && !result.failed)
        for (size_t i = 0; i < outputs.size(); ++i)
            result.record(i, outputs[i].path, options);
    if (result.failed) set.discard();
    return result;
}

} // namespace

VOBatchJob::VOBatchJob(QObject* parent) : QObject(parent) {}

void VOBatchJob::setSourcePaths(const QStringList& paths, bool makeStamps) {
    m_sourcePaths = paths;
    emit sourcePathsChanged();
    if (makeStamps) {
        updateStampsFromPaths();
        return;
    }
    m_stamps.clear();
    m_unreadable.clear();
    for (qsizetype i = 0; i < paths.size(); ++i)
        m_stamps.append(placeholderStamp());
    emit stampsChanged();
}

void VOBatchJob::setSourcePaths(const QStringList& paths, const QList<QImage>& stamps, const QStringList& reasons) {
    m_sourcePaths = paths;
    emit sourcePathsChanged();
    takeStamps(stamps, reasons);
}

void VOBatchJob::takeStamps(const QList<QImage>& stamps, const QStringList& reasons) {
    m_stamps.clear();
    m_unreadable.clear();
    for (qsizetype i = 0; i < m_sourcePaths.size(); ++i) {
        const QImage stamp = stamps.value(i);
        QString reason = reasons.value(i);
        if (stamp.isNull() && reason.isEmpty()) reason = vorla::imageio::noReadablePictureReason();
        if (!reason.isEmpty()) m_unreadable.insert(m_sourcePaths[i], reason);
        m_stamps.append(reason.isEmpty() ? stamp : unreadableStamp());
    }
    emit stampsChanged();
}

QImage VOBatchJob::unreadableStamp() {
    static const QImage card = VODocument::unreadableCard(QSize(stampSize, stampSize * 3 / 4));
    return card;
}

QStringList VOBatchJob::unreadableLines() const {
    QStringList lines;
    for (const QString& path : m_sourcePaths)
        if (const auto found = m_unreadable.constFind(path); found != m_unreadable.constEnd())
            lines << QStringLiteral("%1: %2").arg(QFileInfo(path).fileName(), *found);
    return lines;
}

QStringList VOBatchJob::problemLines() const {
    QStringList lines = unreadableLines();
    if (!m_outputError.isEmpty()) lines << m_outputError;
    return lines;
}

QImage VOBatchJob::stampForPath(const QString& path, QString* reason) {
    QString why;
    const auto source = vorla::imageio::ImageSource::createWithPath(path, {}, &why);
    const QImage stamp = stampForSource(source.get(), path, &why);
    if (stamp.isNull() && reason) *reason = why;
    return stamp;
}

QImage VOBatchJob::stampForSource(const vorla::imageio::ImageSource* source, const QString& path,
                                  QString* reason) {
    JXLogVerbose("creating thumb...");
    QString why;
    if (source && source->count() > 0) {
        const vorla::imageio::PixelData pixels = source->thumbnail(stampSize, 0, &why);
        if (pixels.width > 0 && pixels.height > 0 && pixels.sampleType == vorla::imageio::SampleType::UInt8 &&
            (pixels.channels == 3 || pixels.channels == 4 || pixels.channels == 1)) {
            const QImage::Format format = pixels.channels == 3   ? QImage::Format_RGB888
                                          : pixels.channels == 4 ? QImage::Format_RGBA8888
                                                                 : QImage::Format_Grayscale8;
            QImage image(pixels.width, pixels.height, format);
            const qsizetype rowBytes = qsizetype(pixels.width) * pixels.channels;
            for (int y = 0; y < pixels.height; ++y)
                std::memcpy(image.scanLine(y), pixels.row(y), size_t(rowBytes));
            JXLogVerbose("thumb created.");
            return image;
        }
        if (why.isEmpty()) why = vorla::imageio::noReadablePictureReason();
    }
    vorla::systemLog(QStringLiteral("Could not create thumbnail for image: %1").arg(path));
    // A source that could not be opened keeps the reason its caller has.
    if (source && reason) *reason = why;
    return {};
}

void VOBatchJob::updateStampsFromPaths() {
    QList<QImage> stamps;
    QStringList reasons;
    for (const QString& path : m_sourcePaths) {
        QString reason;
        stamps.append(stampForPath(path, &reason));
        reasons.append(stamps.last().isNull() ? reason : QString());
    }
    takeStamps(stamps, reasons);
}

QString VOBatchJob::statusImage() const {
    if (!m_finished) return {};
    return m_flags || !m_unreadable.isEmpty() ? QStringLiteral("status_warning16") : QStringLiteral("status_ok16");
}

QString VOBatchJob::statusToolTip() const {
    if (!m_finished) return {};
    const QStringList problems = problemLines();
    if (!m_flags && problems.isEmpty()) return {};
    QStringList lines;
    if (m_flags) lines << statusToolTipForFlags(m_flags);
    lines += problems;
    return lines.join(QLatin1Char('\n'));
}

QString VOBatchJob::statusToolTipForFlags(qint32 flags) {
    QString text;
    if (flags & AlignmentFailed)
        text = QStringLiteral("%1 %2").arg(
            text, VODocumentStrings::localized(QStringLiteral("batch_status_alignment_failed")));
    if (flags & DocumentSavingFailed)
        text = QStringLiteral("%1 %2").arg(
            text, VODocumentStrings::localized(QStringLiteral("batch_status_docsaving_failed")));
    if (flags & RenderFailed)
        text = QStringLiteral("%1 %2").arg(
            text, VODocumentStrings::localized(QStringLiteral("batch_status_render_failed")));
    return text;
}

void VOBatchJob::setPropertiesFromJob(const VOBatchJob& job) {
    m_savesOutput = job.m_savesOutput;
    m_createsDocument = job.m_createsDocument;
    m_autoAligns = job.m_autoAligns;
    m_removesGhosts = job.m_removesGhosts;
    m_finished = job.m_finished;
    m_processing = job.m_processing;
    m_outputFormat = job.m_outputFormat;
    m_flags = job.m_flags;
    m_makesUniqueNames = job.m_makesUniqueNames;
    m_extraOutputFormats = job.m_extraOutputFormats;
    m_writesDocumentWhenAlignmentFails = job.m_writesDocumentWhenAlignmentFails;
    m_outputSizing = job.m_outputSizing;
    m_overlapsOutputs = job.m_overlapsOutputs;
    emit optionsChanged();
    emit stateChanged();
}

std::shared_ptr<VOBatchJob> VOBatchJob::jobByMergingWithJob(const VOBatchJob& another) const {
    auto require = [](bool ok, const char* condition) {
        if (!ok) vorla::Exception::raise(vorla::InvalidArgumentException, QString::fromLatin1(condition));
    };
    require(!m_sourcePaths.isEmpty(), "self.sourcePaths.count == 0");
    require(!m_stamps.isEmpty(), "self.stamps.count == 0");
    require(!another.m_sourcePaths.isEmpty(), "another.sourcePaths.count == 0");
    require(!another.m_stamps.isEmpty(), "another.stamps.count == 0");
    if (m_sourcePaths.size() + another.m_sourcePaths.size() > maximumSources) return nullptr;
    auto merged = std::make_shared<VOBatchJob>();
    merged->m_sourcePaths = m_sourcePaths + another.m_sourcePaths;
    merged->m_stamps = m_stamps + another.m_stamps;
    merged->m_unreadable = m_unreadable;
    merged->m_unreadable.insert(another.m_unreadable);
    merged->setPropertiesFromJob(*this);
    return merged;
}

std::vector<std::shared_ptr<VOBatchJob>> VOBatchJob::jobsBySplittingAtIndex(qint64 index) const {
    if (index <= 0 || m_sourcePaths.size() <= 1 || index >= m_sourcePaths.size()) return {};
    std::vector<std::shared_ptr<VOBatchJob>> parts;
    for (const auto& [from, count] :
         {std::pair<qint64, qint64>{0, index}, {index, m_sourcePaths.size() - index}}) {
        auto part = std::make_shared<VOBatchJob>();
        part->m_sourcePaths = m_sourcePaths.mid(from, count);
        part->m_stamps = m_stamps.mid(from, count);
        for (const QString& path : std::as_const(part->m_sourcePaths))
            if (m_unreadable.contains(path)) part->m_unreadable.insert(path, m_unreadable.value(path));
        part->setPropertiesFromJob(*this);
        parts.push_back(part);
    }
    return parts;
}

void VOBatchJob::removeSourceAtIndex(qint64 index) {
    if (index < 0 || index >= m_sourcePaths.size()) return;
    m_unreadable.remove(m_sourcePaths[index]);
    m_sourcePaths.removeAt(index);
    if (index < m_stamps.size()) m_stamps.removeAt(index);
    emit sourcePathsChanged();
    emit stampsChanged();
}

void VOBatchJob::onMain(std::function<void()> f, bool wait) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    QMetaObject::invokeMethod(app, std::move(f), wait ? Qt::BlockingQueuedConnection : Qt::QueuedConnection);
}

void VOBatchJob::processToOutputDirectory(const QString& folder, std::function<void()> completion) {
    QPointer<VOBatchJob> self(this);
    onMain(
        [self] {
            if (!self) return;
            self->m_processing = true;
            emit self->stateChanged();
        },
        false);
    JXLogVerbose("Processing Job: {}", m_sourcePaths.join(QStringLiteral(", ")));

    // Read once, on this thread; the job's fields change only on the main thread.
    const QStringList sources = m_sourcePaths;
    Outcome outcome;
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir()) {
        JXLogError("batch output folder {} does not exist; the job is skipped", folder);
        outcome.flags |= RenderFailed;
    } else {
        try {
            processDocument(sources, folder, outcome);
        } catch (const std::exception& e) {
            // A worker cannot pass an exception on: the job is flagged instead.
            JXLogError("batch job failed: {}", QString::fromUtf8(e.what()));
            outcome.flags |= RenderFailed;
        }
    }
    JXLogVerbose("Finished processing job: {}", sources.join(QStringLiteral(", ")));

    onMain([self, outcome, completion] {
        if (self) {
            self->m_extraOutputPaths = outcome.extraPaths;
            self->m_importedPaths = outcome.importedPaths;
            self->m_importMessages = outcome.importMessages;
            // What the import found decides: a source it read is readable, one it could not read
            // shows the card with the import's reason.
            bool stampsChanged = false;
            for (qsizetype i = 0; i < self->m_sourcePaths.size(); ++i) {
                const QString& path = self->m_sourcePaths[i];
                if (outcome.unreadable.contains(path)) {
                    self->m_unreadable.insert(path, outcome.unreadable.value(path));
                    if (i < self->m_stamps.size()) self->m_stamps[i] = unreadableStamp();
                    stampsChanged = true;
                } else if (outcome.importedPaths.contains(path) && self->m_unreadable.remove(path)) {
                    // Read after all (it was replaced meanwhile): its own stamp again.
                    const QImage stamp = stampForPath(path);
                    if (i < self->m_stamps.size() && !stamp.isNull()) self->m_stamps[i] = stamp;
                    stampsChanged = true;
                }
            }
            if (stampsChanged) emit self->stampsChanged();
            self->m_outputError = outcome.outputError;
            self->m_flags |= outcome.flags;
            if (!outcome.documentPath.isEmpty()) self->m_outputDocumentPath = outcome.documentPath;
            if (!outcome.imagePath.isEmpty()) self->m_outputImagePath = outcome.imagePath;
            self->m_processing = false;
            self->m_finished = true;
            emit self->stateChanged();
        }
        if (completion) completion();
    }, false);
}

void VOBatchJob::processDocument(const QStringList& sources, const QString& folder, Outcome& outcome) const {
    const JobOptions options{.savesOutput = m_savesOutput,
                             .createsDocument = m_createsDocument,
                             .autoAligns = m_autoAligns,
                             .removesGhosts = m_removesGhosts,
                             .makesUniqueNames = m_makesUniqueNames,
                             .presetIndex = m_presetIndex,
                             .outputFormat = m_outputFormat,
                             .extraFormats = m_extraOutputFormats,
                             .outputName = m_outputName,
                             .outputSizing = m_outputSizing,
                             .writesOutputsTogether = m_writesOutputsTogether,
                             .overlapsOutputs = m_overlapsOutputs,
                             .writesDocumentWhenAlignmentFails = m_writesDocumentWhenAlignmentFails};
    const StepHandler step = [this](const QString& name) {
        if (m_stepHandler) m_stepHandler(name);
    };

    // Made on this worker thread, which does every step of the job with it, the package save
    // included; only the outcome goes to the main thread.
    auto document = std::make_unique<VODocument>(true);
    // Torn down before the next job, whatever happens here.
    struct Teardown {
        VODocument* document;
        ~Teardown() { document->prepareForDeallocation(); }
    } teardown{document.get()};
    document->addImagesWithPaths(sources, true);
    for (const auto& image : document->matcher()->images()) outcome.importedPaths << image->sourcePath();
    outcome.importMessages = document->takeImportMessages();
    for (const QString& source : sources)
        if (const QString reason = importReason(outcome.importMessages, source); !reason.isEmpty())
            outcome.unreadable.insert(source, reason);
    step(QStringLiteral("load"));
    if (!document->hasImages()) {
        JXLogError("no photograph of the job could be imported");
        outcome.flags |= RenderFailed;
        return;
    }
    const std::shared_ptr<VORenderer> renderer = document->renderer();
    if (!prepareRendering(*document, options, step)) outcome.flags |= AlignmentFailed;
    const QString base = outputBaseName(*renderer, folder, options);
    if (options.createsDocument ||
        ((outcome.flags & AlignmentFailed) && options.writesDocumentWhenAlignmentFails)) {
        const QString path = QDir(folder).filePath(base + QStringLiteral(".vorladoc"));
        if (saveJobDocument(*document, path, step))
            outcome.documentPath = path;
        else
            outcome.flags |= DocumentSavingFailed;
    }
    const WrittenOutputs written = writeOutputs(*renderer, plannedOutputs(folder, base, options), options, step);
    outcome.imagePath = written.imagePath;
    outcome.extraPaths = written.extraPaths;
    outcome.outputError = written.error;
    if (written.failed) outcome.flags |= RenderFailed;
}
